#include "service/forward.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include "json/json_writer.h"
#include "support/env_guard.h"
#include "support/loopback_server.h"
#include "support/requests.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using json::object;
using json::value;

const http::client_settings quick = network_settings(5s, 2s);

std::string call(std::string_view name, const value& arguments = object{}) {
  auto result = test_support::forward_tool_call(name, arguments, quick);
  return result ? test_support::compact_text(*result) : "unknown tool";
}

// The compact text of a tool result whose text is `text`; with the structured
// content when `structured` is given.
std::string result_text(std::string_view text, bool is_error,
                        std::optional<std::string_view> structured) {
  std::string out = "{\"content\":[{\"text\":";
  json::append_json_string(out, text);
  out += ",\"type\":\"text\"}],\"isError\":";
  out += is_error ? "true" : "false";
  if (structured) {
    out += ",\"structuredContent\":";
    out += *structured;
  }
  return out + "}";
}

TEST(forward, names_not_accepted_make_no_connection) {
  loopback_server server;
  env_guard env("VANTELMOR_URL", server.base_url());
  for (std::string_view name : {"Verify", "verify ", "", "ask/../verify"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name), "unknown tool");
  }
  EXPECT_EQ(server.connections(), 0u);
}

TEST(forward, the_service_answer_becomes_the_tool_result) {
  struct row {
    std::string answer;
    std::string reply;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const row rows[] = {
      {ok + "Content-Length: 20\r\n\r\n{\"b\":[1,2],\"a\":null}",
       result_text("{\n  \"a\": null,\n  \"b\": [\n    1,\n    2\n  ]\n}", false,
                   "{\"a\":null,\"b\":[1,2]}")},
      {ok + "Content-Length: 2\r\n\r\n42", result_text("42", false, std::nullopt)},
      {ok + "Content-Length: 9\r\n\r\n \"a\\tb\" \n",
       result_text("\"a\\tb\"", false, std::nullopt)},
      {ok + "Content-Length: 2\r\n\r\n[]", result_text("[]", false, std::nullopt)},
      {ok + "Content-Length: 0\r\n\r\n",
       result_text("{\n  \"error\": \"upstream JSON parse: EOF while parsing a value at line 1 "
                   "column 0\",\n  \"raw\": \"\"\n}",
                   true,
                   "{\"error\":\"upstream JSON parse: EOF while parsing a value at line 1 column "
                   "0\",\"raw\":\"\"}")},
      {ok + "\r\n<html>\xff</html>",
       result_text("{\n  \"error\": \"upstream JSON parse: expected value at line 1 column 1\",\n"
                   "  \"raw\": \"<html>\xef\xbf\xbd</html>\"\n}",
                   true,
                   "{\"error\":\"upstream JSON parse: expected value at line 1 column 1\",\"raw\":"
                   "\"<html>\xef\xbf\xbd</html>\"}")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.answer);
    loopback_server server;
    server.answer(r.answer);
    env_guard env("VANTELMOR_URL", server.base_url());
    EXPECT_EQ(call("verify"), r.reply);
  }
}

TEST(forward, failures_become_the_unreachable_form) {
  struct row {
    std::vector<server_action> script;
    std::string error;  // "{url}" stands for the request URL
  };
  const row rows[] = {
      {{read_request(), send("HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here")},
       "upstream unreachable: HTTP 404: not here"},
      {{read_request(), send("HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\nabcd")},
       "upstream unreachable: HTTP 500: "},
      {{read_request(), send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd")},
       "upstream unreachable: response body closed before all bytes were read"},
      {{read_request(), send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"), hold()},
       "upstream unreachable: timed out reading response"},
      {{read_request(), hold()},
       "upstream unreachable: {url}: Network Error: Network Error: Error encountered in the "
       "status line: timed out reading response"},
      {{read_request(), send("HTTP/1.1 2000 OK\r\n\r\n")},
       "upstream unreachable: {url}: Bad Status: Status code was wrong length"},
      // A Location that is not UTF-8 reaches the text decoded: one U+FFFD per
      // maximal invalid subpart.
      {{read_request(), send("HTTP/1.1 301 Moved\r\nLocation: http://[\xff]/\xf0\x9f\x98!\r\n"
                             "Content-Length: 0\r\n\r\n")},
       "upstream unreachable: {url}: Bad URL: Bad redirection: "
       "http://[\xef\xbf\xbd]/\xef\xbf\xbd!: invalid IPv6 address"},
  };
  for (const row& r : rows) {
    loopback_server server;
    server.on_connection(r.script);
    env_guard env("VANTELMOR_URL", server.base_url() + "/");
    std::string error = r.error;
    if (auto at = error.find("{url}"); at != std::string::npos) {
      error.replace(at, 5, server.base_url() + "/gaps");
    }
    SCOPED_TRACE(error);
    const value form = object{{"endpoint", server.base_url() + "/"}, {"error", error}};
    EXPECT_EQ(call("gaps"),
              result_text(json::to_pretty_text(form), true, json::to_compact_text(form)));
  }
}

// The name lookup goes through the settings' resolver, so no name leaves
// the machine.
TEST(forward, a_name_that_does_not_resolve_becomes_the_unreachable_form) {
  http::client_settings settings = quick;
  settings.open_stream = network([](const std::string&, const std::string&) -> net::lookup_result {
    return base::unexpected(net::error{.failed = net::error::what::lookup, .code = EAI_NONAME});
  });
  env_guard env("VANTELMOR_URL", "http://nosuch.invalid");
  const value form =
      object{{"endpoint", "http://nosuch.invalid"},
             {"error",
              "upstream unreachable: http://nosuch.invalid/ask: Dns Failed: resolve dns name "
              "'nosuch.invalid:80': failed to lookup address information: " +
                  std::string(gai_strerror(EAI_NONAME))}};
  EXPECT_EQ(test_support::compact_text(*test_support::forward_tool_call("ask", object{}, settings)),
            result_text(json::to_pretty_text(form), true, json::to_compact_text(form)));
}

TEST(forward, request_url_and_body) {
  struct row {
    std::string base_tail;  // after the server's base URL
    value arguments;
    std::string request_start;
  };
  const row rows[] = {
      {"", object{}, "POST /ask HTTP/1.1\r\n"},
      {"///", value(), "POST /ask HTTP/1.1\r\n"},
      {"/api/", object{{"z", 1}, {"a", object{{"y", true}, {"b", "x"}}}},
       "POST /api/ask HTTP/1.1\r\n"},
      {"/?k=v", object{}, "POST /?k=v/ask HTTP/1.1\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.base_tail);
    loopback_server server;
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    env_guard env("VANTELMOR_URL", server.base_url() + r.base_tail);
    call("ask", r.arguments);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string req = server.requests()[0];
    EXPECT_TRUE(req.starts_with(r.request_start)) << req;
    const std::string body = json::to_compact_text(r.arguments);
    EXPECT_TRUE(req.ends_with("\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body))
        << req;
  }
}

TEST(forward, credentials_are_sent_but_never_shown) {
  loopback_server server;
  server.answer("HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno");
  const std::string port = std::to_string(server.port());
  env_guard env("VANTELMOR_URL", "http://me:s3cret@127.0.0.1:" + port + "/");
  const std::string reply = call("attest");
  EXPECT_EQ(reply.find("s3cret"), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"endpoint\":\"http://me:***@127.0.0.1:" + port + "/\""), std::string::npos)
      << reply;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("\r\nAuthorization: Basic bWU6czNjcmV0\r\n"),
            std::string::npos);

  std::uint16_t free_port;
  {
    loopback_server gone;
    free_port = gone.port();
  }
  env_guard env2("VANTELMOR_URL", "http://me:s3cret@127.0.0.1:" + std::to_string(free_port));
  const std::string refused = call("attest");
  EXPECT_EQ(refused.find("s3cret"), std::string::npos) << refused;
  EXPECT_NE(refused.find("upstream unreachable: http://me:***@127.0.0.1:" +
                         std::to_string(free_port) + "/attest: Connection Failed: Connect error: "),
            std::string::npos)
      << refused;
}

TEST(forward, a_base_url_that_is_empty_or_only_slashes_fails_as_a_bad_url) {
  for (std::string base : {"", "///"}) {
    SCOPED_TRACE(base);
    env_guard env("VANTELMOR_URL", base);
    const value form =
        object{{"endpoint", base},
               {"error",
                "upstream unreachable: Bad URL: failed to parse URL: RelativeUrlWithoutBase: "
                "relative URL without a base"}};
    EXPECT_EQ(call("verify"),
              result_text(json::to_pretty_text(form), true, json::to_compact_text(form)));
  }
}

}  // namespace
}  // namespace service
