#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace json {

// Room that write_double needs: "-1.7976931348623157e+308" is the longest.
constexpr std::size_t max_double_text = 32;

// Converts `literal`, a number as the JSON grammar writes it (optional "-",
// integer part, optional fraction, optional exponent whose digits fit a
// signed 32-bit integer), to the nearest double. A value too small for a
// double gives 0.0 with the literal's sign. Returns false, leaving `out`
// alone, when the value is too large for a double.
bool decimal_to_double(std::string_view literal, double& out) noexcept;

// decimal_to_double without trying the quick exact case first, for a caller
// that has tried it already (see exact_decimal_to_double).
bool general_decimal_to_double(std::string_view literal, double& out) noexcept;

// Powers of ten that a double holds exactly.
inline constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The quick exact case of decimal_to_double: significand x 10^exponent when
// the significand is at most 2^53 (an exact double) and the power of ten is
// exact, so that one IEEE multiplication or division is correctly rounded.
// Returns false, leaving `out` alone, when the general conversion is needed.
inline bool exact_decimal_to_double(std::uint64_t significand, std::int64_t exponent, bool negative,
                                    double& out) noexcept {
  if (significand > std::uint64_t{1} << 53 || exponent < -22 || exponent > 22) return false;
  double d = static_cast<double>(significand);
  d = exponent < 0 ? d / exact_powers_of_ten[-exponent] : d * exact_powers_of_ten[exponent];
  out = negative ? -d : d;
  return true;
}

// The next case: significand x 10^exponent for any significand of up to 64
// bits and a power of ten that the x87 extended format holds exactly (up to
// 10^27), worked out in that format (one rounding, to 64 bits) and then
// rounded to a double. The two roundings give the nearest double unless the
// first one landed within a unit of its last place of a point halfway
// between two doubles; those few, and every other platform, return false
// for the general conversion.
inline bool extended_decimal_to_double(std::uint64_t significand, std::int64_t exponent,
                                       bool negative, double& out) noexcept {
#if defined(__x86_64__) && __LDBL_MANT_DIG__ == 64
  static constexpr long double powers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                           1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                           1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                           1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  if (exponent < -27 || exponent > 27 || significand == 0) return false;
  const long double power = powers[exponent < 0 ? -exponent : exponent];
  const long double x = exponent < 0 ? static_cast<long double>(significand) / power
                                     : static_cast<long double>(significand) * power;
  // The 64-bit significand of x; its low 11 bits are what the rounding to a
  // double drops (x is a normal double here: 1e-27 <= x < 2e46).
  std::uint64_t bits;
  __builtin_memcpy(&bits, &x, sizeof bits);
  const std::uint64_t dropped = bits & 0x7FF;
  if (dropped >= 0x3FF && dropped <= 0x401) return false;
  const double d = static_cast<double>(x);
  out = negative ? -d : d;
  return true;
#else
  (void)significand;
  (void)exponent;
  (void)negative;
  (void)out;
  return false;
#endif
}

// Writes the wire form of `d` at `out` and returns the number of bytes
// written (at most max_double_text). The digits are the shortest that read
// back to the same double; the layout is "0.0" for zero, plain decimals with
// ".0" for whole numbers when the decimal exponent E of the first digit lies
// in -5..15, and "d.ddde+E" / "d.ddde-E" otherwise. A negative value, -0.0
// included, begins with "-"; a value that is not finite is written "null".
std::size_t write_double(char* out, double d) noexcept;

}  // namespace json
