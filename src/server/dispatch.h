#pragma once

#include "json/json_value.h"

namespace server {

// The reply to one parsed request: a success reply, an error reply, or null
// when the message gets none (a notification). Never fails.
json::value handle_request(const json::value& request);

}  // namespace server
