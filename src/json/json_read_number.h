#pragma once

#include <cstdint>
#include <cstring>

#include "json/json_tape_reader.h"

// The reader's numbers that the grammar reads inline: the words of an
// integer and the short integers read eight bytes at a time.
namespace json::detail {

// A number whose text as the writers write it is [start, start + length)
// of the text; a length of 0 when it has none there.
inline std::uint64_t reader::number_head(json::kind k, const char* start,
                                         std::size_t length) const {
  return static_cast<std::uint64_t>(k) | std::uint64_t{length} << detail::number_length_shift |
         static_cast<std::uint64_t>(start - begin_) << detail::number_offset_shift;
}

// An integer, written [start, start + length) in the text: its value is
// read from there when it is asked for.
inline void reader::push_integer_text(json::kind k, const char* start, std::size_t length) {
  tally_.alike += length;
  tape_.push_back(number_head(k, start, length));
}

// The common number first: an integer of at most seven digits, read eight
// bytes at a time without a branch per digit. False, having read nothing,
// for anything else (longer, a fraction or an exponent, an error, too near
// the end of the text), which parse_number then reads.
inline bool reader::parse_short_integer() {
  const char* start = p_;
  const char* p = start + (*start == '-');
  if (end_ - p < 8) return false;
  std::uint64_t bytes;
  std::memcpy(&bytes, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Each byte less '0' (by exclusive or: digits become 0..9); a byte of 10
  // or more, or with its top bit set, is not a digit. Only the lowest such
  // byte is certain, as a carry can reach the byte above it; it is the one
  // used.
  const std::uint64_t values = bytes ^ 0x3030303030303030u;
  const std::uint64_t non_digits = ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
  if (non_digits == 0) return false;
  const int count = __builtin_ctzll(non_digits) / 8;
  if (count == 0 || (count > 1 && *p == '0')) return false;
  const char after = p[count];
  if (after == '.' || after == 'e' || after == 'E') return false;
  if (p == start) {
    p_ = p + count;
    push_integer_text(json::kind::unsigned_integer, start, static_cast<std::size_t>(count));
    return true;
  }
  if (count == 1 && *p == '0') return false;  // -0 is a float
  p_ = p + count;
  push_integer_text(json::kind::negative_integer, start, static_cast<std::size_t>(count) + 1);
  return true;
#else
  (void)bytes;
  return false;
#endif
}

}  // namespace json::detail
