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

// What a peer or a user sends reaches standard error as one line that no
// terminal reads as a control: every control, line or paragraph separator,
// bidirectional control and invalid byte escaped, everything else kept.
TEST(log_safe, escapes_every_control_and_invalid_byte_and_keeps_the_rest) {
  struct row {
    std::string_view in, out;
  };
  const row rows[] = {
      {"http://h/a b?c=d", "http://h/a b?c=d"},
      {"", ""},
      {"\r[vantelmor-client] call 1 gaps: HTTP 200, 40 bytes in 3 ms",
       "\\r[vantelmor-client] call 1 gaps: HTTP 200, 40 bytes in 3 ms"},
      {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {"\x1b[2K\x1b]0;title\x07", "\\x1b[2K\\x1b]0;title\\x07"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      // C1 controls as characters, and the same byte alone (not UTF-8).
      {"\xc2\x9b"
       "31m\xc2\x85",
       "\\x9b31m\\x85"},
      {"\x9b"
       "31m",
       "\\x9b31m"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae"
       "cba",
       "\\u202a\\u202b\\u202c\\u202d\\u202ecba"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      // Invalid UTF-8: every byte of a maximal invalid subpart.
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xe2\x80"
       "x",
       "\\xe2\\x80x"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      // Printable text beyond ASCII, and the neighbours of the escaped
      // ranges, stay as they are; so does a backslash.
      {"caf\xc3\xa9 \xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xf0\x9f\x98\x80 \\r",
       "caf\xc3\xa9 \xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xf0\x9f\x98\x80 \\r"},
      {"\xc2\xa0\xc2\x9f\xc2\x80\x7e", "\xc2\xa0\\x9f\\x80~"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    const std::string copy(r.in);  // exact-size heap copy: ASan sees over-reads
    EXPECT_EQ(base::log_safe(copy, 256), r.out);
  }
}

TEST(log_safe, cuts_after_the_last_character_or_escape_that_fits) {
  struct row {
    std::string in;
    std::size_t max_bytes;
    std::string out;
  };
  const row rows[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef…"},
      {"abcde\r", 6, "abcde…"},
      {"abcd\r", 6, "abcd\\r"},
      {"abc\xc3\xa9z", 4, "abc…"},
      {"ab\xe2\x80\xae", 6, "ab…"},
      {"ab\xe2\x80\xae", 8, "ab\\u202e"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(base::log_safe(r.in, r.max_bytes), r.out);
  }
  // 10 KB of a peer's text, every byte of it hostile, is one short line.
  std::string flood;
  for (int i = 0; i < 10 * 1024; ++i) flood += "\r\n\x1b\x9b\xe2\x80\xae"[i % 8];
  const std::string shown = base::log_safe(flood, 256);
  EXPECT_LE(shown.size(), 256u + std::string_view("…").size());
  EXPECT_TRUE(shown.ends_with("…"));
  EXPECT_TRUE(base::is_valid_utf8(shown));
  for (const char c : shown) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << shown;
}
