#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "json/json_scan.h"
#include "json/json_tape_reader.h"
#include "json/json_text_size.h"

// The reader's strings: read where they stand until the first escape, then
// unescaped. Part of the reader (json_tape_reader.h).
namespace json {
namespace {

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

// What each two-byte escape stands for, by the byte after the backslash;
// 0 for the others (\u, and bytes that begin no escape).
constexpr auto short_escapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// base::hex_value as a table, for the four digits of every \u escape.
constexpr auto hex_values = [] {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[std::size_t(c)] = static_cast<std::int8_t>(base::hex_value(c));
  return t;
}();

// The code unit that four hex digits at `s` write; negative when one of them
// is not a hex digit.
inline std::int32_t hex4_value(const char* s) noexcept {
  const std::int32_t h0 = hex_values[static_cast<unsigned char>(s[0])];
  const std::int32_t h1 = hex_values[static_cast<unsigned char>(s[1])];
  const std::int32_t h2 = hex_values[static_cast<unsigned char>(s[2])];
  const std::int32_t h3 = hex_values[static_cast<unsigned char>(s[3])];
  return (h0 | h1 | h2 | h3) < 0 ? -1 : h0 << 12 | h1 << 8 | h2 << 4 | h3;
}

// Writes the UTF-8 form of `c` at `buf` (room for four bytes) and returns its
// length.
inline std::size_t put_utf8(char* buf, std::uint32_t c) noexcept {
  std::size_t n;
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  return n;
}

void append_utf8(base::big_array<char>& out, std::uint32_t c) {
  out.commit(put_utf8(out.room(4), c));
}

// Appends the rest of a string to `out`, from the first byte at p_ that
// cannot stand in it as it is.
bool reader::parse_string_rest(base::big_array<char>& out) {
  for (;;) {
    parse_string_runs(out);
    const char* run = p_;
    p_ = json::find_string_special(p_, end_);
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ == end_) return fail_at_end(reader_message::eof_in_string);
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c != '\\') return fail_at(p_, reader_message::control_character);
    if (!parse_escape(out)) return false;
  }
}

// The common part of a string with escapes, sixteen bytes at a time while
// sixteen are there: each is stored whole, and the cursors move up to the
// first byte that cannot stand in a string; a two-byte escape there
// (\" \\ \/ \b \f \n \r \t), or a \u escape of a character or of a
// surrogate pair, is decoded and the scan goes on. Stops at anything else
// (the closing quote, an error, an escape near the end of the text) for
// parse_string_rest, which reads it the slow way and names any error, and
// before the last sixteen bytes of the text.
inline void reader::parse_string_runs(base::big_array<char>& out) {
#if defined(__SSE2__)
  // Room for sixteen bytes, or the bytes before an escape and up to four
  // that it stands for.
  p_ = copy_string_runs<20>(p_, end_, out, [this](const char* p, char* o) -> special_step {
    // A backslash that ends the text is left to parse_string_rest, which
    // says so: the byte after it is read only when there is one.
    if (*p != '\\' || end_ - p < 2) return {0, 0};
    const char plain = short_escapes[static_cast<unsigned char>(p[1])];
    if (plain != 0) {
      count_escape(escaped_, static_cast<unsigned char>(plain));
      *o = plain;
      return {2, 1};
    }
    if (p[1] != 'u' || end_ - p < 12) return {0, 0};
    const std::int32_t unit = hex4_value(p + 2);
    if (unit < 0) return {0, 0};
    if (unit < 0xD800 || unit > 0xDFFF) {
      count_escape(escaped_, static_cast<std::uint32_t>(unit));
      return {6, put_utf8(o, static_cast<std::uint32_t>(unit))};
    }
    if (unit > 0xDBFF || p[6] != '\\' || p[7] != 'u') return {0, 0};
    const std::int32_t low = hex4_value(p + 8);
    if (low < 0xDC00 || low > 0xDFFF) return {0, 0};
    return {12, put_utf8(o, static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) +
                                                       (low - 0xDC00)))};
  });
#else
  (void)out;
#endif
}

// p_ at a backslash inside a string.
inline bool reader::parse_escape(base::big_array<char>& out) {
  if (++p_ == end_) return fail_at_end(reader_message::eof_in_string);
  char plain;
  switch (*p_) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      return parse_unicode_escape(out);
    default:
      return fail_at(p_, reader_message::invalid_escape);
  }
  count_escape(escaped_, static_cast<unsigned char>(plain));
  out.push_back(plain);
  ++p_;
  return true;
}

// Reads the four places after the "u" at p_ and leaves p_ after them.
// Errors in them are reported at the last of the four.
inline bool reader::read_hex4(std::uint32_t& unit) {
  if (end_ - p_ < 5) return fail_at_end(reader_message::eof_in_string);
  const std::int32_t value = hex4_value(p_ + 1);
  p_ += 4;
  if (value < 0) return fail_at(p_, reader_message::invalid_escape);
  unit = static_cast<std::uint32_t>(value);
  ++p_;
  return true;
}

// p_ at the "u" of a \u escape. A high surrogate must be followed at once
// by the \u escape of a low one; a low surrogate alone is an error.
inline bool reader::parse_unicode_escape(base::big_array<char>& out) {
  std::uint32_t unit;
  if (!read_hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    return fail_at(p_ - 1, reader_message::lone_leading_surrogate);
  }
  if (unit < 0xD800 || unit > 0xDBFF) {
    count_escape(escaped_, unit);
    append_utf8(out, unit);
    return true;
  }
  if (p_ == end_) return fail_at_end(reader_message::eof_in_string);
  if (*p_ != '\\') return fail_at(p_, reader_message::unexpected_end_of_hex_escape);
  if (++p_ == end_) return fail_at_end(reader_message::eof_in_string);
  if (*p_ != 'u') return fail_at(p_, reader_message::unexpected_end_of_hex_escape);
  std::uint32_t low;
  if (!read_hex4(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) {
    return fail_at(p_ - 1, reader_message::lone_leading_surrogate);
  }
  append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

}  // namespace
}  // namespace json
