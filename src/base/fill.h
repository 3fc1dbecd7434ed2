#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

// Replaces each "{}" of `pattern`, left to right, with the next of `args`.
// Texts keep their holes where they are written, so a grep for a text as it
// appears on the wire finds the line that makes it.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto arg = args.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      out += *arg++;
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace base
