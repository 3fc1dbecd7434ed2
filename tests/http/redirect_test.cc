/*
 * Checks the redirect rules as pure functions of status, count and method: which statuses are
 * candidates, when to stop following, and which method the next request uses.
 */
#include "http/redirect.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(redirect, candidates_are_300_to_398) {
  EXPECT_FALSE(http::is_redirect_candidate(299));
  EXPECT_TRUE(http::is_redirect_candidate(300));
  EXPECT_TRUE(http::is_redirect_candidate(398));
  // The upper bound is exclusive at 399, so not every 3xx status is a candidate.
  EXPECT_FALSE(http::is_redirect_candidate(399));
}

TEST(redirect, the_fifth_candidate_exceeds_the_limit) {
  EXPECT_FALSE(http::exceeds_redirect_limit(0));
  EXPECT_FALSE(http::exceeds_redirect_limit(3));
  // The argument counts earlier candidates: 0 is the first, so 4 is the fifth.
  EXPECT_TRUE(http::exceeds_redirect_limit(4));
}

TEST(redirect, status_and_method_decide_the_next_method) {
  struct row {
    std::uint16_t status;
    std::string_view method;
    std::optional<std::string> next;
  };
  // Being a candidate is not enough: 300 and 304 pass the range check yet give nullopt even for
  // GET, as 307 does for POST.
  const row rows[] = {
      {301, "POST", "GET"},        {302, "POST", "GET"},        {303, "POST", "GET"},
      {303, "PUT", "GET"},         {302, "HEAD", "HEAD"},       {301, "GET", "GET"},
      {307, "POST", std::nullopt}, {308, "POST", std::nullopt}, {307, "GET", "GET"},
      {308, "OPTIONS", "OPTIONS"}, {307, "TRACE", "TRACE"},     {307, "DELETE", std::nullopt},
      {300, "GET", std::nullopt},  {304, "GET", std::nullopt},  {305, "GET", std::nullopt},
      {306, "GET", std::nullopt},  {309, "GET", std::nullopt},  {398, "GET", std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.status) + " " + std::string(r.method));
    EXPECT_EQ(http::redirect_method(r.status, r.method), r.next);
  }
}

}  // namespace
}  // namespace http
