// The queued cancellations: an id is named while a cancellation of it is
// still to be taken, ids compare as their compact texts, and the table holds
// through growth and release.
#include "server/cancel_set.h"

#include <gtest/gtest.h>

#include <string>

namespace server {
namespace {

TEST(cancel_set, an_id_is_named_until_its_last_cancellation_is_taken) {
  struct row {
    const char* what;
    std::vector<std::string> added;  // at lines 0, 1, ...
    std::size_t taken;               // lines taken from the front
    std::string id;
    bool named;
  };
  const row rows[] = {
      {"none", {}, 0, "5", false},
      {"queued", {"5"}, 0, "5", true},
      {"taken", {"5"}, 1, "5", false},
      {"a string is not a number", {"\"5\""}, 0, "5", false},
      {"another id", {"6"}, 0, "5", false},
      {"a later one still to come", {"5", "6", "5"}, 1, "5", true},
      {"all taken", {"5", "6", "5"}, 3, "5", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    cancel_set set;
    for (std::size_t i = 0; i < r.added.size(); ++i) set.add(r.added[i], i);
    for (std::size_t i = 0; i < r.taken; ++i) set.take(i);
    EXPECT_EQ(set.named(r.id), r.named);
    EXPECT_EQ(set.empty(), r.taken == r.added.size());
  }
}

TEST(cancel_set, many_ids_grow_the_table_and_taking_them_all_releases_it) {
  cancel_set set;
  constexpr std::uint64_t count = 5000;
  for (std::uint64_t i = 0; i < count; ++i) set.add(std::to_string(i), i);
  EXPECT_GE(set.bytes(), count * cancel_set::record_bytes);
  for (std::uint64_t i = 0; i < count; i += 997) EXPECT_TRUE(set.named(std::to_string(i)));
  EXPECT_FALSE(set.named(std::to_string(count)));
  set.take(7);  // not the front: nothing happens
  EXPECT_TRUE(set.named("0"));
  for (std::uint64_t i = 0; i < count; ++i) set.take(i);
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.bytes(), 0u);
  EXPECT_FALSE(set.named("4999"));
}

}  // namespace
}  // namespace server
