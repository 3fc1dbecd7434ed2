#include "json/json_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

json::document read(std::string_view text) {
  auto document = json::parse_document(text);
  EXPECT_TRUE(document) << text << ": " << document.error().text();
  return std::move(*document);
}

// The compact text of each element or member value, in iteration order.
std::vector<std::string> element_texts(const json::node& array) {
  std::vector<std::string> texts;
  for (const json::node e : array.as_array()) texts.push_back(json::to_compact_text(e));
  return texts;
}

std::vector<std::pair<std::string, std::string>> member_texts(const json::node& object) {
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [key, v] : object.as_object()) {
    members.emplace_back(std::string(key), json::to_compact_text(v));
  }
  return members;
}

}  // namespace

// Every writer reads a document through json::node and a value tree through
// json::value, with separate paths for strings the document knows need no
// escapes. Both must give the same texts and sizes for the same value, and
// the document must put members in the same order the value tree's own rule
// (json::object::from_members) gives.
TEST(json_document, writes_the_same_texts_as_the_value_tree) {
  struct row {
    std::string_view text;
    std::string_view compact;
  };
  const row rows[] = {
      {R"({"a":[1,{"b":[[],{}]},[[[]]]],"c":{"d":{"e":null}}})",
       R"({"a":[1,{"b":[[],{}]},[[[]]]],"c":{"d":{"e":null}}})"},
      {" [ ] ", "[]"},
      {" { } ", "{}"},
      {"[[],{},[{}],{\"\":[]}]", "[[],{},[{}],{\"\":[]}]"},
      {"[true,false,null]", "[true,false,null]"},
      // Duplicate keys in order, out of order, and nested: the last one wins.
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"b":1,"a":2,"b":3,"a":4})", R"({"a":4,"b":3})"},
      {R"({"x":{"q":1,"p":2},"x":{"p":3}})", R"({"x":{"p":3}})"},
      // The same key once plain and once escaped.
      {R"({"a":1,"\u0061":2,"b":0})", R"({"a":2,"b":0})"},
      // Keys equal in their first eight bytes, and keys of 1 to 8 bytes.
      {R"({"abcdefghZ":1,"abcdefghA":2,"abcdefgh":3,"abcdefghA":4,"abcdefgg~":5})",
       R"({"abcdefgg~":5,"abcdefgh":3,"abcdefghA":4,"abcdefghZ":1})"},
      {R"({"abcdf":1,"abcde":2,"abcd":3,"abc":4,"ab":5,"a":6,"":7,"abcdefg":8,"abcdef":9})",
       R"({"":7,"a":6,"ab":5,"abc":4,"abcd":3,"abcde":2,"abcdef":9,"abcdefg":8,"abcdf":1})"},
      {R"({"ba":1,"b":2,"aab":3,"ab":4})", R"({"aab":3,"ab":4,"b":2,"ba":1})"},
      // A zero byte and bytes from 0x7F up order as unsigned bytes.
      {R"({"a\u0000":1,"a":2,"a\u0000b":3})", R"({"a":2,"a\u0000":1,"a\u0000b":3})"},
      {"{\"\xe2\x82\xac\":1,\"\xc3\xa9\":2,\"\x7f\":3,\"z\":4,\"\\u00e9x\":5}",
       "{\"z\":4,\"\x7f\":3,\"\xc3\xa9\":2,\"\xc3\xa9x\":5,\"\xe2\x82\xac\":1}"},
      // Escapes of every kind, beside and between plain strings.
      {R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u007f","\u00e9\u20AC","\ud83d\ude00","\uD83D\uDE00"])",
       "[\"\\\"\\\\/\\b\\f\\n\\r\\t\",\"\\u0000\\u001f\x7f\",\"\xc3\xa9\xe2\x82\xac\","
       "\"\xf0\x9f\x98\x80\",\"\xf0\x9f\x98\x80\"]"},
      // \u escapes decoded in the middle of a long string, some of them
      // escaped again when written.
      {R"(["\u0022\u005C\u0001\u001f\u00e9\ud83d\ude00\u0041 and a long plain tail after them"])",
       "[\"\\\"\\\\\\u0001\\u001f\xc3\xa9\xf0\x9f\x98\x80"
       "A and a long plain tail after them\"]"},
      {R"(["plain","a\nb","","\/","plain again","x\u0041y"])",
       R"(["plain","a\nb","","/","plain again","xAy"])"},
      {"{\"k\\n\":\"\xc3\xa9\",\"k\":\"v\\t\",\"\xc3\xa9\":[\"\\\\\",\"raw \xf0\x9f\x98\x80\"]}",
       "{\"k\":\"v\\t\",\"k\\n\":\"\xc3\xa9\",\"\xc3\xa9\":[\"\\\\\",\"raw \xf0\x9f\x98\x80\"]}"},
      // Numbers of every kind; exponents beyond 32 bits that read as zero.
      {"[0,-0,18446744073709551615,-9223372036854775808,-1,1.5,1e-7,100.0,1e2,"
       "1e-999999999999,-1e-999999999999,0e99999999999]",
       "[0,-0.0,18446744073709551615,-9223372036854775808,-1,1.5,1e-7,100.0,100.0,"
       "0.0,-0.0,0.0]"},
      // Runs of integers one comma apart, broken by white space, by other
      // values and by the end of a nested array.
      {"[1,-22,333,[4,5],6 ,7,8, 9,1.0,10,-0,11,\"12\",13,14]",
       "[1,-22,333,[4,5],6,7,8,9,1.0,10,-0.0,11,\"12\",13,14]"},
      {"[[1,2],[3],[],[-4,5,6]]", "[[1,2],[3],[],[-4,5,6]]"},
      {"-0", "-0.0"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"\"a string at the top that is longer than sixteen bytes\"",
       "\"a string at the top that is longer than sixteen bytes\""},
      {"\n{\n  \"n\": [\n    1,\n    \"two\"\n  ]\n}\n", R"({"n":[1,"two"]})"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const json::document document = read(r.text);
    const auto parsed = json::parse_json(r.text);
    ASSERT_TRUE(parsed);
    const json::node root = document.root();
    const json::value& v = *parsed;

    EXPECT_EQ(json::to_compact_text(root), r.compact);
    EXPECT_EQ(json::to_compact_text(v), r.compact);
    EXPECT_EQ(json::to_pretty_text(root), json::to_pretty_text(v));
    EXPECT_EQ(json::compact_text_size(root), json::compact_text_size(v));
    EXPECT_EQ(json::compact_text_size(root), r.compact.size());
    EXPECT_EQ(json::pretty_text_size(root), json::pretty_text_size(v));
    const json::text_sizes from_node = json::measure_texts(root);
    const json::text_sizes from_value = json::measure_texts(v);
    EXPECT_EQ(from_node.compact, from_value.compact);
    EXPECT_EQ(from_node.compact_string, from_value.compact_string);
    EXPECT_EQ(from_node.pretty_string, from_value.pretty_string);
    std::string quoted;
    json::append_json_string(quoted, r.compact);
    EXPECT_EQ(from_node.compact_string, quoted.size());
    // The same sizes as the reader added them up.
    json::document measured = read(r.text);
    const json::text_sizes from_reader = json::measure_texts(measured);
    EXPECT_EQ(from_reader.compact, from_value.compact);
    EXPECT_EQ(from_reader.compact_string, from_value.compact_string);
    EXPECT_EQ(from_reader.pretty_string, from_value.pretty_string);
    EXPECT_EQ(root.to_value(), v);
  }
}

