// base::fill: holes filled left to right, braces that are not a hole kept,
// and the hole count known at compile time.
#include "base/fill.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace base
