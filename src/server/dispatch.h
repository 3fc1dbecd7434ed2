#pragma once

#include "http/http_client.h"
#include "server/envelopes.h"
#include "server/request.h"
#include "service/forward.h"

namespace server {

// The reply to one request, read where it stands in its line: a success
// reply, an error reply, or none when the message gets none (a
// notification). Never fails. The reply keeps nothing of the line: the id's
// text is copied into it.
// A tools/call is made with `calls`, and with `options` for its exchange
// (the host's side it watches, who hears of its steps, where its outcome
// goes); `options.room` is worked out here from the id.
reply handle_request(const request& r, const http::client_settings& calls,
                     service::call_options options = {});

}  // namespace server
