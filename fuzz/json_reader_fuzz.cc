// Reads arbitrary UTF-8 text. Beyond not crashing: a value that parses must
// read back equal from its compact text and from its pretty text, the
// compact text of what was read back must be the first compact text again,
// and the sizes worked out from the value must be the lengths of the texts.
// The document the text reads into must write the same texts and sizes as
// the value tree, the sizes its reader added up must be those, and text
// literals written in small blocks must be the texts quoted. A check that
// keeps nothing must accept and refuse what the reader does, with its
// errors, and the value it leaves where it stands must write the same
// compact text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "literal_in_blocks.h"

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
  auto checked = json::check_json(text);
  check(parsed.has_value() == checked.has_value(), "the check and the reader disagree");
  if (!parsed) {
    const json::reader_error& e = parsed.error();
    check(e.line >= 1 && e.column <= size, "error position outside the text");
    check(!e.text().empty(), "empty error text");
    check(checked.error().text() == e.text(), "the check fails with another error");
    return 0;
  }
  const std::string compact = json::to_compact_text(*parsed);
  check(json::to_compact_text(*checked) == compact, "raw value's compact text differs");
  check(json::compact_text_size(*checked) == compact.size(), "raw value's compact size differs");
  check(checked->kind() == parsed->kind(), "raw value's kind differs");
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
  check(literal_in_blocks(*parsed, json::text_form::pretty) == quoted,
        "pretty text literal in blocks differs");

  // The document, read from a string it takes, as a tool call reads an answer.
  auto document = json::parse_document(std::string(text));
  check(document.has_value(), "a text that reads as a value does not read as a document");
  const json::node root = document->root();
  check(json::to_compact_text(root) == compact, "document's compact text differs");
  check(json::to_pretty_text(root) == pretty, "document's pretty text differs");
  check(root.to_value() == *parsed, "document's value differs");
  const json::text_sizes document_sizes = json::measure_texts(root);
  check(document_sizes.compact == sizes.compact &&
            document_sizes.compact_string == sizes.compact_string &&
            document_sizes.pretty_string == sizes.pretty_string,
        "document's measured sizes differ");
  check(json::compact_text_size(root) == compact.size(), "document's compact size is not exact");
  check(json::pretty_text_size(root) == pretty.size(), "document's pretty size is not exact");
  check(literal_in_blocks(root, json::text_form::pretty) == quoted,
        "document's pretty text literal in blocks differs");
  quoted.clear();
  json::append_json_string(quoted, compact);
  check(literal_in_blocks(root, json::text_form::compact) == quoted,
        "document's compact text literal in blocks differs");

  // The sizes the reader added up as it read, with the floats' texts then
  // kept in the document, and the texts written from those.
  const json::text_sizes read_sizes = json::measure_texts(*document);
  check(read_sizes.compact == sizes.compact && read_sizes.compact_string == sizes.compact_string &&
            read_sizes.pretty_string == sizes.pretty_string,
        "sizes added up by the reader differ");
  check(json::to_compact_text(root) == compact, "compact text differs once floats are kept");
  check(json::to_pretty_text(root) == pretty, "pretty text differs once floats are kept");
  return 0;
}
