/*
 * Checks the JSON reader from text to value and back: exact error messages with line and column,
 * number kinds, rounding to the nearest double, nesting depth and string unescaping. Most inputs
 * go through the local helper that parses a copy of the text; expected results are given as
 * compact text, so the writer takes part in many checks and a fault there can show up here. Number
 * tests take strtod as the reference, and random tests use fixed seeds, so a failing input comes
 * again on the next run. Input lengths are varied on purpose, because the reader handles long
 * strings and runs of integers in blocks.
 */
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "json/json_writer.h"

namespace {

// Reads from an exact-size heap copy, so that AddressSanitizer sees any read
// past the end of the text.
base::result<json::value, json::reader_error> parse(std::string_view text) {
  // The copy is destroyed on return, so tests that read strings from the result also rely on the
  // value not pointing into the text it was parsed from.
  const std::string copy(text);
  return json::parse_json(copy);
}

// A failed parse comes back as "error: " and the error's text instead of ending the test, so one
// string comparison covers both good and bad input. The block tests for integers further down
// build their expected errors with the same prefix.
std::string round_trip(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return "error: " + parsed.error().text();
  return json::to_compact_text(*parsed);
}

}  // namespace

// Columns count bytes from 1 and name the byte at fault: in `[1,]` the bracket at 4. When the text
// ends too early the column is that of the last byte read, so an empty text gives column 0 and
// `[1,` gives 3.
TEST(json_reader, error_text_names_the_first_bad_byte) {
  struct row {
    std::string_view input, text;
  };
  const row rows[] = {
      // The examples every host sees.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      // Arrays.
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 ", "EOF while parsing a list at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      // Objects.
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a":1 "b")", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1])", "expected `,` or `}` at line 1 column 7"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2})", "key must be a string at line 1 column 8"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      // Values and literals.
      {"]", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"NULL", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"falsy", "expected ident at line 1 column 5"},
      {"nulL", "expected ident at line 1 column 4"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xc2\xa0"
       "1",
       "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"nullx", "trailing characters at line 1 column 5"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"1.5.3", "trailing characters at line 1 column 4"},
      // Numbers.
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"00", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1.7976931348623159e308]", "number out of range at line 1 column 23"},
      {"1e2147483647", "number out of range at line 1 column 12"},
      {"1e2147483648", "number out of range at line 1 column 12"},
      {"123.456e99999999999999", "number out of range at line 1 column 18"},
      {"0.001E+21474836470", "number out of range at line 1 column 18"},
      // Strings and escapes.
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\U0041\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"\"\\u1\"xyz", "invalid escape at line 1 column 7"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {std::string_view("\"\0\"", 3),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\\ude00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud83d\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud83d\\ud83d\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud83d\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud83dx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud83d\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud83d", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud83d\\", "EOF while parsing a string at line 1 column 8"},
      {"\"\\ud83d\\ude0", "EOF while parsing a string at line 1 column 12"},
      {"\"\\ud83d\\uzzzz\"", "invalid escape at line 1 column 13"},
      // Lines: the column restarts after each line feed, and an error at the
      // end of a text ending in a line feed is on the next line, column 0.
      {"[\n", "EOF while parsing a list at line 2 column 0"},
      {"[1,\n2,\nx]", "expected value at line 3 column 1"},
      {"{\"a\":1}\n}", "trailing characters at line 2 column 1"},
      {"\n\n  tx", "expected ident at line 3 column 4"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    auto parsed = parse(r.input);
    // An input that parses by mistake ends the whole test here, since the next line may ask for an
    // error only when there is one; the rows after it are then not run.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), r.text);
  }
}

// The text of a message is checked apart from parsing, then an error built by hand shows how line
// and column are joined to it.
TEST(json_reader, every_message_has_its_text) {
  EXPECT_EQ(json::message_text(json::reader_message::eof_in_list), "EOF while parsing a list");
  EXPECT_EQ(json::message_text(json::reader_message::recursion_limit_exceeded),
            "recursion limit exceeded");
  // The fields are given in the order message, line, column. Column 0 must be printed as it is,
  // because it is a real position for an error right after a line feed.
  const json::reader_error e{json::reader_message::expected_value, 12, 0};
  EXPECT_EQ(e.text(), "expected value at line 12 column 0");
}

