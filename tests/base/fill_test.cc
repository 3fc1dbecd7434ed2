// base::fill: holes filled left to right, braces that are not a hole kept,
// integers written in decimal, and the hole count known at compile time;
// base::text and its tables: a text filled with as many arguments as it says
// it has holes, a row picked at run time from a table or a part of one.
#include "base/fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/text_table.h"

namespace base {
namespace {

TEST(fill, puts_each_argument_in_the_next_hole) {
  const std::string port = "443";
  EXPECT_EQ(base::fill("resolve dns name '{}'", base::fill("{}:{}", "service.test", port)),
            "resolve dns name 'service.test:443'");
  EXPECT_EQ(base::fill("{}{}", std::string_view("a"), std::string("b")), "ab");
  EXPECT_EQ(base::fill("no holes"), "no holes");
  EXPECT_EQ(base::fill("{} at line {} column {}", "unexpected end", "1", ""),
            "unexpected end at line 1 column ");
}

TEST(fill, keeps_braces_that_are_not_a_hole_and_does_not_refill) {
  EXPECT_EQ(base::fill("Os { code: {}, kind: {} }", "32", "BrokenPipe"),
            "Os { code: 32, kind: BrokenPipe }");
  EXPECT_EQ(base::fill("{{}}", "x"), "{x}");
  // An argument that holds "{}" is copied as it is, never filled again.
  EXPECT_EQ(base::fill("[{}] [{}]", "{}", "y"), "[{}] [y]");
  EXPECT_EQ(base::fill("{ }{"), "{ }{");
}

TEST(fill, counts_holes_at_compile_time) {
  static_assert(hole_count("") == 0);
  static_assert(hole_count("{ } }{") == 0);
  static_assert(hole_count("{}}") == 1);
  static_assert(hole_count("{{}}") == 1);
  static_assert(hole_count("HTTP {}: {}") == 2);
  constexpr std::string_view pattern = "{} (os error {})";
  EXPECT_EQ(base::fill(pattern, "Broken pipe", "32"), "Broken pipe (os error 32)");
}

TEST(fill, writes_integers_in_decimal) {
  EXPECT_EQ(base::fill("{} (os error {})", "Broken pipe", 32), "Broken pipe (os error 32)");
  EXPECT_EQ(base::fill("{} {} {}", 0, -104, std::numeric_limits<std::uint64_t>::max()),
            "0 -104 18446744073709551615");
  EXPECT_EQ(base::fill("[{}]", std::numeric_limits<std::int64_t>::min()), "[-9223372036854775808]");
  EXPECT_EQ(base::fill("more than {} header fields", std::size_t{100}),
            "more than 100 header fields");
}

enum class sample_text { plain, other_plain, with_value, other_value, count_ };

TEST(text_table, fills_the_row_picked_at_run_time_with_its_holes) {
  constexpr base::text<1> single{"value {} here"};
  static_assert(decltype(single)::holes == 1);
  EXPECT_EQ(single.fill(7), "value 7 here");
  EXPECT_EQ(single.fill("{}"), "value {} here");

  // A table of the fixed texts and one of the texts with a hole, each over
  // its part of the enum.
  constexpr base::text_table<sample_text, 0, sample_text::plain, sample_text::with_value> fixed{{
      {sample_text::plain, "plain"},
      {sample_text::other_plain, "{ not a hole }"},
  }};
  constexpr base::text_table<sample_text, 1, sample_text::with_value> holed{{
      {sample_text::with_value, "value {} here"},
      {sample_text::other_value, "{} first"},
  }};
  static_assert(fixed.text(sample_text::other_plain) == "{ not a hole }");
  struct row {
    sample_text which;
    std::string_view text;
  };
  const row rows[] = {{sample_text::plain, "plain"},
                      {sample_text::other_plain, "{ not a hole }"},
                      {sample_text::with_value, "value 7 here"},
                      {sample_text::other_value, "7 first"}};
  for (const row& r : rows) {
    EXPECT_EQ(fixed.has(r.which) ? std::string(fixed.text(r.which)) : holed.fill(r.which, 7),
              r.text);
  }
  // A value outside a table's part has no text there.
  EXPECT_EQ(fixed.text(sample_text::with_value), "");
  EXPECT_EQ(holed.fill(sample_text::plain, 7), "");
}

TEST(keyed_table, holds_rows_of_several_texts) {
  struct named_row {
    sample_text which;
    base::text<> name;
    base::text<1> text;
  };
  constexpr base::keyed_table<named_row> named{{
      {sample_text::plain, "Plain", "plain {}"},
      {sample_text::other_plain, "OtherPlain", "other plain {}"},
      {sample_text::with_value, "WithValue", "with value {}"},
      {sample_text::other_value, "OtherValue", "other value {}"},
  }};
  static_assert(named[sample_text::with_value].name.view() == "WithValue");
  EXPECT_EQ(named[sample_text::other_value].text.fill(3), "other value 3");
}

}  // namespace
}  // namespace base
