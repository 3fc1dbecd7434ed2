#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace json {

struct reader_error;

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
//
// Only the reader makes one (check_json, find, raw_text): its bytes are then
// always exactly one JSON value that check_json accepts, with no white space
// around it.
class raw_value {
 public:
  // The value's text as it stands.
  std::string_view bytes() const noexcept { return bytes_; }

  // The kind the reader reads the value as.
  json::kind kind() const noexcept;
  bool is_string() const noexcept { return !bytes_.empty() && bytes_.front() == '"'; }
  bool is_object() const noexcept { return !bytes_.empty() && bytes_.front() == '{'; }

  // A string's characters, its escapes decoded. For a string only.
  std::string as_string() const;

  // The value of the member under exactly `key` (the last of equal keys),
  // when this is an object that has one.
  std::optional<raw_value> find(std::string_view key) const;

 private:
  friend class raw_text;
  friend base::result<raw_value, reader_error> check_json(std::string_view text);
  explicit raw_value(std::string_view bytes) noexcept : bytes_(bytes) {}

  std::string_view bytes_;
};

// A raw value's text held on its own, for a value kept past the text it
// stood in (a request id echoed in its reply): it costs the value's own
// bytes, whatever its shape.
class raw_text {
 public:
  // null
  raw_text() = default;
  // A copy of `v`'s text.
  explicit raw_text(const raw_value& v) : bytes_(v.bytes()) {}
  // The compact text of a value made in code (tests, benchmarks).
  explicit raw_text(const value& v) : bytes_(to_compact_text(v)) {}

  raw_value view() const noexcept { return raw_value(bytes_); }

 private:
  std::string bytes_ = "null";
};

// Hands the compact text of `v` to `sink` piece by piece as it is made: the
// pieces are short, but for a run of a string that needs no escape, and the
// text is never held whole. Walking `v` keeps, for each object on the way
// whose keys are not already in order, a word per member; nothing else.
// Whether the sink takes each piece is not looked at.
void write_compact_pieces(const raw_value& v, text_sink& sink);

}  // namespace json
