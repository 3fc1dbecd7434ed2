#pragma once

// Requests as tests make them, as values, through the production paths.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/dispatch.h"
#include "server/message_loop.h"
#include "service/forward.h"
#include "support/reply_line.h"
#include "support/test_settings.h"

namespace test_support {

// Settings for tool calls that reach a loopback service: the program's
// limits (10 s to connect, 30 s in all) and user agent.
inline http::client_settings call_settings() {
  return network_settings(std::chrono::seconds{10}, std::chrono::seconds{30});
}

// handle_request for a request made as a value.
inline server::reply handle_value(const json::value& request,
                                  const http::client_settings& calls = call_settings()) {
  const std::string text = json::to_compact_text(request);
  return server::handle_request(server::read_request(*json::check_json(text)), calls);
}

// The reply line, without its line feed, that the message loop writes for
// `line` (valid UTF-8, not blank) with nothing else on standard input; empty
// for none.
inline std::string reply_to_line(std::string line,
                                 const http::client_settings& calls = call_settings()) {
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  server::line_reader reader(null_fd);
  server::input_queue in(reader, null_fd);
  const server::report_settings reports;
  server::host_streams host(in, -1, -1, reports);
  const server::reply reply = server::answer_line(line, host, calls);
  ::close(null_fd);
  if (reply.is_none()) return std::string();
  std::string text = line_of(reply);
  text.pop_back();
  return text;
}

// A tool call with arguments made as a value, made with `settings`, and the
// room `room` for its result.
inline base::result<service::tool_result, service::call_error> forward_tool_call(
    std::string_view name, const json::value& arguments, const http::client_settings& settings,
    service::result_room room = {}) {
  return service::forward_tool_call(name, service::arguments_text{json::to_compact_text(arguments)},
                                    settings, service::call_options{.exchange = {}, .room = room});
}

}  // namespace test_support
