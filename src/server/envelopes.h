#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "server/request_id.h"
#include "service/tool_result.h"

namespace server {

// The longest reply line, line feed included, that every host reads whole.
// Hosts built on the TypeScript MCP SDK read through a 10 MiB buffer that
// holds the pending line plus the incoming chunk of up to 64 KiB, and drop
// the connection, failing every later call too, when a line is longer.
constexpr std::size_t max_reply_line_bytes = 10 * 1024 * 1024 - 64 * 1024;

// The length of the reply line for ok(id, result), line feed included, when
// the compact text of `result` is `result_bytes` long.
std::size_t ok_line_size(const request_id& id, std::size_t result_bytes);

// The fixed answer to "initialize".
json::value initialize_result();

// The reply to one request, as the one line it is written as: none (a
// notification gets none), a success or an error reply, or the success reply
// to a tool call. The line is written piece by piece around the id's text
// and the result: a large id or answer is never made into one value or text.
class reply {
 public:
  reply() = default;
  reply(request_id id, service::tool_result result);

  bool is_none() const noexcept;
  // The id the reply echoes (null for none).
  const request_id& id() const noexcept;
  // Writes the reply line, line feed included; false once `sink` has refused
  // a block.
  [[nodiscard]] bool write_line(json::text_sink& sink) const;

 private:
  friend reply ok(request_id id, json::value result);
  friend reply err(request_id id, std::int32_t code, std::string_view message);

  struct success {
    request_id id;
    json::value result;
  };
  struct error {
    request_id id;
    std::int32_t code;
    std::string message;
  };
  struct tool_call {
    request_id id;
    service::tool_result result;
  };
  std::variant<std::monostate, success, error, tool_call> reply_;
};

// The notifications/progress line, line feed included, for the call that
// asked for progress with `token` (its compact text):
// {"jsonrpc":"2.0","method":"notifications/progress","params":{"message":...,
// "progress":N,"progressToken":token,"total":T}}, "total" left out when
// there is none or it is below `progress`.
std::string progress_line(std::string_view token, std::string_view message, std::uint64_t progress,
                          std::optional<std::uint64_t> total);

// {"id":id,"jsonrpc":"2.0","result":result}
reply ok(request_id id, json::value result);

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}
reply err(request_id id, std::int32_t code, std::string_view message);

}  // namespace server
