#pragma once

#include <cstdint>
#include <string_view>

#include "json/json_value.h"

namespace server {

// {"id":id,"jsonrpc":"2.0","result":result}
json::value ok(json::value id, json::value result);

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}
json::value err(json::value id, std::int32_t code, std::string_view message);

// The fixed answer to "initialize".
json::value initialize_result();

}  // namespace server
