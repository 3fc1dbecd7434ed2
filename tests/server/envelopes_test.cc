// The size of a reply line worked out before its tool result is written,
// against the line actually written, for every form of the result.
#include "server/envelopes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/json_writer.h"
#include "service/tool_result.h"
#include "support/reply_line.h"

namespace server {
namespace {

using json::array;
using json::object;
using json::value;
using service::answer_form;

std::size_t written_line_size(const value& id, const value& answer, bool is_error,
                              answer_form form) {
  return test_support::line_of(reply(id, service::tool_result(answer, is_error, form))).size();
}

TEST(envelopes, ok_line_sizes_equal_the_lines_written) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  const value ids[] = {7, nullptr, "r\"\xc3\xa9\n", -2.5, object{{"k", array{1, "x"}}}};
  const value answers[] = {
      object{{"a\"\\", controls}, {"b", array{1, 2.25, nullptr, object{}}}, {"\xe2\x82\xac", true}},
      object{},
      array{object{{"x", "y"}}, array{}},
      "\"quoted\"\t" + controls,
      UINT64_MAX,
      1e-7,
      nullptr,
  };
  for (const value& id : ids) {
    for (const value& answer : answers) {
      for (const bool is_error : {false, true}) {
        for (const answer_form form : {answer_form::pretty_and_structured, answer_form::pretty_text,
                                       answer_form::compact_text}) {
          SCOPED_TRACE(json::to_compact_text(id) + " " + json::to_compact_text(answer) + " " +
                       std::to_string(static_cast<int>(form)));
          EXPECT_EQ(ok_line_size(id, test_support::tool_result_size(answer, is_error, form)),
                    written_line_size(id, answer, is_error, form));
        }
      }
    }
  }
}

}  // namespace
}  // namespace server
