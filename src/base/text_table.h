#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/fill.h"

namespace base {

// One row of a text_table: the value it belongs to and its text.
template <typename Enum, std::size_t Holes = 0>
struct text_row {
  Enum which;
  text<Holes> pattern;
};

// Rows keyed by the values of an enum (whose last value is count_), each
// naming its value in `which`: one row per value, in the enum's order,
// checked when the table is made, at compile time; a row missing or out of
// order does not compile. For rows of more than one text, such as an
// error's name and its text.
//
//   struct error_row {
//     url_error which;
//     base::text<> name;
//     base::text<> text;
//   };
//   constexpr base::keyed_table<error_row> errors{{
//       {url_error::empty_host, "EmptyHost", "empty host"},
//       ...
//   }};
//   errors[url_error::empty_host].name.view();
template <typename Row, typename Enum = decltype(Row::which), Enum First = Enum(0),
          Enum Last = Enum::count_>
class keyed_table {
 public:
  static constexpr std::size_t size = std::size_t(Last) - std::size_t(First);

  template <std::size_t N>
  consteval keyed_table(const Row (&rows)[N])  // NOLINT: made from its rows
      : rows_(std::to_array(rows)) {
    static_assert(N == size, "a keyed table has one row per value of its enum");
    for (std::size_t i = 0; i < N; ++i) {
      if (rows[i].which != Enum(std::size_t(First) + i)) row_out_of_enum_order();
    }
  }

  // The row of `which`, a value in [First, Last).
  constexpr const Row& operator[](Enum which) const {
    return rows_[std::size_t(which) - std::size_t(First)];
  }
  // True for a value the table has a row for.
  static constexpr bool has(Enum which) {
    return std::size_t(which) >= std::size_t(First) && std::size_t(which) < std::size_t(Last);
  }

 private:
  // Not constexpr: reaching it ends the constant evaluation, and the
  // compiler names it in its message.
  static void row_out_of_enum_order() {}

  std::array<Row, size> rows_;
};

// The texts of the values [First, Last) of an enum, all with `Holes` holes:
// one row per value in the enum's order, checked at compile time. A row
// picked at run time is filled with as many arguments as its text has holes,
// checked at compile time too; values whose texts have other holes go in
// another table, or in texts of their own.
//
//   constexpr base::text_table<failure_kind> kind_texts{{
//       {failure_kind::bad_url, "Bad URL"},
//       {failure_kind::bad_scheme, "Unknown Scheme"},
//   }};
template <typename Enum, std::size_t Holes = 0, Enum First = Enum(0), Enum Last = Enum::count_>
class text_table {
 public:
  template <std::size_t N>
  consteval text_table(const text_row<Enum, Holes> (&rows)[N])  // NOLINT: made from its rows
      : rows_(rows) {}

  // The text of `which`; empty for a value outside [First, Last).
  constexpr std::string_view text(Enum which) const requires(Holes == 0) {
    return has(which) ? rows_[which].pattern.view() : std::string_view();
  }

  // The text of `which` with `args` in its holes, left to right.
  template <fill_argument... Args>
  requires(sizeof...(Args) == Holes) std::string fill(Enum which, const Args&... args)
  const { return has(which) ? rows_[which].pattern.fill(args...) : std::string(); }

  static constexpr bool has(Enum which) { return row_table::has(which); }

 private:
  using row_table = keyed_table<text_row<Enum, Holes>, Enum, First, Last>;
  row_table rows_;
};

}  // namespace base
