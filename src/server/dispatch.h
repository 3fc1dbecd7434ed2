#pragma once

#include "json/json_document.h"
#include "net/wait_ready.h"
#include "server/envelopes.h"
#include "service/forward.h"

namespace server {

// True when `request` is a tools/call, the one method that waits on the
// service (and so the one a host can cancel while it runs).
bool is_tool_call(const json::node& request);

// The reply to one parsed request: a success reply, an error reply, or none
// when the message gets none (a notification). Never fails.
// A tools/call waits on the service with `watch` as its side watch, when
// there is one, and leaves what it came to in `outcome` when it was carried
// out.
reply handle_request(const json::node& request, net::side_watch* watch = nullptr,
                     service::call_outcome* outcome = nullptr);

}  // namespace server
