/*
 * Converts between decimal text and doubles. Reading tries an exact path for short numbers and
 * hands the rest to std::from_chars; when that reports a number out of range, the sign of its
 * decimal exponent tells an underflow, which becomes a signed zero, from an overflow, which fails.
 * Writing takes the shortest digits from std::to_chars and lays them out again, as plain decimals
 * or with an exponent.
 */
#include "json/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"

namespace json {
namespace {

using base::is_digit;

// The decimal exponent of the first non-zero digit of a JSON number literal
// (which is not zero). Only its sign matters to the caller.
std::int64_t leading_exponent(std::string_view literal) noexcept {
  std::size_t i = literal[0] == '-' ? 1 : 0;
  std::int64_t e = 0;
  if (literal[i] != '0') {
    std::int64_t integer_digits = 0;
    while (i < literal.size() && is_digit(literal[i])) ++integer_digits, ++i;
    // 1234.5 has four integer digits, so its first digit stands for 10^3.
    e = integer_digits - 1;
  } else {
    ++i;  // the "0"
    if (i < literal.size() && literal[i] == '.') {
      ++i;
      std::int64_t zeros = 0;
      while (i < literal.size() && literal[i] == '0') ++zeros, ++i;
      // 0.005 has two zeros after the point, which gives -3.
      e = -(zeros + 1);
    }
  }
  while (i < literal.size() && literal[i] != 'e' && literal[i] != 'E') ++i;
  if (i < literal.size()) {
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    std::int64_t x = 0;
    while (i < literal.size()) x = x * 10 + (literal[i++] - '0');
    e += negative ? -x : x;
  }
  return e;
}

// The quick exact case: few digits and a small exponent. Returns false when
// the number needs the general conversion.
bool fast_decimal_to_double(std::string_view literal, double& out) noexcept {
  const char* p = literal.data();
  const char* end = p + literal.size();
  bool negative = false;
  if (*p == '-') negative = true, ++p;
  std::uint64_t significand = 0;
  int digits = 0;
  int exponent = 0;
  for (; p != end && is_digit(*p); ++p) {
    significand = significand * 10 + static_cast<unsigned>(*p - '0');
    // Nineteen digits always fit in 64 bits, a twentieth may not. Leading zeros count too, which
    // at worst sends a number to the general conversion.
    if (++digits > 19) return false;
  }
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p) {
      significand = significand * 10 + static_cast<unsigned>(*p - '0');
      // 12.25 becomes significand 1225 with exponent -2.
      --exponent;
      if (++digits > 19) return false;
    }
  }
  if (p != end) {  // exponent letter
    ++p;
    bool negative_exponent = false;
    if (*p == '+' || *p == '-') negative_exponent = *p++ == '-';
    int written = 0;
    for (; p != end; ++p) {
      written = written * 10 + (*p - '0');
      // Stops long before the int could overflow; an exponent this large is left to the general
      // conversion.
      if (written > 1000) return false;
    }
    exponent += negative_exponent ? -written : written;
  }
  return exact_decimal_to_double(significand, exponent, negative, out);
}

char* write_zeros(char* p, int count) noexcept {
  std::memset(p, '0', static_cast<std::size_t>(count));
  return p + count;
}

}  // namespace

bool decimal_to_double(std::string_view literal, double& out) noexcept {
  return fast_decimal_to_double(literal, out) || general_decimal_to_double(literal, out);
}

bool general_decimal_to_double(std::string_view literal, double& out) noexcept {
  double d = 0;
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d,
                                   std::chars_format::general);
  if (ec == std::errc()) {
    out = d;
    return true;
  }
  // Out of range: too large, or so small that it rounds to zero.
  if (leading_exponent(literal) >= 0) return false;
  out = literal[0] == '-' ? -0.0 : 0.0;
  return true;
}

std::size_t write_double(char* out, double d) noexcept {
  char* p = out;
  if (!std::isfinite(d)) {
    std::memcpy(p, "null", 4);
    return 4;
  }
  // signbit also catches -0.0, which a comparison with zero would miss.
  if (std::signbit(d)) {
    *p++ = '-';
    d = -d;
  }
  if (d == 0) {
    std::memcpy(p, "0.0", 3);
    return static_cast<std::size_t>(p - out) + 3;
  }
  // The shortest round-trip digits in the form "d[.ddd]e±XX".
  char sci[max_double_text];
  const char* sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  char digits[20];
  int n = 0;
  const char* s = sci;
  digits[n++] = *s++;
  if (*s == '.') {
    for (++s; *s != 'e'; ++s) digits[n++] = *s;
  }
  ++s;  // 'e'
  const bool negative_exponent = *s++ == '-';
  int e = 0;
  for (; s != sci_end; ++s) e = e * 10 + (*s - '0');
  if (negative_exponent) e = -e;

  if (e >= -5 && e <= 15) {
    // All digits stand before the point: 1500 has digits 15 and e = 3, so two zeros follow, then
    // ".0".
    if (e >= n - 1) {
      std::memcpy(p, digits, static_cast<std::size_t>(n));
      p = write_zeros(p + n, e - n + 1);
      std::memcpy(p, ".0", 2);
      p += 2;
    } else if (e >= 0) {
      // The point falls among the digits: 12.25 has digits 1225 and e = 1, so "12" goes before it
      // and "25" after.
      std::memcpy(p, digits, static_cast<std::size_t>(e + 1));
      p += e + 1;
      *p++ = '.';
      std::memcpy(p, digits + e + 1, static_cast<std::size_t>(n - e - 1));
      p += n - e - 1;
    } else {
      *p++ = '0';
      *p++ = '.';
      // 0.05 has e = -2, so one zero stands between the point and the first digit.
      p = write_zeros(p, -e - 1);
      std::memcpy(p, digits, static_cast<std::size_t>(n));
      p += n;
    }
    return static_cast<std::size_t>(p - out);
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
    p += n - 1;
  }
  *p++ = 'e';
  *p++ = negative_exponent ? '-' : '+';
  // Written anew because the scientific form pads the exponent to two digits: 1e-07 there becomes
  // 1e-7 here. A double's exponent has at most three digits, so four bytes are enough.
  p = std::to_chars(p, p + 4, negative_exponent ? -e : e).ptr;
  return static_cast<std::size_t>(p - out);
}

}  // namespace json
