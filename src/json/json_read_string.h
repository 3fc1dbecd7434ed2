#pragma once

#include <cstdint>

#include "json/json_scan.h"
#include "json/json_tape_reader.h"

// The reader's strings that the grammar reads inline: a string is read
// where it stands until its first escape.
namespace json::detail {

inline void reader::push_string(bool is_unescaped, std::uint64_t offset, std::uint64_t length) {
  tape_.push_back(static_cast<std::uint64_t>(json::kind::string) |
                  (is_unescaped ? detail::unescaped_flag : 0) |
                  length << detail::string_length_shift);
  tape_.push_back(offset);
}

// Reads the string whose opening quote is at p_ and writes its words. A
// string without escapes stays where it is in the text; the others are
// unescaped into the document's buffer.
inline bool reader::parse_string_value() {
  const char* run = ++p_;
  p_ = json::find_string_special(p_, end_);
  if (p_ != end_ && *p_ == '"') {
    const auto length = static_cast<std::uint64_t>(p_ - run);
    push_string(false, static_cast<std::uint64_t>(run - begin_), length);
    tally_plain_string(tally_, length);
    ++p_;
    return true;
  }
  const std::size_t offset = unescaped_.size();
  unescaped_.append(run, static_cast<std::size_t>(p_ - run));
  escaped_ = {};
  const bool is_read = parse_string_rest(unescaped_);
  const std::size_t length = unescaped_.size() - offset;
  push_string(true, offset, length);
  // The bytes the writers escape again are those that escapes stood for
  // (the bytes between escapes need none), counted as they were read.
  tally_escaped_string(tally_, length, escaped_);
  return is_read;
}

}  // namespace json::detail
