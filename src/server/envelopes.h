#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "service/tool_result.h"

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

// The reply to one request, as the one line it is written as: none (a
// notification gets none), a reply made as a value, or the success reply to
// a tool call, ok(id, result) written around the tool result as it is
// written, so that a large answer is never made into a value or a text.
class reply {
 public:
  reply() = default;
  reply(json::value v);  // NOLINT: a value is a reply
  reply(json::value id, service::tool_result result);

  bool is_none() const noexcept;
  // Writes the reply line, line feed included; false once `sink` has refused
  // a block.
  [[nodiscard]] bool write_line(json::text_sink& sink) const;

 private:
  struct tool_call {
    json::value id;
    service::tool_result result;
  };
  std::variant<std::monostate, json::value, tool_call> reply_;
};

}  // namespace server
