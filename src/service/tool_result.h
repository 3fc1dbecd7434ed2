#pragma once

#include "json/json_value.h"

namespace service {

// The result of a tools/call: one text content element holding the pretty
// text of `answer`, "isError", and "structuredContent" when `answer` is an
// object. `is_error` is true when `answer` is one of the two error objects
// that stand in for a failed exchange, so a host can tell a failed call from
// an answer. MCP clients require "structuredContent" to be an object, so it
// is left out for any other answer; the text carries every answer.
json::value tool_result(json::value answer, bool is_error);

}  // namespace service