// A long run of integers is read and written in blocks; whatever breaks the
// run (white space, a float, a string, an array, a long number) may stand
// anywhere in a block, and the texts are still those of the value tree.
TEST(json_document, long_runs_of_integers_write_the_same_texts_as_the_value_tree) {
  const std::string_view breaks[] = {
      " ", "\n", "1.5", "\"s\"", "[7,8]", "-0", "12345678901234567890"};
  for (const std::string_view cut : breaks) {
    for (const std::size_t at : {0, 1, 31, 63, 64, 65, 127, 200, 299}) {
      std::string text = "[";
      for (std::size_t i = 0; i < 300; ++i) {
        if (i > 0) text += ',';
        if (i == at) {
          text += cut;
          if (cut == " " || cut == "\n") text += std::to_string(i);
        } else {
          if (i % 3 == 0) text += '-';
          text += std::to_string(1 + (i * 7919) % 100000);
        }
      }
      text += ']';
      SCOPED_TRACE(testing::Message() << cut << " at " << at);
      const json::document document = read(text);
      const auto parsed = json::parse_json(text);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(json::to_compact_text(document.root()), json::to_compact_text(*parsed));
      EXPECT_EQ(json::to_pretty_text(document.root()), json::to_pretty_text(*parsed));
    }
  }
}

