#pragma once

#include <optional>
#include <string>

#include "http/http_client.h"
#include "json/json_raw.h"
#include "net/wait_ready.h"
#include "server/envelopes.h"
#include "service/forward.h"

namespace server {

// True when `request` is a tools/call, the one method that waits on the
// service (and so the one a host can cancel while it runs).
bool is_tool_call(const json::raw_value& request);

// The compact text of params._meta.progressToken when it is a string or an
// integer (the kinds a host may ask for progress reports with), else none.
std::optional<std::string> progress_token(const json::raw_value& request);

// The reply to one request, read where it stands in its line: a success
// reply, an error reply, or none when the message gets none (a
// notification). Never fails. The reply keeps nothing of the line: the id's
// text is copied into it.
// A tools/call is made with `calls`, waits on the service with `watch` as its
// side watch, when there is one, and leaves what it came to in `outcome` when
// it was carried out.
reply handle_request(const json::raw_value& request, const http::client_settings& calls,
                     net::side_watch* watch = nullptr, service::call_outcome* outcome = nullptr);

}  // namespace server
