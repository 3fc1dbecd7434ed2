#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/http_client.h"
#include "service/tool_result.h"

namespace service {

// Why a tools/call was not carried out.
enum class call_error {
  unknown_tool,  // the name is not one of the four tools
};

// No limit on the length of the tool result's compact text.
inline constexpr std::size_t unlimited_result_bytes = static_cast<std::size_t>(-1);

// How long the tool result's compact text may be: what the reply line leaves
// around it. A long request id takes part of the line; `id_bytes` is its
// length and `bytes_with_shortest_id` the room a reply with a one-byte id
// would leave, so that an answer squeezed out by its id alone is not called
// too large.
struct result_room {
  result_room(std::size_t room = unlimited_result_bytes)  // NOLINT: a bare size is a room
      : bytes(room), bytes_with_shortest_id(room) {}
  result_room(std::size_t room, std::size_t id_length, std::size_t room_with_shortest_id)
      : bytes(room), id_bytes(id_length), bytes_with_shortest_id(room_with_shortest_id) {}

  std::size_t bytes;
  std::size_t id_bytes = 0;
  std::size_t bytes_with_shortest_id;
};

// The arguments of a tools/call as the compact text that goes to the service
// as the request body.
struct arguments_text {
  std::string text;
};

// What a carried-out call came to, in a few words for the call log: "HTTP 200
// from <URL>, 4118312 bytes" (", not JSON" when the body is not), "HTTP 307
// from <URL> to <Location>, not followed (only 301, 302 and 303 are)", or the
// failure's display text; a hint in parentheses after a common failure (a
// plain HTTP port asked for TLS, a URL without its scheme, no answer in time,
// an answer over 10 MiB). Never the arguments, the answer or a secret: URLs
// are masked (url::mask_url). Ready for standard error as it is: every text
// from the exchange in it is escaped and cut to 256 bytes (base::log_safe).
struct call_outcome {
  std::string text;
};

// What the caller of a tool call chooses.
struct call_options {
  // The exchange's side watch (the host's side, watched by every wait of the
  // exchange) and observer (told of each step and of the answer's bytes).
  http::exchange_options exchange{};
  // The room the reply line leaves for the tool result.
  result_room room{};
  // Filled with the call's outcome when the call is carried out.
  call_outcome* outcome = nullptr;
};

// The tool result of a call that ran out of memory (the process's address
// space or memory limit: its answer, its document or its texts did not fit):
// the error object {"endpoint": masked endpoint, "error": "out of memory: the
// call needs more than the memory limit allows"}, with isError true.
tool_result out_of_memory_result(const result_room& room);

// Carries out one tools/call: unknown_tool for a name that is not one of the
// four tools (nothing else is done then), or else the tool result made from
// the service's answer or from the failure of the exchange, ready to be
// written inside the reply envelope. The compact text of the tool result
// stays within `options.room`: structuredContent is left out, then the text
// made compact, as far as needed, and an answer too large for either becomes
// the too-large error object (which names the request id when the answer
// would have fitted beside a one-byte id). A call that runs out of memory
// releases what it allocated and comes back as out_of_memory_result(). The
// client is built from `settings` (the program's come from main), with
// `options.exchange` as the exchange's watch and observer.
base::result<tool_result, call_error> forward_tool_call(std::string_view name,
                                                        arguments_text arguments,
                                                        const http::client_settings& settings,
                                                        const call_options& options = {});

}  // namespace service
