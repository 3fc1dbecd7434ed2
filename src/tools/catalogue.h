#pragma once

#include "stdio/json_value.h"

namespace tools {

// The answer to "tools/list": {"tools":[verify, ask, attest, gaps]}, each with
// its description and input schema. A new value on every call, always equal.
stdio::json::value tool_defs();

}  // namespace tools
