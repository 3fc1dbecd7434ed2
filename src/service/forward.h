#pragma once

#include <string_view>

#include "service/http_client.h"
#include "stdio/json_value.h"

namespace service {

// The exchange settings of every tool call: connect time limit 10 s, overall
// time limit 30 s, user agent "vantelmor-client/0.1.0".
http::client_settings tool_call_settings();

// Carries out one tools/call: the error reply -32601 "no such tool: {}" for a
// name that is not one of the four tools (nothing else is done then), or the
// success reply whose result is the tool result made from the service's
// answer or from the failure of the exchange. That reply line stays within
// stdio::max_reply_line_bytes: structuredContent is left out, then the text
// made compact, as far as needed, and an answer too large for either becomes
// the error object "upstream answer too large: {} bytes". Never fails.
stdio::json::value forward_tool_call(const stdio::json::value& id, std::string_view name,
                                     const stdio::json::value& arguments);

// forward_tool_call with the client built from `settings`; tests pass short
// time limits through it.
stdio::json::value forward_tool_call(const stdio::json::value& id, std::string_view name,
                                     const stdio::json::value& arguments,
                                     const http::client_settings& settings);

}  // namespace service
