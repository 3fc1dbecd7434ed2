// base::result: a value or the error, moved out without copies, and the void
// form that only fails.
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace base {
namespace {

enum class oops { first = 1, second };

result<std::unique_ptr<int>, oops> make(bool ok) {
  if (!ok) return unexpected(oops::second);
  return std::make_unique<int>(7);
}

TEST(result, holds_a_move_only_value_or_the_error) {
  auto good = make(true);
  ASSERT_TRUE(good);
  EXPECT_EQ(**good, 7);
  std::unique_ptr<int> taken = *std::move(good);
  EXPECT_EQ(*taken, 7);

  auto bad = make(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), oops::second);
}

TEST(result, an_error_converts_to_the_error_type_it_constructs) {
  // A string literal becomes the std::string error; the value side is untouched.
  result<int, std::string> r = unexpected("no");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no");
  std::string moved = std::move(r).error();
  EXPECT_EQ(moved, "no");
}

TEST(result, the_void_form_succeeds_by_default_and_fails_with_its_error) {
  result<void, oops> fine;
  EXPECT_TRUE(fine);
  result<void, oops> failed = unexpected(oops::first);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), oops::first);
}

}  // namespace
}  // namespace base
