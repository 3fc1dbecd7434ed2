/*
 * Holds the JSON writer to exact bytes, in compact and pretty form. Texts spelled out by hand pin
 * to_compact_text and to_pretty_text, which then serve as the yardstick for the size functions and
 * for output cut into blocks. For long strings, escaped_bytes builds the expected text a byte at a
 * time, apart from the writer's own scan. Output in blocks goes to a sink, whose put can refuse a
 * block and so make the whole write fail.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using json::to_compact_text;
using json::to_pretty_text;

TEST(json_writer, floats_in_number_form) {
  struct row {
    double value;
    std::string_view text;
  };
  // Among these rows, non-zero values keep plain digits from 1e-5 to below 1e16 and take an
  // exponent outside that: 0.00001 stays plain, 0.000001 becomes 1e-6. Some literals have no exact
  // double, so 9007199254740993.0 is already 9007199254740992 before it is written. JSON has no
  // infinity or NaN, hence null.
  const row rows[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {12.34, "12.34"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {9007199254740993.0, "9007199254740992.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {-9223372036854775809.0, "-9.223372036854776e+18"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {123e100, "1.23e+102"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(to_compact_text(json::value(r.value)), r.text);
    EXPECT_EQ(to_pretty_text(json::value(r.value)), r.text);
  }
}

TEST(json_writer, integers_and_literals) {
  EXPECT_EQ(to_compact_text(json::value(0)), "0");
  EXPECT_EQ(to_compact_text(json::value(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(to_compact_text(json::value(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(to_compact_text(json::value(-42)), "-42");
  EXPECT_EQ(to_compact_text(json::value(true)), "true");
  EXPECT_EQ(to_compact_text(json::value(false)), "false");
  EXPECT_EQ(to_compact_text(json::value()), "null");
}

TEST(json_writer, string_escapes) {
  EXPECT_EQ(to_compact_text(json::value("\x1f\t/\xc3\xa9")), "\"\\u001f\\t/\xc3\xa9\"");
  // 0x7f goes out as it is: JSON requires escapes only below 0x20 and for the quote and the
  // backslash.
  EXPECT_EQ(to_compact_text(json::value("\"\\\x7f")), "\"\\\"\\\\\x7f\"");
  // Built in a loop because the first byte is 0, where a string made from a literal would end.
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  EXPECT_EQ(to_compact_text(json::value(controls)),
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
            "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
            "\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\"");
  EXPECT_EQ(to_compact_text(json::value("\xf0\x9f\x98\x80 \xe2\x80\xa8")),
            "\"\xf0\x9f\x98\x80 \xe2\x80\xa8\"");
  // Keys are escaped the same way.
  EXPECT_EQ(to_compact_text(json::object{{"a\"\n", 1}}), R"({"a\"\n":1})");

  std::string line = "prefix ";
  json::append_json_string(line, "say \"hi\"\n");
  EXPECT_EQ(line, R"(prefix "say \"hi\"\n")");
}

// Each byte as a string literal holds it, written the plain way: a byte at
// a time.
std::string escaped_bytes(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    // Where char is signed, 0xc3 is negative and so less than 0x20; the unsigned copy keeps UTF-8
    // bytes out of the hex branch.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      out += '\\';
      // The index is the distance from backspace, 8: newline, 10, gives 2 and so n. The ? at 3
      // stands for 11, which has no short escape and falls to the next branch.
      out += "btn?fr"[c - '\b'];
    } else if (b < 0x20) {
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

TEST(json_writer, escapes_at_every_place_of_a_long_string) {
  // Escapes before, inside and across the sixteen-byte steps of the scan,
  // alone and in a row, and the same string as a text literal carries it
  // (escaped twice), written both ways in small blocks.
  const std::string specials[] = {"\x01", "\n", "\"", "\\", "\x1f", "\"\\\n\x02\t\r\b\f"};
  for (const std::string& special : specials) {
    // Moving the first special from offset 0 to 40 puts it at every position of a sixteen-byte
    // step. The remainder by 23 varies the gap to the second one: 30 gives 7.
    for (std::size_t before = 0; before <= 40; ++before) {
      const std::string s =
          std::string(before, 'x') + special + std::string(before % 23, 'y') + special + "\xc3\xa9";
      SCOPED_TRACE(escaped_bytes(s));
      const std::string literal = "\"" + escaped_bytes(s) + "\"";
      EXPECT_EQ(to_compact_text(json::value(s)), literal);
      EXPECT_EQ(to_compact_text(json::object{{s, s}}), "{" + literal + ":" + literal + "}");
      // The literal's own quotes and backslashes are escaped again: a newline is \n in the literal
      // and \\n here.
      const std::string twice = "\"" + escaped_bytes(literal) + "\"";
      // Every text here is longer than 7 bytes and far shorter than 64 KiB, so both sides of the
      // block size are tried.
      for (const std::size_t block : {std::size_t{7}, std::size_t{64 * 1024}}) {
        json::string_sink sink;
        json::text_writer out(sink, block);
        out.text_literal(json::value(s), json::text_form::compact);
        ASSERT_TRUE(out.finish());
        EXPECT_EQ(sink.text, twice);
      }
    }
  }
}

TEST(json_writer, compact_text_has_no_white_space_and_keys_in_byte_order) {
  const json::value v = json::object{
      {"b", json::array{1, 2.5, "x", json::array{}, json::object{}}},
      {"\xc3\xa9", nullptr},
      {"Z", true},
      {"a", json::object{{"y", -1}, {"x", false}}},
  };
  EXPECT_EQ(
      to_compact_text(v),
      "{\"Z\":true,\"a\":{\"x\":false,\"y\":-1},\"b\":[1,2.5,\"x\",[],{}],\"\xc3\xa9\":null}");
}

TEST(json_writer, pretty_text_layout) {
  const json::value v = json::object{{"b", json::array{1, 2}}, {"a", json::object{}}};
  EXPECT_EQ(to_pretty_text(v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2\n"
            "  ]\n"
            "}");
  EXPECT_EQ(to_pretty_text(json::object{}), "{}");
  EXPECT_EQ(to_pretty_text(json::array{}), "[]");
  EXPECT_EQ(to_pretty_text(json::value("a\nb")), "\"a\\nb\"");
  // Empty containers stay on one line at any depth; others put each element on its own line.
  EXPECT_EQ(to_pretty_text(json::array{json::array{json::object{{"k", "v"}}}, json::array{}}),
            "[\n"
            "  [\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  []\n"
            "]");
}

TEST(json_writer, pretty_indent_keeps_growing_past_a_hundred_levels) {
  json::value v = 1;
  for (int i = 0; i < 300; ++i) v = json::array{std::move(v)};
  std::string expected;
  // Bracket i is indented by 2 * i spaces, 0 to 598, and the 1 by 600. On the way out the line
  // break comes first, so the text ends without one.
  for (int i = 0; i < 300; ++i) expected += std::string(2 * i, ' ') + "[\n";
  expected += std::string(600, ' ') + "1";
  for (int i = 299; i >= 0; --i) expected += "\n" + std::string(2 * i, ' ') + "]";
  EXPECT_EQ(to_pretty_text(v), expected);
}

// The size functions let a caller choose a text form before writing it, so
// each must give exactly the length of what the writers make.
TEST(json_writer, sizes_equal_the_lengths_of_the_texts) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  // Long enough for the scanning path, with specials at both ends and inside.
  const std::string long_text = "\"" + std::string(40, 'x') + "\\\x01\xc3\xa9" + controls + "\n";
  json::value deep = json::object{{"k\t", json::array{1.5, "\"q\""}}};
  for (int i = 0; i < 40; ++i) deep = json::array{std::move(deep), json::object{}};

  const json::value values[] = {
      nullptr,
      true,
      false,
      0,
      7,
      UINT64_MAX,
      -1,
      INT64_MIN,
      0.0,
      -0.0,
      0.1,
      1e16,
      -1.7976931348623157e308,
      5e-324,
      std::numeric_limits<double>::infinity(),
      "",
      "plain",
      "\"\\/\b\f\n\r\t",
      controls,
      "\xf0\x9f\x98\x80 \xe2\x80\xa8 \xc3\xa9",
      long_text,
      json::array{},
      json::object{},
      json::array{json::array{}, json::object{}},
      json::object{{"", ""}, {"a\"b", json::array{1, -2, 3.25, nullptr}}, {long_text, controls}},
      std::move(deep),
  };
  for (const json::value& v : values) {
    const std::string compact = to_compact_text(v);
    const std::string pretty = to_pretty_text(v);
    SCOPED_TRACE(compact);
    EXPECT_EQ(json::compact_text_size(v), compact.size());
    EXPECT_EQ(json::pretty_text_size(v), pretty.size());
    // The quoted form is the whole text written once more as a JSON string. An empty string is 2
    // bytes in compact form, just its quotes, and 6 bytes quoted, as each quote gains a backslash
    // and a new pair goes around them.
    std::string quoted;
    json::append_json_string(quoted, compact);
    EXPECT_EQ(json::measure_texts(v).compact_string, quoted.size());
    EXPECT_EQ(json::json_string_size(compact), quoted.size());
    // Appending adds to the end, so without this the compact form would be counted with the pretty
    // one.
    quoted.clear();
    json::append_json_string(quoted, pretty);
    EXPECT_EQ(json::measure_texts(v).pretty_string, quoted.size());
    EXPECT_EQ(json::json_string_size(pretty), quoted.size());
    const json::text_sizes sizes = json::measure_texts(v);
    EXPECT_EQ(sizes.compact, compact.size());
    EXPECT_EQ(sizes.pretty_string, quoted.size());
  }
}

namespace {

// Keeps the blocks it is given; refuses the block after `accept` of them.
struct recording_sink final : json::text_sink {
  std::vector<std::string> blocks;
  std::size_t accept = SIZE_MAX;
  bool put(std::string_view block) override {
    // Checked before storing, so a refused block is not kept and the count stays at accept.
    if (blocks.size() == accept) return false;
    blocks.emplace_back(block);
    return true;
  }
};

}  // namespace

// A reply line goes out in blocks as it is written: the blocks join up to the
// compact text and the tail, none is empty, and only a string run longer than
// a block is handed over as one larger piece.
TEST(json_writer, compact_text_in_blocks_joins_up_to_the_whole_text) {
  json::array many;
  for (int i = 0; i < 200; ++i)
    many.emplace_back(json::object{{"n", i}, {"s", "a\"b\n"}, {"f", 0.1 * i}});
  // Longer than the first two block sizes below and shorter than the last.
  const std::string run(1000, 'r');
  const json::value values[] = {
      nullptr, json::array{}, "", json::value(std::move(many)),
      json::object{{"long", run}, {"nested", json::array{json::array{json::array{1}}}}}};
  for (const json::value& v : values) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{16}, std::size_t{64 * 1024}}) {
      recording_sink sink;
      ASSERT_TRUE(json::write_compact_text(v, "\n", sink, block));
      std::string joined;
      for (const std::string& b : sink.blocks) {
        EXPECT_FALSE(b.empty());
        // A block may pass its size by up to 64 bytes, so 80 at a block size of 16. The long run
        // is let through only as exactly itself, without its quotes or neighbours.
        EXPECT_TRUE(b.size() <= block + 64 || b == run) << b.size();
        joined += b;
      }
      EXPECT_EQ(joined, to_compact_text(v) + "\n");
    }
  }
}

TEST(json_writer, compact_text_in_blocks_stops_when_the_sink_refuses) {
  json::array many(1000, json::value("0123456789"));
  recording_sink sink;
  // The text with its tail is 13002 bytes: 12 for each string, 999 commas, two brackets and the
  // line break. Blocks of about 100 therefore need far more than two puts; the third is refused,
  // and the write must report that.
  sink.accept = 2;
  EXPECT_FALSE(json::write_compact_text(json::value(std::move(many)), "\n", sink, 100));
  EXPECT_EQ(sink.blocks.size(), 2u);
}
