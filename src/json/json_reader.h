#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/big_buffer.h"
#include "base/result.h"
#include "json/json_document.h"
#include "json/json_raw.h"
#include "json/json_value.h"

namespace json {

// One reason a text is not a JSON value. The words are fixed: hosts see them
// inside error replies, so they live in one table in json_reader.cc.
enum class reader_message {
  eof_in_list,
  eof_in_object,
  eof_in_string,
  eof_in_value,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  control_character,
  key_must_be_a_string,
  lone_leading_surrogate,
  trailing_comma,
  trailing_characters,
  unexpected_end_of_hex_escape,
  recursion_limit_exceeded,
  count_
};

std::string_view message_text(reader_message m);

struct reader_error {
  reader_message message;
  std::size_t line;    // 1-based
  std::size_t column;  // bytes since the last line feed; 0 at the very start

  // "<message> at line L column C"
  std::string text() const;
};

// Reads exactly one JSON value, with JSON white space around it and nothing
// else, into a document. `text` must be valid UTF-8; the caller checks that.
// The document keeps the text (its strings are read from it where they
// stand): it takes `text` when it reads one, and leaves it as it was when it
// does not, so a caller can still quote a text that is not JSON.
[[nodiscard]] base::result<json::document, reader_error> parse_document(std::string&& text);
[[nodiscard]] base::result<json::document, reader_error> parse_document(
    base::big_array<char>&& text);

// The same for a text the caller keeps: the document keeps a copy.
[[nodiscard]] base::result<json::document, reader_error> parse_document(std::string_view text);
[[nodiscard]] inline base::result<json::document, reader_error> parse_document(const char* text) {
  return parse_document(std::string_view(text));
}

// Reads `text` as parse_document does, with the same errors, but keeps
// nothing of it: the value comes back where it stands in `text` (the white
// space around it left out), and reading it costs a few words for each
// array and object open at once, and a string's unescaped characters while
// that string is read. For a text that is held anyway, such as a request
// line, whose values are mostly passed on as they are.
[[nodiscard]] base::result<raw_value, reader_error> check_json(std::string_view text);

// parse_document, as a json::value tree: for small texts and for code that
// changes what it read.
[[nodiscard]] base::result<json::value, reader_error> parse_json(std::string_view text);

}  // namespace json
