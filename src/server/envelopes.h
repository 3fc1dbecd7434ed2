#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_value.h"

namespace server {

// {"id":id,"jsonrpc":"2.0","result":result}
json::value ok(json::value id, json::value result);

// The longest reply line, line feed included, that every host reads whole.
// Hosts built on the TypeScript MCP SDK read through a 10 MiB buffer that
// holds the pending line plus the incoming chunk of up to 64 KiB, and drop
// the connection, failing every later call too, when a line is longer.
constexpr std::size_t max_reply_line_bytes = 10 * 1024 * 1024 - 64 * 1024;

// The length of the reply line for ok(id, result), line feed included, when
// the compact text of `result` is `result_bytes` long.
std::size_t ok_line_size(const json::value& id, std::size_t result_bytes) noexcept;

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}
json::value err(json::value id, std::int32_t code, std::string_view message);

// The fixed answer to "initialize".
json::value initialize_result();

}  // namespace server
