// Reply lines stay within what every host reads: forms of the tool result at
// and one byte past the line cap, through the whole forwarding path.
#include <gtest/gtest.h>

#include <string>

#include "json/json_writer.h"
#include "server/dispatch.h"
#include "server/envelopes.h"
#include "service/forward.h"
#include "service/tool_result.h"
#include "support/env_guard.h"
#include "support/loopback_server.h"
#include "support/reply_line.h"
#include "support/requests.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using json::array;
using json::object;
using json::value;

// A tools/call of "ask" with no arguments.
value ask_request(const value& id) {
  return object{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", object{{"name", "ask"}, {"arguments", object{}}}}};
}

// The reply line (line feed included) for a service that answers `body`.
std::string reply_line_for(const value& id, const std::string& body) {
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
  env_guard env("VANTELMOR_URL", server.base_url());
  return line_of(test_support::handle_value(ask_request(id)));
}

std::string expected_line(const value& id, const value& answer, bool is_error,
                          service::answer_form form) {
  return line_of(server::reply(id, service::tool_result(answer, is_error, form)));
}

value answer_of_length(std::size_t n) { return object{{"a", std::string(n, 'x')}}; }

// An id and an answer {"a":"xx…"} whose reply line in `form` is exactly
// `line_bytes` long. The string counts once or twice; a longer id evens out
// an odd remainder.
struct sized_call {
  value id;
  value answer;
};
sized_call sized_for(service::answer_form form, std::size_t line_bytes) {
  for (const value& id : {value(7), value(70)}) {
    const auto line = [&](std::size_t n) {
      return server::ok_line_size(id, tool_result_size(answer_of_length(n), false, form));
    };
    const std::size_t per_byte = line(1) - line(0);
    const std::size_t rest = line_bytes - line(0);
    if (rest % per_byte == 0) return {id, answer_of_length(rest / per_byte)};
  }
  ADD_FAILURE() << "no answer of that size";
  return {};
}

TEST(reply_size, each_form_is_used_up_to_the_cap_and_no_further) {
  constexpr std::size_t cap = server::max_reply_line_bytes;
  static_assert(cap == 10'420'224);
  struct row {
    service::answer_form sized;  // the form whose line is made `line_bytes` long
    std::size_t line_bytes;
    service::answer_form expected;  // the form the reply comes in
  };
  const row rows[] = {
      {service::answer_form::pretty_and_structured, cap,
       service::answer_form::pretty_and_structured},
      {service::answer_form::pretty_and_structured, cap + 1, service::answer_form::pretty_text},
      {service::answer_form::pretty_text, cap, service::answer_form::pretty_text},
      {service::answer_form::pretty_text, cap + 1, service::answer_form::compact_text},
      {service::answer_form::compact_text, cap, service::answer_form::compact_text},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(r.sized)) + " " + std::to_string(r.line_bytes));
    const sized_call c = sized_for(r.sized, r.line_bytes);
    const std::string expected = expected_line(c.id, c.answer, false, r.expected);
    const std::string got = reply_line_for(c.id, json::to_compact_text(c.answer));
    EXPECT_LE(got.size(), cap);
    if (r.sized == r.expected) {
      EXPECT_EQ(got.size(), cap);
    }
    EXPECT_TRUE(got == expected) << got.substr(0, 200);
  }
}

TEST(reply_size, an_answer_too_large_for_every_form_becomes_an_error_object) {
  const sized_call c =
      sized_for(service::answer_form::compact_text, server::max_reply_line_bytes + 1);
  const std::string body = json::to_compact_text(c.answer);
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
  env_guard env("VANTELMOR_URL", server.base_url() + "/");
  const std::string got = line_of(test_support::handle_value(ask_request(c.id)));
  const value form =
      object{{"endpoint", server.base_url() + "/"},
             {"error", "upstream answer too large: " + std::to_string(body.size()) + " bytes"}};
  EXPECT_EQ(got, line_of(server::reply(c.id, service::tool_result(form, true))));
}

// An answer that fits a reply line beside a short id, but not beside the long
// id of its request: the too-large form says that it is the id that leaves no
// room, not the answer.
TEST(reply_size, an_answer_squeezed_out_by_its_id_is_not_called_too_large) {
  const value answer = answer_of_length(5'000'000);
  const std::string body = json::to_compact_text(answer);
  const value id = std::string(6'000'000, 'i');
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
  env_guard env("VANTELMOR_URL", server.base_url());
  const std::string got = line_of(test_support::handle_value(ask_request(id)));
  const value form = object{{"endpoint", server.base_url()},
                            {"error", "upstream answer of " + std::to_string(body.size()) +
                                          " bytes too large beside a request id of 6000002 bytes"}};
  EXPECT_TRUE(got == line_of(server::reply(id, service::tool_result(form, true))))
      << got.substr(got.size() - 300);
  EXPECT_LE(got.size(), server::max_reply_line_bytes);
  // Beside a short id the same answer fits whole.
  EXPECT_EQ(reply_line_for(value(1), body),
            expected_line(value(1), answer, false, service::answer_form::pretty_and_structured));
}

// Error replies quote a method or tool name cut to 256 bytes, so a huge name
// cannot make the line longer than a host reads.
TEST(reply_size, a_huge_method_or_tool_name_stays_within_the_cap) {
  const std::string name(10 * 1024 * 1024, 'n');
  const std::string cut = std::string(256, 'n') + "\u2026";
  const value unknown_method = object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", name}};
  EXPECT_EQ(line_of(test_support::handle_value(unknown_method)),
            R"({"error":{"code":-32601,"message":"unknown method: )" + cut +
                R"("},"id":1,"jsonrpc":"2.0"})" + "\n");
  const value unknown_tool = object{
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", object{{"name", name}}}};
  EXPECT_EQ(line_of(test_support::handle_value(unknown_tool)),
            R"({"error":{"code":-32601,"message":"no such tool: )" + cut +
                R"("},"id":1,"jsonrpc":"2.0"})" + "\n");
}

// An answer nested 127 deep: its pretty text would be some 37 times its
// size, so the reply carries the compact text, which fits.
TEST(reply_size, a_deeply_nested_answer_gets_its_compact_text) {
  array numbers;
  for (int i = 0; i < 1'000'000; ++i) numbers.emplace_back(100000 + i);
  value answer = std::move(numbers);
  for (int depth = 1; depth < 127; ++depth) {
    array outer;  // a braced list would copy the million numbers each time
    outer.push_back(std::move(answer));
    answer = std::move(outer);
  }
  const std::string body = json::to_compact_text(answer);
  ASSERT_GT(json::pretty_text_size(answer), 25 * server::max_reply_line_bytes);

  const std::string got = reply_line_for(value(5), body);
  EXPECT_TRUE(got == expected_line(value(5), answer, false, service::answer_form::compact_text))
      << got.substr(0, 200);
}

}  // namespace
}  // namespace server
