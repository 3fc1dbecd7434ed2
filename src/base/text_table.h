#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/fill.h"

namespace base {

// Whether a row of a text_table has the table's holes or none.
enum class holes { all, none };

// One row of a text_table: the value it belongs to and its text, with the
// table's "{}" holes, or with none when it says holes::none.
template <typename Enum>
struct text_row {
  Enum which;
  std::string_view pattern;
  holes has = holes::all;
};

// The texts of an enum: one row per value of `Enum` (whose last value is
// count_), each naming its value, in the enum's order, each with `Holes`
// "{}" holes or, if it says holes::none, with none. All of that is checked
// when the table is made, at compile time: a row missing, out of order or
// with other holes than it says does not compile. fill() takes as many
// arguments as the table has holes, so a row picked at run time is filled
// as it was checked; a row without holes leaves them unused.
//
//   constexpr base::text_table<failure_kind> kind_texts{{
//       {failure_kind::bad_url, "Bad URL"},
//       {failure_kind::bad_scheme, "Unknown Scheme"},
//   }};
template <typename Enum, std::size_t Holes = 0>
class text_table {
 public:
  static constexpr std::size_t size = std::size_t(Enum::count_);

  template <std::size_t N>
  consteval text_table(const text_row<Enum> (&rows)[N]) {  // NOLINT: made from its rows
    if (N != size) one_row_per_value_needed();
    for (std::size_t i = 0; i < N; ++i) {
      if (rows[i].which != Enum(i)) row_out_of_enum_order();
      const std::size_t said = rows[i].has == holes::none ? 0 : Holes;
      if (hole_count(rows[i].pattern) != said) row_holes_differ_from_what_it_says();
      rows_[i] = rows[i];
    }
  }

  // The text of `which`; only a table without holes has texts to hand out.
  constexpr std::string_view text(Enum which) const requires(Holes == 0) {
    return rows_[std::size_t(which)].pattern;
  }

  // The text of `which` with `args` in its holes, left to right.
  template <fill_argument... Args>
  requires(sizeof...(Args) == Holes) std::string fill(Enum which, const Args&... args)
  const {
    const text_row<Enum>& row = rows_[std::size_t(which)];
    if (row.has == holes::none) return std::string(row.pattern);
    const detail::fill_piece pieces[] = {args..., std::string_view{}};
    return detail::fill_holes(row.pattern, pieces);
  }

 private:
  // Not constexpr: reaching one ends the constant evaluation, and the
  // compiler names it in its message.
  static void one_row_per_value_needed() {}
  static void row_out_of_enum_order() {}
  static void row_holes_differ_from_what_it_says() {}

  std::array<text_row<Enum>, size> rows_{};
};

}  // namespace base
