#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "json/json_writer.h"

namespace json {

// One JSON value as it is written inside a text the reader accepted (see
// check_json), taken where it stands: nothing is made of it, so that holding
// a request line costs the line and no more, whatever its values' shapes. A
// value tree or a document of a text such as [{},{},…] costs many times the
// text. Members are found, strings decoded and compact texts written by
// walking the bytes again when they are asked for, with the reader's rules:
// of equal keys the last one counts, and the compact text is the one the
// writers write for the value the reader reads (keys in byte order, numbers
// in the number form).
//
// A view: the text must outlive it.
class raw_value {
 public:
  // `bytes` must be exactly one JSON value that check_json accepts, with no
  // white space around it: a value check_json returned, or a compact text
  // the writers made.
  explicit raw_value(std::string_view bytes) noexcept : bytes_(bytes) {}

  // The value's text as it stands.
  std::string_view bytes() const noexcept { return bytes_; }

  // The kind the reader reads the value as.
  json::kind kind() const noexcept;
  bool is_string() const noexcept { return bytes_.front() == '"'; }
  bool is_object() const noexcept { return bytes_.front() == '{'; }

  // A string's characters, its escapes decoded. For a string only.
  std::string as_string() const;

  // The value of the member under exactly `key` (the last of equal keys),
  // when this is an object that has one.
  std::optional<raw_value> find(std::string_view key) const;

 private:
  std::string_view bytes_;
};

// Hands the compact text of `v` to `sink` piece by piece as it is made: the
// pieces are short, but for a run of a string that needs no escape, and the
// text is never held whole. Walking `v` keeps, for each object on the way
// whose keys are not already in order, a word per member; nothing else.
// Whether the sink takes each piece is not looked at.
void write_compact_pieces(const raw_value& v, text_sink& sink);

}  // namespace json
