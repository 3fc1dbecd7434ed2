#pragma once

// ASCII character classes and case folding for the protocol texts the
// program reads (JSON, URLs, HTTP heads). They take an int so that a byte (a
// char, negative above 0x7F) and a code point are both classified correctly:
// nothing outside ASCII is a digit or a letter. Nothing here looks at the C
// locale.

#include <cstddef>
#include <string_view>

namespace base {

constexpr bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool is_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An ASCII capital as its small letter; any other byte as it is.
constexpr char to_lower(int c) noexcept {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_value(int c) noexcept {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `a` and `b` are equal ignoring ASCII case.
constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// `s` without the spaces, tabs, CRs and LFs at either end.
constexpr std::string_view trim(std::string_view s) noexcept {
  constexpr auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace base
