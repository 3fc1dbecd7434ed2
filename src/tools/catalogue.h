#pragma once

#include "json/json_value.h"

namespace tools {

// The answer to "tools/list": {"tools":[verify, ask, attest, gaps]}, each with
// its description and input schema. A new value on every call, always equal.
json::value tool_defs();

}  // namespace tools
