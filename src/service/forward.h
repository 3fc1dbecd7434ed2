#pragma once

#include <string_view>

#include "stdio/json_value.h"

namespace service {

// Carries out one tools/call: the error reply -32601 "no such tool: {}" for a
// name that is not one of the four tools (nothing else is done then), or the
// success reply whose result is the tool result made from the service's
// answer or from the failure of the exchange. Never fails.
stdio::json::value forward_tool_call(const stdio::json::value& id, std::string_view name,
                                     const stdio::json::value& arguments);

}  // namespace service