// Each input is parsed and written again, so a row fixes both how the reader takes the text and
// which form the writer picks for it.
TEST(json_reader, values_read_back_in_compact_text) {
  struct row {
    std::string_view input, compact;
  };
  // Integers that fit 64 bits stay integers; a fraction, an exponent or a larger size makes a
  // double, which shows as `100.0` against `100`. A zero before a huge exponent stays zero rather
  // than being out of range. Half of the smallest double lies between 2.4703282292062327e-324 and
  // 2.4703282292062328e-324, so the first reads as 0.0 and the second as 5e-324. Keys come out in
  // byte order, with the last of equal keys kept.
  const row rows[] = {
      {"100", "100"},
      {"100.0", "100.0"},
      {"1e2", "100.0"},
      {"1E2", "100.0"},
      {"1e+2", "100.0"},
      {"0.10", "0.1"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"0", "0"},
      {"-1", "-1"},
      {"1e16", "1e+16"},
      {"1e15", "1000000000000000.0"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"1.5E-7", "1.5e-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0e99999999999", "0.0"},
      {"-0.000e+99999999999", "-0.0"},
      {"1e-99999999999", "0.0"},
      {"-5e-2147483649", "-0.0"},
      {"0e2147483647", "0.0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"4.9e-324", "5e-324"},
      {"2.4703282292062328e-324", "5e-324"},
      {"2.4703282292062327e-324", "0.0"},
      {" \t\n\r[ 1 , 2 ] \r\n", "[1,2]"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[[],{},[{}]]", "[[],{},[{}]]"},
      {"[true,false,null]", "[true,false,null]"},
      {R"({"b":1,"a":2,"a":3})", R"({"a":3,"b":1})"},
      {R"({"\u00e9":1,"Z":2,"ab":4,"a":3})", "{\"Z\":2,\"a\":3,\"ab\":4,\"\xc3\xa9\":1}"},
      {R"({"a":{"y":1,"x":2},"a":[]})", R"({"a":[]})"},
      {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {R"("\uD83D\uDE00")", "\"\xf0\x9f\x98\x80\""},
      {R"("\u0000")", R"("\u0000")"},
      {R"("\/\b\f\n\r\t\"\\")", R"("/\b\f\n\r\t\"\\")"},
      {R"("\u00E9\u00e9\u20AC")", "\"\xc3\xa9\xc3\xa9\xe2\x82\xac\""},
      {R"("\u001F\u007f")", "\"\\u001f\x7f\""},
      {"\"\x7f\xc3\xa9\xf0\x9f\x98\x80\"", "\"\x7f\xc3\xa9\xf0\x9f\x98\x80\""},
      {R"("a very long plain string that runs past sixteen bytes")",
       R"("a very long plain string that runs past sixteen bytes")"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(round_trip(r.input), r.compact);
  }
}

// The kind of number is checked directly, at the exact limits of the 64-bit integers and one step
// beyond them, where the value turns into a double.
TEST(json_reader, numbers_keep_their_representation) {
  EXPECT_TRUE(parse("18446744073709551615")->is_unsigned());
  EXPECT_EQ(parse("18446744073709551615")->as_unsigned(), UINT64_MAX);
  EXPECT_TRUE(parse("-9223372036854775808")->is_negative());
  EXPECT_EQ(parse("-9223372036854775808")->as_negative(), INT64_MIN);
  EXPECT_TRUE(parse("-1")->is_negative());
  // Zero without a sign counts as unsigned; the negative kind starts at -1.
  EXPECT_TRUE(parse("0")->is_unsigned());
  EXPECT_TRUE(parse("100.0")->is_double());
  EXPECT_TRUE(parse("1e2")->is_double());
  EXPECT_TRUE(parse("18446744073709551616")->is_double());
  EXPECT_TRUE(parse("-9223372036854775809")->is_double());
  // An integer cannot hold the sign of zero, so `-0` has to become a double to keep it. The sign
  // bit is tested because -0.0 compares equal to 0.0.
  auto minus_zero = parse("-0");
  ASSERT_TRUE(minus_zero->is_double());
  EXPECT_TRUE(std::signbit(minus_zero->as_double()));
  // Equality takes the kind into account: the same amount as integer and as double is not the same
  // value.
  EXPECT_NE(*parse("100"), *parse("100.0"));
}

TEST(json_reader, nesting_stops_at_127_open_containers) {
  // 127 is the deepest nesting accepted, so this pair of texts, 127 and 128 brackets, pins the
  // limit from both sides. The error names the bracket that goes over it.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok));
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse(deep).error().text(), "recursion limit exceeded at line 1 column 128");
  // A very deep text fails at the limit, not by running out of stack.
  EXPECT_EQ(parse(std::string(1000000, '[')).error().text(),
            "recursion limit exceeded at line 1 column 128");

  std::string objects;
  // Each opening is 5 bytes, so 127 of them take up 635 and the array that goes one too deep
  // starts at column 636. This also shows that objects and arrays share one depth count.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  EXPECT_TRUE(parse(objects + "1" + std::string(127, '}')));
  EXPECT_EQ(parse(objects + "[1]" + std::string(127, '}')).error().text(),
            "recursion limit exceeded at line 1 column 636");
  // Closed containers do not count.
  std::string siblings;
  // Each piece opens two levels and closes them again. Inside 125 arrays that reaches exactly 127,
  // so a depth count not lowered on closing would fail at the second piece.
  for (int i = 0; i < 200; ++i) siblings += "[[]],";
  EXPECT_TRUE(parse(std::string(125, '[') + siblings + "1" + std::string(125, ']')));
}

TEST(json_reader, strings_hold_their_bytes) {
  auto nul = parse(R"("a\u0000b")");
  // The length is given because a string built from the bare literal would end at the zero byte
  // and compare as "a".
  EXPECT_EQ(nul->as_string(), std::string("a\0b", 3));
  // Escapes between long plain runs, across the sixteen-byte steps of the scan.
  const std::string run(37, 'x');
  // With 37 bytes a run covers two steps of sixteen and five bytes more, so the escapes fall
  // inside a step and not on its edge.
  auto mixed = parse("\"" + run + "\\n" + run + "\\\"" + run + "\\u00e9\"");
  EXPECT_EQ(mixed->as_string(), run + "\n" + run + "\"" + run + "\xc3\xa9");
  auto key = parse("{\"" + run + "\\t\":1}");
  // The key is looked up by its unescaped bytes, with a real tab; a null pointer means that no
  // such member exists.
  EXPECT_NE(key->find(run + "\t"), nullptr);
}

TEST(json_reader, escapes_and_errors_at_every_place_of_a_long_string) {
  // Each behind a run of every length across the sixteen-byte steps of the
  // scan, after an escape that sends the string to be unescaped.
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::string run(n, 'x');
    // The opening quote, the two bytes of `\t` and the run make n + 3 bytes, so whatever is
    // appended starts at column n + 4. The error columns below are all counted from this.
    const std::string start = "\"\\t" + run;
    // The tail's length runs on a cycle of 19, which keeps the later escapes from always standing
    // at the same distance from the run before them.
    const std::string tail(n % 19, 'z');
    auto every = parse(start + R"(\b\f\n\r\t\"\\\/)" + tail + "\\u00e9" + run + "\"");
    ASSERT_TRUE(every);
    EXPECT_EQ(every->as_string(), "\t" + run + "\b\f\n\r\t\"\\/" + tail + "\xc3\xa9" + run);
    // \u escapes of every length of UTF-8, a pair, and of bytes that are
    // escaped again when written, with a long run after them.
    auto unicode = parse(start + R"(\u0041\u00E9\u20ac\ud83d\uDE00\u0022\u005c\u0001)" + tail +
                         std::string(40, 'y') + "\"");
    ASSERT_TRUE(unicode);
    // The last three escapes decode to a quote, a backslash and the byte 1. They must be kept as
    // plain content: the decoded quote does not end the string and the decoded backslash starts no
    // new escape.
    EXPECT_EQ(unicode->as_string(), "\t" + run + "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"\\\x01" +
                                        tail + std::string(40, 'y'));
    // Keys are unescaped like other strings, so the same start is tried in the place of a key.
    auto key = parse("{" + start + "\\n\":1}");
    ASSERT_TRUE(key);
    EXPECT_NE(key->find("\t" + run + "\n"), nullptr);

    // The members own their text, unlike the views in the tables above, because these rows are put
    // together at run time and views of the temporary strings would dangle.
    struct row {
      std::string input, text;
    };
    const auto at = [](std::size_t c) { return " at line 1 column " + std::to_string(c); };
    // Ends with the closing quote, so the escape before it is the only fault, with more than 40
    // bytes still to read behind it.
    const std::string long_run = std::string(40, 'y') + "\"";
    const row rows[] = {
        {start + "\\q\"", "invalid escape" + at(n + 5)},
        {start + "\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string" + at(n + 4)},
        {start, "EOF while parsing a string" + at(n + 3)},
        {start + "\\", "EOF while parsing a string" + at(n + 4)},
        {start + "\\n", "EOF while parsing a string" + at(n + 5)},
        {start + "\\udc00\"", "lone leading surrogate in hex escape" + at(n + 9)},
        // The same and other faulty \u escapes with a long run after them.
        {start + "\\udc00" + long_run, "lone leading surrogate in hex escape" + at(n + 9)},
        {start + "\\ud83d\\u0041" + long_run, "lone leading surrogate in hex escape" + at(n + 15)},
        {start + "\\ud83dx" + long_run, "unexpected end of hex escape" + at(n + 10)},
        {start + "\\ud83d\\x" + long_run, "unexpected end of hex escape" + at(n + 11)},
        {start + "\\u12g4" + long_run, "invalid escape" + at(n + 9)},
        {start + "\n" + run + "\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    };
    for (const row& r : rows) {
      SCOPED_TRACE(r.input);
      auto parsed = parse(r.input);
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().text(), r.text);
    }
  }
}

TEST(json_reader, random_strings_survive_writing_and_reading) {
  std::mt19937_64 rng(20261215);
  // Pieces the writer must escape are mixed with ones it can copy, including characters of two,
  // three and four bytes. The zero byte needs an explicit length, or its view would be empty.
  const std::string_view pieces[] = {"a",
                                     "Z",
                                     " ",
                                     "\"",
                                     "\\",
                                     "/",
                                     "\n",
                                     "\t",
                                     "\x01",
                                     "\x1f",
                                     "\x7f",
                                     "\xc3\xa9",
                                     "\xe2\x82\xac",
                                     "\xf0\x9f\x98\x80",
                                     std::string_view("\0", 1),
                                     "plain text run "};
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    // The length counts pieces, not bytes, and may be 0, so the empty string is covered too.
    const std::size_t length = rng() % 80;
    for (std::size_t j = 0; j < length; ++j) s += pieces[rng() % std::size(pieces)];
    std::string text;
    json::append_json_string(text, s);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << text;
    ASSERT_EQ(parsed->as_string(), s);
  }
}

// Shortest-form doubles must come back as the very same double: scores and
// numbers inside signed receipts pass through unchanged.
TEST(json_reader, shortest_doubles_round_trip_exactly) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> ordinary(1e-5, 1e5);
  for (int i = 0; i < 200000; ++i) {
    double d;
    if (i % 2 == 0) {
      // Random bits reach every exponent, very small and very large values included, which an even
      // spread over a range would hardly do. Infinities and NaN are skipped since JSON has no form
      // for them.
      d = std::bit_cast<double>(rng());
      if (!std::isfinite(d)) continue;
    } else {
      d = ordinary(rng);
    }
    const std::string text = json::to_compact_text(json::value(d));
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << text;
    // Whole numbers must come back as doubles too, which depends on the writer marking them with
    // `.0` or an exponent.
    ASSERT_TRUE(parsed->is_double()) << text;
    // Bits are compared rather than values, so a lost sign of zero would be noticed.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed->as_double()), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

// Any decimal text reads as the double nearest to it (strtod of the C library
// rounds correctly), long and hard cases included.
TEST(json_reader, decimals_read_as_the_nearest_double) {
  // Several of these lie on or beside the midpoint of two doubles. 9007199254740993 is 2^53 + 1,
  // halfway between two doubles, and goes to the even one, ...992. The three long numbers starting
  // with 1.000 are 1 + 2^-53 and its neighbours in the last digit: ending in 5 or 4 they read as
  // 1, ending in 6 as the next double above 1.
  const std::string_view hard[] = {
      "0.1",
      "1e23",
      "8.98846567431158e307",
      "2.2250738585072011e-308",
      "2.2250738585072012e-308",
      "9007199254740993.0",
      "9007199254740992.9999999999999999999999",
      "0.30000000000000004441",
      "7.0420557077594588669468784357561207962098443483187940792729600000e+59",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203124",
      "1.00000000000000011102230246251565404236316680908203126",
      "123456789012345678901234567890.123456789e-10",
  };
  for (std::string_view text : hard) {
    SCOPED_TRACE(text);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed);
    // strtod needs a terminating zero, which a view does not promise, so it gets a string copy.
    EXPECT_EQ(parsed->as_double(), std::strtod(std::string(text).c_str(), nullptr));
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string text = std::to_string(rng() % 10);
    const int digits = static_cast<int>(rng() % 30);
    if (digits > 0) {
      text += '.';
      for (int j = 0; j < digits; ++j) text += static_cast<char>('0' + rng() % 10);
    }
    // Exponents run from -330 to 309, past both ends of the range of doubles, so some texts
    // underflow to zero and some overflow.
    text += 'e' + std::to_string(static_cast<int>(rng() % 640) - 330);
    auto parsed = parse(text);
    const double expected = std::strtod(text.c_str(), nullptr);
    // Where strtod gives infinity the reader must refuse the number instead. Underflow is no
    // error, so those texts go on to the bit comparison.
    if (std::isinf(expected)) {
      ASSERT_FALSE(parsed) << text;
      ASSERT_EQ(parsed.error().message, json::reader_message::number_out_of_range) << text;
      continue;
    }
    ASSERT_TRUE(parsed) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed->as_double()),
              std::bit_cast<std::uint64_t>(expected))
        << text;
  }
}

