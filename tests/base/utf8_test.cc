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

// Well-formed byte sequences as the Unicode Standard's table 3-7 lists them,
// one sequence at a time: the reference the fast check is held to.
bool is_well_formed(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned c = p[i];
    std::size_t need = 1;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      need = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 3;
      lo = c == 0xE0 ? 0xA0 : 0x80;
      hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 4;
      lo = c == 0xF0 ? 0x90 : 0x80;
      hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (i + need > s.size()) return false;
    for (std::size_t k = 1; k < need; ++k) {
      const unsigned b = p[i + k];
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    i += need;
  }
  return true;
}

// The check reads sixteen bytes at a time, each byte beside the three before
// it: every pair of bytes, and every lead with every second byte and a few
// third and fourth ones, at each place around a block's end.
TEST(utf8, every_short_sequence_at_every_place_in_a_block) {
  const unsigned char ends[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5};
  for (std::size_t before : {0, 12, 13, 14, 15, 16, 30}) {
    std::string s(before, 'x');
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned b = 0; b < 256; ++b) {
        s.resize(before);
        s += static_cast<char>(a);
        s += static_cast<char>(b);
        ASSERT_EQ(base::is_valid_utf8(s), is_well_formed(s)) << before << " " << a << " " << b;
        if (a < 0xE0) continue;
        for (const unsigned char c : ends) {
          s.resize(before + 2);
          s += static_cast<char>(c);
          ASSERT_EQ(base::is_valid_utf8(s), is_well_formed(s))
              << before << " " << a << " " << b << " " << unsigned(c);
          if (a < 0xF0) continue;
          for (const unsigned char d : ends) {
            s.resize(before + 3);
            s += static_cast<char>(d);
            ASSERT_EQ(base::is_valid_utf8(s), is_well_formed(s))
                << before << " " << a << " " << b << " " << unsigned(c) << " " << unsigned(d);
          }
        }
      }
    }
  }
}
