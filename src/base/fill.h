#pragma once

#include <charconv>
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

// What fill puts in a hole: a text, or an integer written in decimal. Bytes
// (char and its kin) and bools are neither: they would read as numbers.
template <typename T>
concept fill_text = std::is_convertible_v<const T&, std::string_view>;
template <typename T>
concept fill_integer =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char> &&
    !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
    !std::is_same_v<T, wchar_t>;
template <typename T>
concept fill_argument = fill_text<T> || fill_integer<T>;

namespace detail {

// One argument of fill as text. An integer is written into the piece itself,
// so a piece is never copied or moved.
class fill_piece {
 public:
  template <fill_text T>
  fill_piece(const T& text) : view_(text) {}  // NOLINT: made from each argument
  template <fill_integer T>
  fill_piece(T number) {  // NOLINT: made from each argument
    const auto written = std::to_chars(digits_, digits_ + sizeof digits_, number);
    view_ = std::string_view(digits_, std::size_t(written.ptr - digits_));
  }
  fill_piece(const fill_piece&) = delete;
  fill_piece& operator=(const fill_piece&) = delete;

  std::string_view view() const { return view_; }

 private:
  char digits_[24];  // any 64-bit integer with its sign
  std::string_view view_;
};

// `pattern` with its holes replaced, left to right, by `pieces`; the caller
// has checked there are as many pieces as holes.
inline std::string fill_holes(std::string_view pattern, const fill_piece* pieces) {
  std::size_t size = pattern.size();
  for (std::size_t i = 0, n = hole_count(pattern); i < n; ++i) size += pieces[i].view().size();
  std::string out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += (pieces++)->view();
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace detail

// One text of the system with the number of its "{}" holes, `Holes`: a row
// of a table, or a text of its own. It is made only at compile time, from a
// literal or a constexpr string_view, and one whose pattern has other holes
// than it says does not compile. fill() takes exactly `Holes` arguments
// (texts as they are, integers in decimal); a text without holes is used as
// it is, through view().
//
//   constexpr base::text<1> no_address{"No ip address for {}"};
//   no_address.fill(host);
template <std::size_t Holes = 0>
class text {
 public:
  template <typename S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval text(const S& pattern)  // NOLINT: made from the literal where it is written
      : pattern_(pattern) {
    if (hole_count(pattern_) != Holes) text_holes_differ_from_its_count();
  }

  static constexpr std::size_t holes = Holes;

  constexpr std::string_view view() const requires(Holes == 0) { return pattern_; }

  // The pattern with `args` in its holes, left to right.
  template <fill_argument... Args>
  requires(sizeof...(Args) == Holes) std::string fill(const Args&... args)
  const {
    const detail::fill_piece pieces[] = {args..., std::string_view{}};
    return detail::fill_holes(pattern_, pieces);
  }

 private:
  // Not constexpr: reaching it ends the constant evaluation, and the compiler
  // names this function in its message.
  static void text_holes_differ_from_its_count() {}

  std::string_view pattern_;
};

// Replaces each "{}" of `pattern`, left to right, with the next of `args`:
// texts as they are, integers in decimal. Texts keep their holes where they
// are written, so a grep for a text as it appears on the wire finds the line
// that makes it.
template <fill_argument... Args>
std::string fill(text<sizeof...(Args)> pattern, const Args&... args) {
  return pattern.fill(args...);
}

}  // namespace base
