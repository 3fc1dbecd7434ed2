#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

// How many "{}" holes `pattern` has, counted left to right without overlap.
constexpr std::size_t hole_count(std::string_view pattern) {
  std::size_t holes = 0;
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '{' && pattern[i + 1] == '}') {
      ++holes;
      ++i;
    }
  }
  return holes;
}

// A text with one "{}" hole for each of `Args`. It is made only at compile
// time, from a literal or a constexpr string_view: a pattern whose holes do not
// match its arguments does not compile.
template <typename... Args>
class fill_pattern {
 public:
  template <typename S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval fill_pattern(const S& text)  // NOLINT: made from the literal where it is written
      : text_(text) {
    if (hole_count(text_) != sizeof...(Args)) {
      holes_and_arguments_differ();
    }
  }

  constexpr std::string_view text() const { return text_; }

 private:
  // Not constexpr: reaching it ends the constant evaluation, and the compiler
  // names this function in its message.
  static void holes_and_arguments_differ() {}

  std::string_view text_;
};

// Replaces each "{}" of `pattern`, left to right, with the next of `args`.
// Texts keep their holes where they are written, so a grep for a text as it
// appears on the wire finds the line that makes it.
template <typename... Args>
requires(std::is_convertible_v<const Args&, std::string_view>&&...) std::string
    fill(fill_pattern<std::type_identity_t<Args>...> pattern, const Args&... args) {
  const std::string_view parts[] = {std::string_view(args)..., std::string_view{}};
  const std::string_view text = pattern.text();
  std::string out;
  std::size_t size = text.size();
  for (const std::string_view p : parts) size += p.size();
  out.reserve(size);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
      out += parts[next++];
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace base
