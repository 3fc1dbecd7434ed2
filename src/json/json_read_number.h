#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "json/json_number.h"
#include "json/json_tape_reader.h"

// The reader's numbers: the short integers the grammar reads inline, runs of
// integers, and the number grammar. Part of the reader (json_tape_reader.h).
namespace json {
namespace {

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

using base::is_digit;

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The bytes of a 64-byte block of an integer run, a bit each (bit i for
// byte i): digits, commas, minus signs and zeros.
inline run_block scan_run_block(const char* block) noexcept {
  run_block bits;
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i value = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
    const __m128i is_digit_byte = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
    const auto shift = 16 * i;
    const auto bit_of = [&](__m128i hits) {
      return std::uint64_t(unsigned(_mm_movemask_epi8(hits))) << shift;
    };
    bits.digits |= bit_of(is_digit_byte);
    bits.commas |= bit_of(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
    bits.minuses |= bit_of(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('-')));
    bits.zeros |= bit_of(_mm_cmpeq_epi8(value, _mm_setzero_si128()));
  }
  return bits;
}

// True when every number before the last comma of a block (bit i for
// byte i; the block starts at a number) is one that parse_integer_run
// takes: a minus sign only first, then one to eighteen digits, no leading
// zero, not -0.
inline bool is_well_formed_run(std::uint64_t digits, std::uint64_t commas, std::uint64_t minuses,
                               std::uint64_t zeros) noexcept {
  const std::uint64_t before_last_comma = (std::uint64_t{2} << (63 - __builtin_clzll(commas))) - 1;
  const std::uint64_t starts = commas << 1 | 1;
  const std::uint64_t first_digits = (starts & ~minuses) | minuses << 1;
  // Nineteen digits in a row: sixteen from a byte, then four from fifteen
  // bytes on.
  const std::uint64_t two = digits & digits >> 1;
  const std::uint64_t four = two & two >> 2;
  const std::uint64_t sixteen = four & four >> 4 & four >> 8 & four >> 12;
  const std::uint64_t nineteen = sixteen & four >> 15;
  const std::uint64_t faults = (minuses & ~starts) | (first_digits & ~digits) |
                               (zeros & first_digits & (digits >> 1 | minuses << 1)) | nineteen;
  return (faults & before_last_comma) == 0;
}
#endif

// True when the float [start, end), whose integer part ends at
// `integer_end`, is written back as it stands: it has a fraction and no
// exponent, at most 15 significant digits, and the layout of the number
// form (the first digit's exponent E in -5..15; no trailing zero in the
// fraction but the one of a whole number's ".0"). A float has at most one
// text of 15 or fewer significant digits, so those are its shortest.
inline bool writes_as_itself(const char* start, const char* integer_end, const char* end) {
  if (integer_end == end || *integer_end != '.') return false;
  const char* integer = *start == '-' ? start + 1 : start;
  const char* fraction = integer_end + 1;
  for (const char* q = fraction; q != end; ++q) {
    if (!is_digit(*q)) return false;  // an exponent
  }
  const auto fraction_digits = end - fraction;
  const auto integer_digits = integer_end - integer;
  if (*integer == '0') {
    // 0.0, or 0., up to four zeros, and the digits.
    if (fraction_digits == 1 && *fraction == '0') return true;
    if (end[-1] == '0') return false;
    const char* first = fraction;
    while (*first == '0') ++first;
    return first - fraction <= 4 && end - first <= 15;
  }
  if (integer_digits > 16) return false;
  if (fraction_digits == 1 && *fraction == '0') {
    const char* last = integer_end;
    while (last[-1] == '0') --last;
    return last - integer <= 15;
  }
  return end[-1] != '0' && integer_digits + fraction_digits <= 15;
}

// Adds the digits from p (at least one) to `significand`, eight at a time
// while eight are there, and counts them; returns the first byte after
// them.
inline const char* gather_digits(const char* p, const char* end, std::uint64_t& significand,
                                 int& digits) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (end - p >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    // All eight are '0'..'9': each high nibble 3 and each low nibble, plus
    // 6, still below 16.
    if (((bytes & 0xF0F0F0F0F0F0F0F0u) |
         (((bytes + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) != 0x3333333333333333u) {
      break;
    }
    std::uint64_t v = bytes - 0x3030303030303030u;
    v = v * 10 + (v >> 8);
    v = ((v & 0x000000FF000000FFu) * 0x000F424000000064u +
         ((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u) >>
        32;
    significand = significand * 100000000 + static_cast<std::uint32_t>(v);
    digits += 8;
    p += 8;
  }
#endif
  for (; p != end && is_digit(*p); ++p) {
    significand = significand * 10 + static_cast<unsigned>(*p - '0');
    ++digits;
  }
  return p;
}

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Reads, from p_, the integers of an array written compactly, each of at
// most eighteen digits and followed by a comma ("7,-42,1000,"), and returns
// how many; p_ is then just after the last comma. The text is looked at 64
// bytes at a time to find every comma first, so that the place of each
// number is known before the one before it has been read: the numbers are
// read side by side rather than one after the other. Reads nothing when
// the first number does not take this form; stops before the first one
// that does not (a longer one, a float, one followed by white space or by
// the closing bracket), which the general path reads.
std::size_t reader::parse_integer_run() {
  std::size_t read = 0;
  while (end_ - p_ >= 64) {
    const char* block = p_;
    run_block bits = scan_run_block(block);
    // Only the bytes before the first that is none of the three.
    const std::uint64_t others = ~(bits.digits | bits.commas | bits.minuses);
    const std::uint64_t in_run = others == 0 ? ~std::uint64_t{0} : (others & (0 - others)) - 1;
    bits.commas &= in_run;
    if (bits.commas == 0) break;  // one long number: the general path reads it
    if (is_well_formed_run(bits.digits, bits.commas, bits.minuses, bits.zeros)) {
      read += write_run_words(block, bits);
      if (others != 0) break;
      continue;
    }
    bool is_stopped = false;
    read += read_run_checked(block, bits, is_stopped);
    // Stop at the run's end, and at a block without a comma (one long
    // number): the general path reads on from there.
    if (is_stopped || others != 0 || p_ == block) break;
  }
  return read;
}

// Every number up to the last comma of `bits` is one the run takes: their
// words are written without a check per number. Returns how many.
inline std::size_t reader::write_run_words(const char* block, const run_block& bits) {
  std::uint64_t commas = bits.commas;
  const auto last_comma = static_cast<std::size_t>(63 - __builtin_clzll(commas));
  std::uint64_t* words = tape_.room(32);  // a comma at most every second byte
  const auto block_offset = static_cast<std::uint64_t>(block - begin_);
  std::size_t start = 0;
  std::size_t count = 0;
  for (; commas != 0; ++count) {
    const auto comma = static_cast<std::size_t>(__builtin_ctzll(commas));
    commas &= commas - 1;
    const std::uint64_t negative = (bits.minuses >> start) & 1;
    words[count] = (static_cast<std::uint64_t>(json::kind::unsigned_integer) + negative) |
                   std::uint64_t{comma - start} << detail::number_length_shift |
                   (block_offset + start) << detail::number_offset_shift;
    start = comma + 1;
  }
  tape_.commit(count);
  tally_.alike += last_comma + 1 - count;  // the numbers' bytes, not the commas
  p_ = block + last_comma + 1;
  return count;
}

// Reads the numbers before the commas of `bits` one by one, checking each,
// and returns how many; p_ is then after the last comma read, or, with
// `is_stopped` set, at the first number the run does not take.
inline std::size_t reader::read_run_checked(const char* block, const run_block& bits,
                                            bool& is_stopped) {
  std::uint64_t commas = bits.commas;
  std::size_t read = 0;
  std::size_t start = 0;
  while (commas != 0) {
    const auto comma = static_cast<std::size_t>(__builtin_ctzll(commas));
    commas &= commas - 1;
    const char* number = block + start;
    const bool negative = *number == '-';
    const std::size_t count = comma - start - (negative ? 1 : 0);
    const std::uint64_t sign_places = bits.minuses >> start;
    // A minus sign only first; one to eighteen digits (so that the
    // value fits whatever its sign); no leading zero; not -0, a float.
    if ((sign_places & ((std::uint64_t{1} << (comma - start)) - 1)) != (negative ? 1u : 0u) ||
        count == 0 || count > 18 || (count > 1 && number[negative] == '0') ||
        (negative && count == 1 && number[1] == '0')) {
      p_ = number;
      is_stopped = true;
      return read;
    }
    push_integer_text(negative ? json::kind::negative_integer : json::kind::unsigned_integer,
                      number, comma - start);
    ++read;
    start = comma + 1;
  }
  p_ = block + start;
  return read;
}
#else
std::size_t reader::parse_integer_run() { return 0; }
#endif

// A float, whose text in the number form is [start, start + length) of the
// text; a length of 0 when the text has none.
inline void reader::push_float(double d, const char* start, std::size_t length) {
  if (length > 0) {
    tally_.alike += length;
  } else {
    unwritten_floats_.push_back(tape_.size());
  }
  tape_.push_back(number_head(json::kind::floating, start, length));
  tape_.push_back(std::bit_cast<std::uint64_t>(d));
}

// The integer part of a number at `p`, after its sign: a lone zero, or
// digits gathered into `d`. Null, having failed, when it is neither.
inline const char* reader::read_integer_part(const char* p, decimal_digits& d) {
  if (*p == '0') {
    ++p;
    if (p != end_ && is_digit(*p)) {
      fail_at(p, reader_message::invalid_number);
      return nullptr;
    }
    return p;
  }
  if (is_digit(*p)) return gather_digits(p, end_, d.significand, d.digits);
  fail_at(p, reader_message::invalid_number);
  return nullptr;
}

// The exponent at `p`, just after its "e" or "E": its sign into
// `is_positive` and its digits' value into `written`, which stops at the
// digit that takes it past a signed 32-bit integer. Returns the byte after
// the digits read, or null having failed.
inline const char* reader::read_exponent(const char* p, std::int64_t& written, bool& is_positive) {
  const char* const end = end_;
  if (p != end && (*p == '+' || *p == '-')) {
    is_positive = *p == '+';
    ++p;
  }
  if (p == end) {
    fail_at_end(reader_message::eof_in_value);
    return nullptr;
  }
  if (!is_digit(*p)) {
    fail_at(p, reader_message::invalid_number);
    return nullptr;
  }
  for (; p != end && is_digit(*p); ++p) {
    written = written * 10 + (*p - '0');
    if (written > INT32_MAX) return p;
  }
  return p;
}

// Pushes the integer [start, end) that `d` gathered when it fits its
// representation; false, having pushed nothing, when it is to be a float.
inline bool reader::push_integer_number(const char* start, const char* end, bool negative,
                                        const decimal_digits& d) {
  const auto length = static_cast<std::size_t>(end - start);
  if (d.digits > 19) return push_integer(start, end, negative);
  if (!negative) {
    push_integer_text(json::kind::unsigned_integer, start, length);
    return true;
  }
  if (d.significand != 0 && d.significand <= std::uint64_t{1} << 63) {
    push_integer_text(json::kind::negative_integer, start, length);
    return true;
  }
  return false;
}

// Pushes the nearest double to the number [start, p_) that `d` gathered.
inline bool reader::push_float_number(const char* start, const char* integer_end, bool negative,
                                      const decimal_digits& d) {
  const char* p = p_;
  const auto length = static_cast<std::size_t>(p - start);
  double value;
  if (d.digits <= 19 &&
      (json::exact_decimal_to_double(d.significand, d.exponent, negative, value) ||
       json::extended_decimal_to_double(d.significand, d.exponent, negative, value))) {
    push_float(value, start, writes_as_itself(start, integer_end, p) ? length : 0);
    return true;
  }
  if (!json::general_decimal_to_double(std::string_view(start, length), value)) {
    return fail_at(p - 1, reader_message::number_out_of_range);
  }
  push_float(value, start, writes_as_itself(start, integer_end, p) ? length : 0);
  return true;
}

// Grammar of RFC 8259 section 6; integers that fit stay integers, every
// other number becomes the nearest double. The digits are gathered as they
// are checked, so that the common numbers (integers of up to 19 digits,
// decimals that one exact operation gives) need no second look.
bool reader::parse_number() {
  // Locals rather than the members: the bytes read are chars, which may
  // alias anything, so the compiler would otherwise store p_ at every digit.
  const char* p = p_;
  const char* const end = end_;
  const char* start = p;
  const bool negative = *p == '-';
  if (negative && ++p == end) return fail_at_end(reader_message::eof_in_value);
  // Every digit but a lone leading zero; past 19 digits the significand
  // has wrapped and is not used.
  decimal_digits d;
  p = read_integer_part(p, d);
  if (p == nullptr) return false;
  const char* integer_end = p;
  bool is_integer = true;
  if (p != end && *p == '.') {
    is_integer = false;
    if (++p == end) return fail_at_end(reader_message::eof_in_value);
    if (!is_digit(*p)) return fail_at(p, reader_message::invalid_number);
    const int before = d.digits;
    p = gather_digits(p, end, d.significand, d.digits);
    d.exponent -= d.digits - before;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    is_integer = false;
    std::int64_t written = 0;
    bool is_positive = true;
    p = read_exponent(p + 1, written, is_positive);
    if (p == nullptr) return false;
    if (written > INT32_MAX) {
      p_ = p;
      return exponent_overflow(start, is_positive, negative);
    }
    d.exponent += is_positive ? written : -written;
  }
  p_ = p;
  if (is_integer && push_integer_number(start, p, negative, d)) return true;
  return push_float_number(start, integer_end, negative, d);
}

// Pushes the integer [start, end) when it fits its representation; "-0"
// and integers beyond 64 bits are left to the float conversion.
inline bool reader::push_integer(const char* start, const char* end, bool negative) {
  const char* digits = negative ? start + 1 : start;
  const std::size_t count = static_cast<std::size_t>(end - digits);
  if (count > 20) return false;
  std::uint64_t magnitude = 0;
  for (const char* q = digits; q != end; ++q) {
    const auto digit = static_cast<unsigned>(*q - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  const auto length = static_cast<std::size_t>(end - start);
  if (!negative) {
    push_integer_text(json::kind::unsigned_integer, start, length);
    return true;
  }
  constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
  if (magnitude == 0 || magnitude > min_magnitude) return false;
  push_integer_text(json::kind::negative_integer, start, length);
  return true;
}

// The written exponent at p_ has just outgrown a signed 32-bit integer.
inline bool reader::exponent_overflow(const char* start, bool positive_exponent, bool negative) {
  bool zero_significand = true;
  for (const char* q = start; *q != 'e' && *q != 'E'; ++q) {
    if (*q >= '1' && *q <= '9') {
      zero_significand = false;
      break;
    }
  }
  if (positive_exponent && !zero_significand) {
    return fail_at(p_, reader_message::number_out_of_range);
  }
  while (p_ != end_ && is_digit(*p_)) ++p_;
  push_float(negative ? -0.0 : 0.0, start, 0);
  return true;
}

}  // namespace
}  // namespace json