// Integers in an array written compactly are read 64 bytes at a time, each
// number's place found before the number is read; numbers that do not take
// that form (longer, signed zero, leading zero, a fraction, white space, an
// error) are left to the general reader wherever they stand in a block.
TEST(json_reader, compact_runs_of_integers_read_like_any_integers) {
  std::string small;  // 1,2,...: long enough for several blocks
  // The values are 0, 37, 74, 111 and so on, of one to three digits, which puts the commas at
  // uneven distances. With its commas the string is 232 bytes, more than three blocks of 64, and
  // it ends in a comma so that a tail can follow directly.
  for (int i = 0; i < 60; ++i) small += std::to_string(i * 37 % 1000) + ",";
  // Longer than a whole block, so no single block can hold both ends of the number.
  const std::string long_number(70, '7');
  struct row {
    std::string tail;  // after `small`, before the closing bracket
    std::string written;
  };
  const row rows[] = {
      {"5", "5"},
      {"-0,5", "-0.0,5"},
      {"123456789012345678,-123456789012345678", "123456789012345678,-123456789012345678"},
      {"18446744073709551615,-9223372036854775808,-9223372036854775809,5",
       "18446744073709551615,-9223372036854775808,-9.223372036854776e+18,5"},
      {long_number + "," + long_number, "7.777777777777778e+69,7.777777777777778e+69"},
      {"1, 2 ,3.5,4e1,-5", "1,2,3.5,40.0,-5"},
      {"1234567890123456789,-1234567890123456789,0,-1",
       "1234567890123456789,-1234567890123456789,0,-1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.tail);
    EXPECT_EQ(round_trip("[" + small + r.tail + "]"), "[" + small + r.written + "]");
    // The same after a first number of 1 to 18 digits: the tail then stands
    // at other places in a block.
    for (std::size_t digits = 1; digits <= 18; ++digits) {
      // At most 18 nines, which fits a 64-bit integer, so the first number is written back digit
      // for digit and can be used unchanged in the expected text.
      const std::string first = std::string(digits, '9') + ",";
      EXPECT_EQ(round_trip("[" + first + small + r.tail + "]"),
                "[" + first + small + r.written + "]")
          << digits;
    }
  }

  struct bad_row {
    std::string tail;
    std::string message;
    std::size_t column_in_tail;  // 1-based, counted from the tail's start
  };
  // The column is that of the byte that makes the text wrong: in `1,-,2` the comma after the sign,
  // at 4. For `1,2,` it is 5, one past the tail, because the closing bracket added later is what
  // shows the comma to be trailing.
  const bad_row bad_rows[] = {
      {"01,2", "invalid number", 2},        {"1,-,2", "invalid number", 4},
      {"1,2--3", "expected `,` or `]`", 4}, {"1,2,", "trailing comma", 5},
      {"1,,2", "expected value", 3},        {"-01,2", "invalid number", 3},
      {"1-2,3", "expected `,` or `]`", 2},  {"--1,2", "invalid number", 2},
      {"1,-,", "invalid number", 4},
  };
  for (const bad_row& r : bad_rows) {
    SCOPED_TRACE(r.tail);
    // At every place in a block: after a first number of 1 to 64 digits.
    for (std::size_t digits = 0; digits <= 64; ++digits) {
      // With its comma the first number is 0 or 2 to 65 bytes long, which moves the tail through
      // all 64 places of a block. Numbers too long for an integer do no harm, as only the error is
      // compared.
      const std::string first = digits == 0 ? "" : std::string(digits, '9') + ",";
      const std::string text = "[" + first + small + r.tail + "]";
      // The 1 stands for the opening bracket. For `01,2` with no first number the column is 1 + 0
      // + 232 + 2 = 235.
      EXPECT_EQ(round_trip(text),
                "error: " + r.message + " at line 1 column " +
                    std::to_string(1 + first.size() + small.size() + r.column_in_tail))
          << digits;
    }
  }
}

// Up to 19 significant digits and a power of ten up to 10^27 either way are
// worked out in extended precision and rounded once more; the ties that two
// roundings would get wrong go the general way.
TEST(json_reader, decimals_of_up_to_19_digits_read_as_the_nearest_double) {
  // 4503599627370497.5 is halfway between two doubles and must go to the even one, ...498. Others,
  // such as 18014398509481985, are no ties but lie between doubles spaced 4 apart.
  const std::string_view ties[] = {
      "9007199254740993.0",  "9007199254740995e0",    "4503599627370497.5",
      "18014398509481985.0", "1.8014398509481985e16", "9.007199254740993e15",
  };
  for (std::string_view text : ties) {
    SCOPED_TRACE(text);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed->as_double()),
              std::bit_cast<std::uint64_t>(std::strtod(std::string(text).c_str(), nullptr)));
  }
  std::mt19937_64 rng(19);
  for (int i = 0; i < 50000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 19);
    // The first digit is never 0, so the text has exactly the drawn number of significant digits,
    // apart from the 0 added when there is no fraction.
    std::string text = std::to_string(1 + rng() % 9);
    std::string fraction;
    for (int j = 1; j < digits; ++j) fraction += static_cast<char>('0' + rng() % 10);
    text += "." + (fraction.empty() ? std::string("0") : fraction);
    // The written exponent is -27 to 27, but up to 18 fraction digits lower the power that applies
    // to the digits as a whole, down to -45. So both the short way and the general way are used.
    // Values stay below 10^28, so no case for overflow is needed here.
    text += "e" + std::to_string(static_cast<int>(rng() % 55) - 27);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed->as_double()),
              std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)))
        << text;
  }
}
