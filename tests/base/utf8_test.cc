#include "base/utf8.h"

#include <gtest/gtest.h>

TEST(utf8, validity) {
  struct row {
    std::string_view bytes;
    bool valid;
  };
  const row rows[] = {
      {"", true},
      {"plain ascii text longer than eight", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"abcdefgh\xFF", false},
      {"\xE2\x82", false},  // cut short
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(r.bytes)));
    EXPECT_EQ(base::is_valid_utf8(std::string(r.bytes)), r.valid);
  }
}

TEST(utf8, lossy_decoding_replaces_each_maximal_invalid_subpart) {
  EXPECT_EQ(base::decode_lossy("a\xFF"
                               "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(base::decode_lossy("\xE2\x82"
                               "x"),
            "\xEF\xBF\xBD"
            "x");
  EXPECT_EQ(base::decode_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
  EXPECT_EQ(base::decode_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(base::decode_lossy("\xC3\xA9"), "\xC3\xA9");
}

TEST(utf8, blank_means_unicode_white_space_only) {
  for (std::string_view blank :
       {"", " \t", "\f", "\v\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80\xE2\x80\x8A",
        "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    EXPECT_TRUE(base::is_unicode_blank(blank)) << testing::PrintToString(std::string(blank));
  }
  for (std::string_view not_blank : {"x", " {}", "\xE2\x80\x8B" /* zero width space */,
                                     "\xEF\xBB\xBF" /* BOM */, "\xE2\x80\x8C"}) {
    EXPECT_FALSE(base::is_unicode_blank(not_blank))
        << testing::PrintToString(std::string(not_blank));
  }
}
