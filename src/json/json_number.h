#pragma once

#include <cstddef>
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

// Writes the wire form of `d` at `out` and returns the number of bytes
// written (at most max_double_text). The digits are the shortest that read
// back to the same double; the layout is "0.0" for zero, plain decimals with
// ".0" for whole numbers when the decimal exponent E of the first digit lies
// in -5..15, and "d.ddde+E" / "d.ddde-E" otherwise. A negative value, -0.0
// included, begins with "-"; a value that is not finite is written "null".
std::size_t write_double(char* out, double d) noexcept;

}  // namespace json