TEST(json_document, nodes_read_each_kind) {
  const json::document document =
      read(R"({"n":null,"t":true,"f":false,"u":18446744073709551615,"neg":-9223372036854775808,)"
           R"("d":-0,"s":"x\ty","a":[1],"o":{"k":[]}})");
  const json::node root = document.root();
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.kind(), json::kind::json_object);
  EXPECT_EQ(root.as_object().size(), 9u);

  EXPECT_TRUE(root.find("n")->is_null());
  EXPECT_TRUE(root.find("t")->is_bool());
  EXPECT_TRUE(root.find("t")->as_bool());
  EXPECT_FALSE(root.find("f")->as_bool());
  ASSERT_TRUE(root.find("u")->is_unsigned());
  EXPECT_EQ(root.find("u")->as_unsigned(), UINT64_MAX);
  ASSERT_TRUE(root.find("neg")->is_negative());
  EXPECT_EQ(root.find("neg")->as_negative(), INT64_MIN);
  ASSERT_TRUE(root.find("d")->is_double());
  EXPECT_EQ(root.find("d")->as_double(), 0.0);
  EXPECT_TRUE(std::signbit(root.find("d")->as_double()));
  ASSERT_TRUE(root.find("s")->is_string());
  EXPECT_EQ(root.find("s")->as_string(), "x\ty");
  ASSERT_TRUE(root.find("a")->is_array());
  EXPECT_EQ(root.find("a")->kind(), json::kind::json_array);
  ASSERT_TRUE(root.find("o")->is_object());
  EXPECT_TRUE(root.find("o")->find("k")->as_array().empty());
  EXPECT_FALSE(root.find("s")->is_object());
  EXPECT_FALSE(root.find("n")->is_string());
}

TEST(json_document, arrays_iterate_in_order_stepping_over_containers) {
  const json::document document =
      read(R"([3,"x",[1,[2,[]],{"a":[4]}],{"k":{"j":1},"i":[]},null,[],{},-2.5])");
  const json::node root = document.root();
  EXPECT_EQ(root.as_array().size(), 8u);
  EXPECT_FALSE(root.as_array().empty());
  const std::vector<std::string> expected = {
      "3",  R"("x")", R"([1,[2,[]],{"a":[4]}])", R"({"i":[],"k":{"j":1}})", "null", "[]",
      "{}", "-2.5"};
  EXPECT_EQ(element_texts(root), expected);
  EXPECT_TRUE(read("[]").root().as_array().empty());
  EXPECT_TRUE(element_texts(read("[]").root()).empty());
}

TEST(json_document, objects_iterate_in_key_order_each_key_once) {
  const json::document small = read(R"({"b":1,"a":{"y":0,"x":1},"c":[],"a":3,"b":[2]})");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "3"}, {"b", "[2]"}, {"c", "[]"}};
  EXPECT_EQ(member_texts(small.root()), expected);
  EXPECT_EQ(small.root().as_object().size(), 3u);
  EXPECT_TRUE(read("{}").root().as_object().empty());

  // Many keys, out of order and repeated, in an object large enough to be
  // put in order another way than a small one: the order and the winners
  // must match the value tree's own rule.
  std::string text = "{";
  std::vector<json::member> members;
  for (int i = 0; i < 60; ++i) {
    const int k = (i * 37) % 41;  // every key once, out of order, some twice
    const std::string key = "key" + std::to_string(k) + (k % 3 == 0 ? "\\u00e9" : "");
    const std::string unescaped = "key" + std::to_string(k) + (k % 3 == 0 ? "\xc3\xa9" : "");
    text += (i > 0 ? "," : "") + ("\"" + key + "\":" + std::to_string(i));
    members.emplace_back(unescaped, i);
  }
  text += "}";
  const json::document large = read(text);
  const json::value expected_value(json::object::from_members(std::move(members)));
  EXPECT_EQ(large.root().to_value(), expected_value);
  EXPECT_EQ(large.root().as_object().size(), 41u);
  EXPECT_EQ(json::to_compact_text(large.root()), json::to_compact_text(expected_value));
  for (const auto& [key, v] : expected_value.as_object()) {
    const std::optional<json::node> found = large.root().find(key);
    ASSERT_TRUE(found) << key;
    EXPECT_EQ(found->as_unsigned(), v.as_unsigned()) << key;
  }
}

