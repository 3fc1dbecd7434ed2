// Feeds arbitrary bytes, as the service's answers, through the whole
// forwarding of one tools/call: the base URL from the environment, the
// exchange with its redirects, the body, the tool result and the reply. Each
// connection the client opens reads the next part of the input; once the parts
// run out, connections are refused. Beyond not crashing: the reply is one line
// of valid UTF-8, with its only line feed at the end, that reads back as JSON.
//
// Input: byte 0 picks the read size (low 7 bits) and whether the first part is
// the VANTELMOR_URL value (high bit); the rest is split into parts at "<next>".
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "http/failure.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/envelopes.h"
#include "service/forward.h"
#include "support/reply_line.h"
#include "support/requests.h"
#include "support/scripted_stream.h"

namespace {

void check(bool condition, const char* what, const std::string& line) {
  if (!condition) {
    std::fprintf(stderr, "forward_fuzz: %s\n%s\n", what, line.c_str());
    std::abort();
  }
}

constexpr std::string_view part_separator = "<next>";
constexpr const char* plain_endpoint = "http://127.0.0.1:9/";

std::vector<std::string> split_parts(std::string_view rest) {
  std::vector<std::string> parts;
  for (;;) {
    const auto at = rest.find(part_separator);
    if (at == std::string_view::npos) {
      parts.emplace_back(rest);
      return parts;
    }
    parts.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + part_separator.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t(data[0] & 0x7f) + 1;
  const bool endpoint_given = (data[0] & 0x80) != 0;
  std::vector<std::string> parts =
      split_parts(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  std::size_t next = 0;
  if (endpoint_given) {
    // The environment cannot hold a NUL; the value ends at the first one.
    ::setenv("VANTELMOR_URL", parts[0].c_str(), 1);
    next = 1;
  } else {
    ::setenv("VANTELMOR_URL", plain_endpoint, 1);
  }

  using namespace net;
  using http::failure;
  auto open_scripted =
      [&](const http::connection_target&) -> base::result<std::unique_ptr<byte_stream>, failure> {
    if (next == parts.size()) {
      return base::unexpected(http::from_net_error(
          net::error{.failed = net::error::what::connect, .code = ECONNREFUSED}));
    }
    std::unique_ptr<byte_stream> stream =
        std::make_unique<test_support::scripted_stream>(std::move(parts[next++]), chunk);
    return stream;
  };
  const http::client_settings settings{.connect_limit = std::chrono::seconds{10},
                                       .overall_limit = std::chrono::seconds{60},
                                       .user_agent = "vantelmor-client",
                                       .open_stream = open_scripted};

  // The server wraps the tool result as it does for a host's call, in the
  // room its envelope leaves.
  const json::value id(1);
  auto result = test_support::forward_tool_call(
      "ask", json::object{}, settings, server::max_reply_line_bytes - server::ok_line_size(id, 0));
  check(result.has_value(), "ask is not a tool", "");
  const std::string line = test_support::line_of(server::reply(id, std::move(*result)));
  check(line.size() <= server::max_reply_line_bytes, "reply line over the cap", "");

  check(base::is_valid_utf8(line), "reply line not UTF-8", line);
  check(line.find('\n') == line.size() - 1, "line feed inside the reply line", line);
  const auto back = json::parse_json(std::string_view(line).substr(0, line.size() - 1));
  check(back.has_value(), "reply line does not read back as JSON", line);
  check(json::to_compact_text(*back) + '\n' == line, "reply line reads back as another value",
        line);
  return 0;
}
