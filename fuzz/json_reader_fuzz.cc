// Reads arbitrary UTF-8 text. Beyond not crashing: a value that parses must
// read back equal from its compact text and from its pretty text, the
// compact text of what was read back must be the first compact text again,
// and the sizes worked out from the value must be the lengths of the texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "json_reader_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reader is only ever handed valid UTF-8; the caller checks that.
  if (!base::is_valid_utf8(text)) return 0;
  auto parsed = json::parse_json(text);
  if (!parsed) {
    const json::reader_error& e = parsed.error();
    check(e.line >= 1 && e.column <= size, "error position outside the text");
    check(!e.text().empty(), "empty error text");
    return 0;
  }
  const std::string compact = json::to_compact_text(*parsed);
  auto again = json::parse_json(compact);
  check(again.has_value(), "compact text does not read back");
  check(*again == *parsed, "compact text reads back to another value");
  check(json::to_compact_text(*again) == compact, "compact text changes on a second pass");

  const std::string pretty = json::to_pretty_text(*parsed);
  auto from_pretty = json::parse_json(pretty);
  check(from_pretty.has_value(), "pretty text does not read back");
  check(*from_pretty == *parsed, "pretty text reads back to another value");
  check(json::to_pretty_text(*from_pretty) == pretty, "pretty text changes on a second pass");

  const json::text_sizes sizes = json::measure_texts(*parsed);
  check(json::compact_text_size(*parsed) == compact.size(), "compact size is not exact");
  check(sizes.compact == compact.size(), "measured compact size is not exact");
  check(json::pretty_text_size(*parsed) == pretty.size(), "pretty size is not exact");
  std::string quoted;
  json::append_json_string(quoted, compact);
  check(sizes.compact_string == quoted.size(), "compact string size is not exact");
  check(json::json_string_size(compact) == quoted.size(), "string size is not exact");
  quoted.clear();
  json::append_json_string(quoted, pretty);
  check(sizes.pretty_string == quoted.size(), "pretty string size is not exact");
  return 0;
}