TEST(json_document, find_hits_misses_and_ignores_non_objects) {
  const json::document document =
      read(R"({"":0,"a":1,"ab":2,"b\n":3,"a\u0000":4,"c":{"a":5},"a":6})");
  const json::node root = document.root();
  struct row {
    std::string_view key;
    std::optional<std::uint64_t> value;
  };
  const row rows[] = {
      {"", 0},
      {"a", 6},
      {"ab", 2},
      {"b\n", 3},
      {std::string_view("a\0", 2), 4},
      {"b", std::nullopt},
      {"abc", std::nullopt},
      {"A", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    const std::optional<json::node> found = root.find(r.key);
    ASSERT_EQ(found.has_value(), r.value.has_value());
    if (found) {
      EXPECT_EQ(found->as_unsigned(), *r.value);
    }
  }
  EXPECT_EQ(root.find("c")->find("a")->as_unsigned(), 5u);
  EXPECT_FALSE(read("{}").root().find(""));
  EXPECT_FALSE(read(R"([{"a":1}])").root().find("a"));
  EXPECT_FALSE(read(R"("a")").root().find("a"));
  EXPECT_FALSE(read("null").root().find("a"));
}

// A plain string is written back as it stands, so only strings without a
// backslash in the text may be plain.
TEST(json_document, plain_strings_are_those_written_without_escapes) {
  struct row {
    std::string_view text;
    bool is_plain;
  };
  const row rows[] = {
      {R"("abc")", true},      {R"("")", true},        {"\"\xc3\xa9\x7f\"", true},
      {R"("a\u0041")", false}, {R"("\u00e9")", false}, {R"("\/")", false},
      {R"("a\\")", false},     {R"("\"")", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(read(r.text).root().is_plain_string(), r.is_plain);
    const std::string in_array = "[" + std::string(r.text) + ",1]";
    EXPECT_EQ((*read(in_array).root().as_array().begin()).is_plain_string(), r.is_plain);
  }
}

TEST(json_document, nodes_stay_valid_when_the_document_moves) {
  std::optional<json::document> first(read(
      R"({"plain":"in the text itself, long enough","escaped":"unescaped \"here\"","list":[1,2]})"));
  const json::node plain = *first->root().find("plain");
  const json::node escaped = *first->root().find("escaped");
  const json::node list = *first->root().find("list");
  const json::node root = first->root();

  json::document second = std::move(*first);
  first.reset();
  EXPECT_EQ(plain.as_string(), "in the text itself, long enough");
  EXPECT_EQ(escaped.as_string(), "unescaped \"here\"");
  EXPECT_EQ(element_texts(list), (std::vector<std::string>{"1", "2"}));

  json::document third = read("[]");
  third = std::move(second);
  EXPECT_EQ(root.find("plain")->as_string(), "in the text itself, long enough");
  EXPECT_EQ(
      json::to_compact_text(root),
      R"({"escaped":"unescaped \"here\"","list":[1,2],"plain":"in the text itself, long enough"})");
}

TEST(json_document, a_text_passed_by_rvalue_is_taken_when_read) {
  std::string text = R"({"k":"a value long enough to live on the heap","e":"x\ny"})";
  const char* bytes = text.data();
  auto document = json::parse_document(std::move(text));
  ASSERT_TRUE(document);
  // The plain string is read where it stands in the text, which was not copied.
  const std::string_view k = document->root().find("k")->as_string();
  EXPECT_EQ(k, "a value long enough to live on the heap");
  EXPECT_EQ(k.data(), bytes + 6);
  EXPECT_EQ(document->root().find("e")->as_string(), "x\ny");

  // Texts short enough to sit inside the string object itself are copied by
  // the move; the strings must still be found in the document's copy.
  struct row {
    std::string_view text, compact;
  };
  const row small[] = {
      {R"(["a","b\n"])", R"(["a","b\n"])"},
      {R"({"k":"v"})", R"({"k":"v"})"},
      {R"( "xyz" )", R"("xyz")"},
  };
  for (const row& r : small) {
    SCOPED_TRACE(r.text);
    std::string s(r.text);
    auto d = json::parse_document(std::move(s));
    s.assign(15, '#');  // overwrites the string's own bytes
    ASSERT_TRUE(d);
    json::document moved = std::move(*d);
    EXPECT_EQ(json::to_compact_text(moved.root()), r.compact);
  }
}

