#include "json/json_raw.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

// The compact text of `v` as a text_writer writes it, in blocks of 5 bytes.
std::string written_in_blocks(const json::raw_value& v) {
  json::string_sink sink;
  {
    json::text_writer out(sink, 5);
    out.compact(v);
    EXPECT_TRUE(out.finish());
  }
  return sink.text;
}

}  // namespace

// A value read where it stands writes the compact text the document read from
// the same text writes, whatever the white space, the key order, repeated
// keys, escapes and number forms.
TEST(json_raw, writes_the_compact_text_of_the_value_read) {
  const std::string_view texts[] = {
      " [ 1 , { \"b\" : [ ] , \"a\" : { } } , \"x\" ] ",
      R"({"b":1,"a":2,"c":{"z":[],"y":null}})",
      R"({"a":1,"b":2,"a":3})",
      R"({"a":1,"a":2,"a":3})",
      R"({"":0,"":1})",
      R"({"ab":1,"a":2,"b":3,"\u0061":4,"a\u0062":5})",
      R"({"\u00e9":1,"z":2,"\ud83d\ude00":3,"Z":4})",
      R"({"a":{"d":1,"c":2,"d":3},"a":{"y":{"q":1,"p":2}}})",
      R"(["\"\\\/\b\f\n\r\t","\u0000\u001B\u001f\u007f\u0041","\ud83d\ude00\u00E9\u2028"])",
      R"("plain text \u00e9 then plain")",
      "\"\xC3\xA9 raw UTF-8\"",
      "[100,100.0,1e2,1E2,0.10,-0,-0.0,1e16,1e15,0.00001,0.000001,12.25,1.50,7.0]",
      "[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
      "[123456789012345678901234567890,1e-400,-1e-400,5e-324,1.7976931348623157e308]",
      "[0e99999999999,1e-99999999999,-2e-99999999999,0.0e+0001,1e0000000000000002]",
      "[true,false,null]",
      "-12",
      "3.25e-2",
      "null",
      "{}",
      "[[[[[]]]]]",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const std::string copy(text);  // exact-size heap copy: ASan sees over-reads
    auto checked = json::check_json(copy);
    ASSERT_TRUE(checked) << checked.error().text();
    auto document = json::parse_document(text);
    ASSERT_TRUE(document);
    const std::string expected = json::to_compact_text(document->root());
    EXPECT_EQ(json::to_compact_text(*checked), expected);
    EXPECT_EQ(json::compact_text_size(*checked), expected.size());
    EXPECT_EQ(written_in_blocks(*checked), expected);
    EXPECT_EQ(checked->kind(), document->root().kind());
  }
}

// Keeping nothing, the check fails where the reader fails, with its text.
TEST(json_raw, check_fails_as_the_reader_does) {
  const std::string deep(128, '[');
  const std::string_view texts[] = {
      "",
      "  ",
      "[1,]",
      R"({"a" 1})",
      "tru",
      "trux",
      "01",
      "{} {}",
      "[1 2]",
      "{\"a\":1,}",
      "{1:2}",
      "\"\\x\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "1e400",
      "-",
      "1.",
      "\"a\x01\"",
      "[{\"a\":[1,{\"b\":\"c\\q\"}]}]",
      "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,x]",
      deep,
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const std::string copy(text);
    auto checked = json::check_json(copy);
    auto document = json::parse_document(text);
    ASSERT_FALSE(document);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), document.error().text());
  }
  // 127 open arrays are read.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::check_json(deepest));
}

TEST(json_raw, finds_members_as_the_reader_keeps_them) {
  const std::string text =
      R"( {"id" : [1, {"id":2}], "method":"a", "\u006dethod" : "b\n", "params":{"x":1}} )";
  auto checked = json::check_json(text);
  ASSERT_TRUE(checked);
  const json::raw_value request = *checked;
  ASSERT_TRUE(request.is_object());
  ASSERT_TRUE(request.find("id"));
  EXPECT_EQ(request.find("id")->bytes(), R"([1, {"id":2}])");
  // Of equal keys, escaped or not, the last one counts.
  const auto method = request.find("method");
  ASSERT_TRUE(method && method->is_string());
  EXPECT_EQ(method->as_string(), "b\n");
  EXPECT_FALSE(request.find("x"));
  EXPECT_FALSE(request.find("i"));
  EXPECT_EQ(request.find("params")->find("x")->bytes(), "1");
  EXPECT_FALSE(request.find("id")->find("id"));  // not an object
  EXPECT_EQ(json::check_json(R"("\ud83d\ude00\u0041\/")")->as_string(),
            "\xF0\x9F\x98\x80"
            "A/");
}
