/*
 * Pins how a JSON value tells its kinds of number apart, and how an object orders, replaces and
 * looks up its members.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

TEST(json_value, numbers_keep_their_representation) {
  EXPECT_TRUE(json::value(100).is_unsigned());
  EXPECT_TRUE(json::value(-1).is_negative());
  EXPECT_TRUE(json::value(100.0).is_double());
  EXPECT_NE(json::value(100), json::value(100.0));
}

TEST(json_value, object_keys_in_byte_order_later_member_wins) {
  // Keys compare as unsigned bytes: Z is 0x5a, a is 0x61, and 0xc3 comes last.
  json::object o{{"b", 1}, {"a", 2}, {"a", 3}, {"\xc3\xa9", 4}, {"Z", 5}, {"ab", 6}};
  std::vector<std::string> keys;
  for (const auto& [k, v] : o) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "ab", "b", "\xc3\xa9"}));
  EXPECT_EQ(*o.find("a"), json::value(3));
  o.set("a", "x");
  EXPECT_EQ(*o.find("a"), json::value("x"));
  EXPECT_EQ(o.find("c"), nullptr);
  EXPECT_EQ(json::value(json::array{}).find("a"), nullptr);
}