// A caller quotes a text that is not JSON in its error reply, so the reader
// must leave it as it was, and report the error parse_json reports.
TEST(json_document, a_text_that_is_not_json_is_left_as_it_was) {
  const std::string_view texts[] = {
      "",
      "x",
      "[1,2",
      "{\"a\":1}x",
      "{\n  \"a\": \"long enough to be on the heap \\q\"\n}",
      "{\"key\":\"value\",\n \"key2\" 1}",
      "[\"\\ud83d\\u0041\"]",
      "[\"unterminated and longer than sixteen bytes",
      "1e400",
      "[1,]",
      std::string_view("\"a\0\"", 4),
  };
  for (const std::string_view t : texts) {
    SCOPED_TRACE(t);
    std::string text(t);
    auto document = json::parse_document(std::move(text));
    ASSERT_FALSE(document);
    EXPECT_EQ(text, t);
    const auto parsed = json::parse_json(t);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(document.error().message, parsed.error().message);
    EXPECT_EQ(document.error().line, parsed.error().line);
    EXPECT_EQ(document.error().column, parsed.error().column);
  }
}

// What a document holds beside its text: one 8-byte tape word per literal
// and integer, two per float, string and array, three per object; the bytes
// of strings that had escapes; and 8 bytes per kept member. A large answer
// costs a bounded multiple of its text, not a heap block per value.
TEST(json_document, holds_a_slot_per_value_beside_its_text) {
  std::string ints = "[";
  for (int i = 0; i < 100000; ++i) ints += (i > 0 ? "," : "") + std::to_string(i % 100);
  ints += "]";
  const std::size_t ints_size = ints.size();
  const auto list = json::parse_document(std::move(ints));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->memory_bytes(), ints_size + 8 * (100000 + 2));

  std::string records = "[";
  for (int i = 0; i < 1000; ++i) {
    records += (i > 0 ? "," : "");
    records += R"({"b":"plain","a":"esc\n","b":1})";  // three members, two kept
  }
  records += "]";
  const std::size_t records_size = records.size();
  const auto objects = json::parse_document(std::move(records));
  ASSERT_TRUE(objects.has_value());
  // The array; each object, its three keys, two strings and an integer.
  const std::size_t words = 2 + 1000 * (3 + 3 * 2 + 2 * 2 + 1);
  const std::size_t unescaped = 1000 * std::string_view("esc\n").size();
  EXPECT_EQ(objects->memory_bytes(), records_size + 8 * words + unescaped + 8 * 1000 * 2);
}

namespace {

// Keeps the blocks it is given and refuses every block after `accept` of
// them, counting the ones it is handed after it first refused.
struct recording_sink final : json::text_sink {
  std::vector<std::string> blocks;
  std::size_t accept = SIZE_MAX;
  bool has_refused = false;
  std::size_t puts_after_refusal = 0;
  bool put(std::string_view block) override {
    if (has_refused) ++puts_after_refusal;
    if (blocks.size() == accept) {
      has_refused = true;
      return false;
    }
    blocks.emplace_back(block);
    return true;
  }
  std::string joined() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
};

// Equal texts; when they differ, where, without printing texts of megabytes.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "lengths " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << ": \"" << actual.substr(at, 40) << "\" where \"" << expected.substr(at, 40)
         << "\" was expected";
}

// 0 stands for the writer's default block size.
constexpr std::size_t default_block = 0;

template <typename V>
bool write_literal(recording_sink& sink, std::size_t block, const V& v, json::text_form form) {
  std::optional<json::text_writer> writer;
  if (block == default_block) {
    writer.emplace(sink);
  } else {
    writer.emplace(sink, block);
  }
  writer->raw("{\"text\":");
  writer->text_literal(v, form);
  writer->raw("}");
  return writer->finish();
}

