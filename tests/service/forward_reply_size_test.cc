// labels: loopback
// Reply lines stay within what every host reads: forms of the tool result at
// and one byte past the line cap, through the whole forwarding path.
#include <gtest/gtest.h>

#include <string>

#include "service/forward.h"
#include "service/tool_result.h"
#include "stdio/envelopes.h"
#include "stdio/json_writer.h"
#include "support/env_guard.h"
#include "support/loopback_server.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using stdio::json::array;
using stdio::json::object;
using stdio::json::value;

const http::client_settings quick{5s, 20s, "vantelmor-client/0.1.0"};

// The reply line (line feed included) for a service that answers `body`.
std::string reply_line_for(const value& id, const std::string& body) {
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
  env_guard env("VANTELMOR_URL", server.base_url());
  return stdio::to_compact_text(forward_tool_call(id, "ask", object{}, quick)) + "\n";
}

std::string expected_line(const value& id, const value& answer, bool is_error, answer_form form) {
  return stdio::to_compact_text(stdio::ok(id, tool_result(answer, is_error, form))) + "\n";
}

value answer_of_length(std::size_t n) { return object{{"a", std::string(n, 'x')}}; }

// An id and an answer {"a":"xx…"} whose reply line in `form` is exactly
// `line_bytes` long. The string counts once or twice; a longer id evens out
// an odd remainder.
struct sized_call {
  value id;
  value answer;
};
sized_call sized_for(answer_form form, std::size_t line_bytes) {
  for (const value& id : {value(7), value(70)}) {
    const auto line = [&](std::size_t n) {
      return stdio::ok_line_size(id, tool_result_size(answer_of_length(n), false, form));
    };
    const std::size_t per_byte = line(1) - line(0);
    const std::size_t rest = line_bytes - line(0);
    if (rest % per_byte == 0) return {id, answer_of_length(rest / per_byte)};
  }
  ADD_FAILURE() << "no answer of that size";
  return {};
}

TEST(forward_reply_size, each_form_is_used_up_to_the_cap_and_no_further) {
  constexpr std::size_t cap = stdio::max_reply_line_bytes;
  static_assert(cap == 10'420'224);
  struct row {
    answer_form sized;  // the form whose line is made `line_bytes` long
    std::size_t line_bytes;
    answer_form expected;  // the form the reply comes in
  };
  const row rows[] = {
      {answer_form::pretty_and_structured, cap, answer_form::pretty_and_structured},
      {answer_form::pretty_and_structured, cap + 1, answer_form::pretty_text},
      {answer_form::pretty_text, cap, answer_form::pretty_text},
      {answer_form::pretty_text, cap + 1, answer_form::compact_text},
      {answer_form::compact_text, cap, answer_form::compact_text},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(r.sized)) + " " + std::to_string(r.line_bytes));
    const sized_call c = sized_for(r.sized, r.line_bytes);
    const std::string expected = expected_line(c.id, c.answer, false, r.expected);
    const std::string got = reply_line_for(c.id, stdio::to_compact_text(c.answer));
    EXPECT_LE(got.size(), cap);
    if (r.sized == r.expected) {
      EXPECT_EQ(got.size(), cap);
    }
    EXPECT_TRUE(got == expected) << got.substr(0, 200);
  }
}

TEST(forward_reply_size, an_answer_too_large_for_every_form_becomes_an_error_object) {
  const sized_call c = sized_for(answer_form::compact_text, stdio::max_reply_line_bytes + 1);
  const std::string body = stdio::to_compact_text(c.answer);
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
  env_guard env("VANTELMOR_URL", server.base_url() + "/");
  const std::string got = stdio::to_compact_text(forward_tool_call(c.id, "ask", object{}, quick));
  const value form =
      object{{"endpoint", server.base_url() + "/"},
             {"error", "upstream answer too large: " + std::to_string(body.size()) + " bytes"}};
  EXPECT_EQ(got, stdio::to_compact_text(stdio::ok(c.id, tool_result(form, true))));
}

// An answer nested 127 deep: its pretty text would be some 37 times its
// size, so the reply carries the compact text, which fits.
TEST(forward_reply_size, a_deeply_nested_answer_gets_its_compact_text) {
  array numbers;
  for (int i = 0; i < 1'000'000; ++i) numbers.emplace_back(100000 + i);
  value answer = std::move(numbers);
  for (int depth = 1; depth < 127; ++depth) {
    array outer;  // a braced list would copy the million numbers each time
    outer.push_back(std::move(answer));
    answer = std::move(outer);
  }
  const std::string body = stdio::to_compact_text(answer);
  ASSERT_GT(stdio::pretty_text_size(answer), 25 * stdio::max_reply_line_bytes);

  const std::string got = reply_line_for(value(5), body);
  EXPECT_TRUE(got == expected_line(value(5), answer, false, answer_form::compact_text))
      << got.substr(0, 200);
}

}  // namespace
}  // namespace service
