// The order in which the forms of a tool result are tried, at the sizes
// worked out for each, and what each form leaves out.
#include "service/tool_result.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "json/json_value.h"
#include "support/reply_line.h"

namespace service {
namespace {

using json::array;
using json::object;
using json::value;

TEST(tool_result, forms_are_tried_in_order_at_exact_sizes) {
  const value answer = object{{"b", array{1, 2}}, {"a", "x\ny"}};
  const std::size_t whole =
      test_support::tool_result_size(answer, false, answer_form::pretty_and_structured);
  const std::size_t pretty =
      test_support::tool_result_size(answer, false, answer_form::pretty_text);
  const std::size_t compact =
      test_support::tool_result_size(answer, false, answer_form::compact_text);
  ASSERT_GT(whole, pretty);
  ASSERT_GT(pretty, compact);
  EXPECT_EQ(fitting_answer_form(answer, false, whole), answer_form::pretty_and_structured);
  EXPECT_EQ(fitting_answer_form(answer, false, whole - 1), answer_form::pretty_text);
  EXPECT_EQ(fitting_answer_form(answer, false, pretty), answer_form::pretty_text);
  EXPECT_EQ(fitting_answer_form(answer, false, pretty - 1), answer_form::compact_text);
  EXPECT_EQ(fitting_answer_form(answer, false, compact), answer_form::compact_text);
  EXPECT_EQ(fitting_answer_form(answer, false, compact - 1), std::nullopt);
  // "isError" true is one byte shorter than false.
  EXPECT_EQ(fitting_answer_form(answer, true, whole - 1), answer_form::pretty_and_structured);

  // An answer that is not an object has no structuredContent to leave out:
  // one byte short of its whole form goes straight to the compact text.
  const value list = array{1, array{2}};
  const std::size_t list_whole =
      test_support::tool_result_size(list, false, answer_form::pretty_and_structured);
  EXPECT_EQ(list_whole, test_support::tool_result_size(list, false, answer_form::pretty_text));
  EXPECT_EQ(fitting_answer_form(list, false, list_whole), answer_form::pretty_and_structured);
  EXPECT_EQ(fitting_answer_form(list, false, list_whole - 1), answer_form::compact_text);
}

TEST(tool_result, the_forms_differ_only_where_they_should) {
  const value answer = object{{"a", array{1}}};
  EXPECT_EQ(test_support::compact_text(tool_result(answer, false)),
            R"({"content":[{"text":"{\n  \"a\": [\n    1\n  ]\n}","type":"text"}],)"
            R"("isError":false,"structuredContent":{"a":[1]}})");
  EXPECT_EQ(test_support::compact_text(tool_result(answer, false, answer_form::pretty_text)),
            R"({"content":[{"text":"{\n  \"a\": [\n    1\n  ]\n}","type":"text"}],)"
            R"("isError":false})");
  EXPECT_EQ(test_support::compact_text(tool_result(answer, true, answer_form::compact_text)),
            R"({"content":[{"text":"{\"a\":[1]}","type":"text"}],"isError":true})");
}

}  // namespace
}  // namespace service