std::string expected_literal(const json::value& v, json::text_form form) {
  std::string line = "{\"text\":";
  json::append_json_string(
      line, form == json::text_form::pretty ? json::to_pretty_text(v) : json::to_compact_text(v));
  return line + "}";
}

// Many small pieces with every kind of escape; its texts run to several
// blocks of the default size.
json::value large_value() {
  json::array items;
  for (int i = 0; i < 2500; ++i) {
    items.emplace_back(
        json::object{{"id", i},
                     {"say", "\"quoted\" \\ back\tslash\n\x01 \xc3\xa9\xf0\x9f\x98\x80"},
                     {"plain", "nothing to escape here"},
                     {"f", 0.25 * i},
                     {"nested", json::array{json::object{}, json::array{}, -i}}});
  }
  return json::value(std::move(items));
}

}  // namespace

TEST(json_document, text_literal_in_blocks_is_the_escaped_text) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  const json::value values[] = {
      "",
      "say \"hi\" \\ there",
      controls + "\x7f\xc3\xa9\xf0\x9f\x98\x80",
      json::object{{"k\"\\", json::array{1, -2, 3.5, nullptr, true}}, {"e", json::object{}}},
      json::array{std::string(1000, 'r'), json::array{json::array{}}},
      large_value(),
  };
  for (const json::value& v : values) {
    const json::document document = read(json::to_compact_text(v));
    for (const json::text_form form : {json::text_form::compact, json::text_form::pretty}) {
      const std::string expected = expected_literal(v, form);
      for (const std::size_t block :
           {std::size_t{1}, std::size_t{7}, std::size_t{64}, default_block}) {
        SCOPED_TRACE(expected.substr(0, 40) + " form " + std::to_string(int(form)) + " block " +
                     std::to_string(block));
        recording_sink from_value;
        EXPECT_TRUE(write_literal(from_value, block, v, form));
        EXPECT_TRUE(same_text(from_value.joined(), expected));
        recording_sink from_node;
        EXPECT_TRUE(write_literal(from_node, block, document.root(), form));
        EXPECT_TRUE(same_text(from_node.joined(), expected));
      }
    }
  }

  // The large text is handed over a block at a time, never whole.
  const json::value large = large_value();
  ASSERT_GT(json::pretty_text_size(large), 4u * 64 * 1024);
  const json::document document = read(json::to_compact_text(large));
  for (const std::size_t block : {std::size_t{7}, std::size_t{64 * 1024}}) {
    recording_sink sink;
    ASSERT_TRUE(write_literal(sink, block, document.root(), json::text_form::pretty));
    EXPECT_GT(sink.blocks.size(), 3u);
    std::size_t smallest = SIZE_MAX;
    std::size_t largest = 0;
    for (const std::string& b : sink.blocks) {
      smallest = std::min(smallest, b.size());
      largest = std::max(largest, b.size());
    }
    EXPECT_GT(smallest, 0u);
    EXPECT_LE(largest, block + 64);
  }
}

TEST(json_document, text_literal_stops_when_the_sink_refuses) {
  const json::value large = large_value();
  const json::document document = read(json::to_compact_text(large));
  for (const json::text_form form : {json::text_form::compact, json::text_form::pretty}) {
    const std::string expected = expected_literal(large, form);
    for (const std::size_t block : {std::size_t{7}, std::size_t{64}, default_block}) {
      for (const std::size_t accept : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE("block " + std::to_string(block) + " accept " + std::to_string(accept));
        recording_sink from_value;
        from_value.accept = accept;
        EXPECT_FALSE(write_literal(from_value, block, large, form));
        recording_sink from_node;
        from_node.accept = accept;
        EXPECT_FALSE(write_literal(from_node, block, document.root(), form));
        for (const recording_sink* sink : {&from_value, &from_node}) {
          EXPECT_TRUE(sink->has_refused);
          EXPECT_EQ(sink->puts_after_refusal, 0u);
          EXPECT_EQ(sink->blocks.size(), accept);
          EXPECT_TRUE(same_text(sink->joined(), expected.substr(0, sink->joined().size())));
        }
      }
    }
  }
}
