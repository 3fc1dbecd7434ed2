// One request line from the host, any bytes: the server layer answers with at
// most one reply, and that reply is one line of valid UTF-8, with no raw line
// feed, that reads back as JSON. Tool calls are left out (they would reach
// for the network); everything else the dispatch table serves is in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/dispatch.h"
#include "server/message_loop.h"
#include "server/request.h"
#include "support/requests.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "request_line_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  // The loop ends the process on a line that is not UTF-8, skips blank lines
  // and splits at line feeds before a line gets here.
  if (!base::is_valid_utf8(line) || base::is_unicode_blank(line)) return 0;
  if (line.find('\n') != std::string::npos) return 0;
  if (auto request = json::check_json(line);
      request && server::read_request(*request).is_tool_call()) {
    return 0;
  }

  const std::string text = test_support::reply_to_line(line);
  if (text.empty()) return 0;
  check(text.find('\n') == std::string::npos, "a raw line feed in the reply");
  check(base::is_valid_utf8(text), "a reply that is not UTF-8");
  check(json::parse_json(text).has_value(), "a reply that does not read back");
  return 0;
}
