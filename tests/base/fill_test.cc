// base::fill: holes filled left to right, braces that are not a hole kept,
// integers written in decimal, and the hole count known at compile time;
// base::text_table: a row picked at run time filled as its row says.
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

enum class sample_text { plain, with_value, count_ };

TEST(text_table, fills_the_row_picked_at_run_time_as_the_row_says) {
  constexpr base::text_table<sample_text, 1> texts{{
      {sample_text::plain, "no value here", base::holes::none},
      {sample_text::with_value, "value {} here"},
  }};
  struct row {
    sample_text which;
    std::string_view text;
  };
  const row rows[] = {{sample_text::plain, "no value here"},
                      {sample_text::with_value, "value 7 here"}};
  for (const row& r : rows) EXPECT_EQ(texts.fill(r.which, 7), r.text);
  EXPECT_EQ(texts.fill(sample_text::with_value, "{}"), "value {} here");

  constexpr base::text_table<sample_text> fixed{{
      {sample_text::plain, "plain"},
      {sample_text::with_value, "{ not a hole }"},
  }};
  static_assert(fixed.text(sample_text::with_value) == "{ not a hole }");
  EXPECT_EQ(fixed.fill(sample_text::plain), "plain");
}

}  // namespace
}  // namespace base
