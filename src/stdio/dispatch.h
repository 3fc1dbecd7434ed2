#pragma once

#include "stdio/json_value.h"

namespace stdio {

// The reply to one parsed request: a success reply, an error reply, or null
// when the message gets none (a notification). Never fails.
json::value handle_request(const json::value& request);

}  // namespace stdio
