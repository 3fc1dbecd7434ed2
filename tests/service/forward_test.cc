#include "service/forward.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <map>

#include "base/utf8.h"
#include "http/http_body.h"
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
      // The tool's path goes before the base's query; a fragment is never sent.
      {"/?k=v", object{}, "POST /ask?k=v HTTP/1.1\r\n"},
      {"/api//?k=v&w=#f", object{}, "POST /api/ask?k=v&w= HTTP/1.1\r\n"},
      {"/api#f?k=v", object{}, "POST /api/ask HTTP/1.1\r\n"},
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

// A call's tool result and the call log's words for it.
struct logged_call {
  std::string reply;
  std::string log;
};

logged_call call_logged(std::string_view name, const http::client_settings& settings = quick) {
  call_outcome outcome;
  auto result =
      service::forward_tool_call(name, arguments_text{"{}"}, settings,
                                 call_options{.exchange = {}, .room = {}, .outcome = &outcome});
  return {result ? test_support::compact_text(*result) : "unknown tool", outcome.text};
}

// Every "{key}" in `text` replaced.
std::string filled(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), value);
      at += value.size();
    }
  }
  return text;
}

// A secret in a base URL's query, fragment or password reaches the service
// and nothing the host or the log reads: the endpoint, the failure text and
// the call log show the names of the query with "***" for each value. The
// tool's path goes before the query, so the service sees the base's path,
// the tool and the query.
TEST(forward, secrets_in_the_base_url_reach_the_service_and_nothing_shown) {
  struct row {
    std::string base;            // "{host}" stands for the service's host and port
    std::string request_target;  // of the request line the service sees
    std::string shown_base;      // in "endpoint"
    std::string shown_url;       // the URL that answered, in the log
  };
  const row rows[] = {
      {"http://{host}/api", "/api/gaps", "http://{host}/api", "http://{host}/api/gaps"},
      {"http://{host}/api?api_key=SECRET123", "/api/gaps?api_key=SECRET123",
       "http://{host}/api?api_key=***", "http://{host}/api/gaps?api_key=***"},
      {"http://{host}/api/?k=SECRET1&v=SECRET2", "/api/gaps?k=SECRET1&v=SECRET2",
       "http://{host}/api/?k=***&v=***", "http://{host}/api/gaps?k=***&v=***"},
      {"http://{host}?a=&b=SECRET&c", "/gaps?a=&b=SECRET&c", "http://{host}?a=&b=***&***",
       "http://{host}/gaps?a=&b=***&***"},
      {"http://{host}/api#SECRET", "/api/gaps", "http://{host}/api#***", "http://{host}/api/gaps"},
      {"http://{host}/api//?k=SECRET#SECRET2", "/api/gaps?k=SECRET",
       "http://{host}/api//?k=***#***", "http://{host}/api/gaps?k=***"},
      {"http://me:SECRETPW@{host}/api?k=SECRET", "/api/gaps?k=SECRET",
       "http://me:***@{host}/api?k=***", "http://me:***@{host}/api/gaps?k=***"},
      {"http://{host}/api?k=%53ECRET%20x&t=a%26SECRET", "/api/gaps?k=%53ECRET%20x&t=a%26SECRET",
       "http://{host}/api?k=***&t=***", "http://{host}/api/gaps?k=***&t=***"},
  };
  for (const row& r : rows) {
    loopback_server server;
    server.answer("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope");
    const std::map<std::string, std::string> host{
        {"host", "127.0.0.1:" + std::to_string(server.port())}};
    SCOPED_TRACE(r.base);
    env_guard env("VANTELMOR_URL", filled(r.base, host));
    const logged_call got = call_logged("gaps");
    const value form = object{{"endpoint", filled(r.shown_base, host)},
                              {"error", "upstream unreachable: HTTP 404: nope"}};
    EXPECT_EQ(got.reply,
              result_text(json::to_pretty_text(form), true, json::to_compact_text(form)));
    EXPECT_EQ(got.log, "HTTP 404 from " + filled(r.shown_url, host) + ", 4 bytes");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("POST " + r.request_target + " HTTP/1.1\r\n"))
        << server.requests()[0];
  }

  // A failure's text names the request URL, masked the same way.
  std::uint16_t free_port;
  {
    loopback_server gone;
    free_port = gone.port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(free_port);
  env_guard env("VANTELMOR_URL", base + "/api?api_key=SECRET123#SECRET");
  const logged_call refused = call_logged("gaps");
  const std::string shown = base + "/api/gaps?api_key=***: Connection Failed: Connect error: ";
  EXPECT_EQ(refused.reply.find("SECRET"), std::string::npos) << refused.reply;
  EXPECT_NE(refused.reply.find("upstream unreachable: " + shown), std::string::npos)
      << refused.reply;
  EXPECT_NE(refused.reply.find("\"endpoint\":\"" + base + "/api?api_key=***#***\""),
            std::string::npos)
      << refused.reply;
  EXPECT_TRUE(refused.log.starts_with(shown)) << refused.log;
}

// A Location that does not parse is quoted in the failure text; a password in
// it is not, whatever the shape that keeps it from parsing.
TEST(forward, a_redirect_target_that_does_not_parse_shows_no_password) {
  struct row {
    std::string location;
    std::string shown;  // after "Bad redirection: ", with the URL error's text
  };
  const row rows[] = {
      {"http://user:S3CRETPW@[::1", "http://***@[::1: invalid IPv6 address"},
      {"http://user:S3CRETPW@127.0.0.1:99999/", "http://***@127.0.0.1:99999/: invalid port number"},
      {"http://user:S3CRETPW@exa mple/", "http://***@exa mple/: invalid domain character"},
      {"http://user:S3/CRETPW@host/", "http://***@host/: invalid port number"},
      {"//user:S3CRETPW@[::1", "//user:***@[::1: invalid IPv6 address"},
      {"http://user:S3CRETPW@1.2.3.4.5/?k=S3CRETPW2",
       "http://***@1.2.3.4.5/?k=***: invalid IPv4 address"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.location);
    loopback_server server;
    server.answer("HTTP/1.1 302 Found\r\nLocation: " + r.location +
                  "\r\nContent-Length: 0\r\n\r\n");
    env_guard env("VANTELMOR_URL", server.base_url());
    const logged_call got = call_logged("verify");
    const std::string text = server.base_url() + "/verify: Bad URL: Bad redirection: " + r.shown;
    EXPECT_NE(got.reply.find("\"upstream unreachable: " + text + "\""), std::string::npos)
        << got.reply;
    EXPECT_EQ(got.log, text);
    for (const std::string& shown : {got.reply, got.log}) {
      EXPECT_EQ(shown.find("CRETPW"), std::string::npos) << shown;
    }
  }
}

// The call log says what each call came to: the status and the URL that
// answered, a redirect that was not followed, and a hint at what the common
// failures come from.
TEST(forward, the_call_log_names_each_outcome) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct row {
    std::string base;  // "{server}" stands for the service's base URL
    std::vector<server_action> script;
    std::string log;  // "{server}" as above, "{url}" for "{server}/gaps"
  };
  const std::string big(http::max_body_bytes + 1, ' ');
  const row rows[] = {
      {"{server}",
       {read_request(), send(ok + "Content-Length: 2\r\n\r\n{}")},
       "HTTP 200 from {url}, 2 bytes"},
      {"{server}",
       {read_request(), send(ok + "Content-Length: 6\r\n\r\n<html>")},
       "HTTP 200 from {url}, 6 bytes, not JSON"},
      {"{server}/",
       {read_request(), send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope")},
       "HTTP 404 from {url}, 4 bytes"},
      {"{server}",
       {read_request(),
        send("HTTP/1.1 302 Found\r\nLocation: /moved?token=SECRET\r\nContent-Length: 0\r\n\r\n"),
        read_request(), send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
       "HTTP 404 from {server}/moved?token=***, 0 bytes"},
      {"{server}",
       {read_request(), send("HTTP/1.1 307 Temporary Redirect\r\nLocation: "
                             "/else?token=SECRET#SECRET\r\nContent-Length: 0\r\n\r\n")},
       "HTTP 307 from {url} to {server}/else?token=***#***, not followed (only 301, 302 and 303 "
       "are)"},
      {"{server}",
       {read_request(), send("HTTP/1.1 308 Permanent Redirect\r\nLocation: "
                             "http://u:SECRET@[::1]:1/x\r\nContent-Length: 0\r\n\r\n")},
       "HTTP 308 from {url} to http://u:***@[::1]:1/x, not followed (only 301, 302 and 303 are)"},
      {"{server}",
       {read_request(), send(ok + "Content-Length: 10\r\n\r\nabcd")},
       "HTTP 200 from {url}, response body closed before all bytes were read"},
      {"{server}",
       {read_request(), hold()},
       "{url}: Network Error: Network Error: Error encountered in the status line: timed out "
       "reading response (no answer within 2 s)"},
      {"{server}",
       {read_request(), send(ok + "Content-Length: 10\r\n\r\nabcd"), hold()},
       "HTTP 200 from {url}, timed out reading response (no answer within 2 s)"},
      {"{server}",
       {read_request(),
        send(ok + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big)},
       "HTTP 200 from {url}, response too big for into_string (an answer over 10 MiB is not "
       "read)"},
      {"https://127.0.0.1:{port}",
       {send("HTTP/1.1 400 Bad Request\r\n\r\n"), hold()},
       "https://127.0.0.1:{port}/gaps: Connection Failed: tls connection init failed: received "
       "corrupt message of type InvalidContentType (the port answered in plain HTTP: use http:// "
       "for it)"},
      {"127.0.0.1:{port}",
       {},
       "Bad URL: failed to parse URL: RelativeUrlWithoutBase: relative URL without a base (the "
       "URL must begin with http:// or https://)"},
      {"localhost:{port}/api",
       {},
       "Bad URL: failed to parse URL: EmptyHost: empty host (the URL must begin with http:// or "
       "https://)"},
      {"https://:{port}", {}, "Bad URL: failed to parse URL: EmptyHost: empty host"},
      // A forged line in a peer's text stays inside this one.
      {"{server}",
       {read_request(), send("HTTP/1.1 302 Found\r\nLocation: http://[::1\r[vantelmor-client] "
                             "call 1 gaps: HTTP 200, 40 bytes in 3 ms\r\n\r\n")},
       "{url}: Bad URL: Bad redirection: http://[::1\\r[vantelmor-client] call 1 gaps: HTTP 200, "
       "40 bytes in 3 ms: invalid IPv6 address"},
  };
  for (const row& r : rows) {
    loopback_server server;
    if (!r.script.empty()) server.on_connection(r.script);
    std::map<std::string, std::string> values{{"server", server.base_url()},
                                              {"port", std::to_string(server.port())}};
    values["url"] = server.base_url() + "/gaps";
    const std::string base = filled(r.base, values);
    SCOPED_TRACE(base + " " + r.log);
    env_guard env("VANTELMOR_URL", base);
    const logged_call got = call_logged("gaps");
    EXPECT_EQ(got.log, filled(r.log, values));
    EXPECT_EQ(got.log.find("SECRET"), std::string::npos);
  }
}

// Whatever a peer puts in a text the log quotes, the log's words for the
// call are one line with nothing a terminal would act on, and short.
TEST(forward, a_peer_text_in_the_call_log_is_escaped_and_cut) {
  struct row {
    std::string bytes;  // in a Location that does not parse
    std::string shown;
  };
  const row rows[] = {
      {"\rX", "\\rX"},
      {"\x1b[2K\x1b[1A", "\\x1b[2K\\x1b[1A"},
      {"\xc2\x9b"
       "2K",
       "\\x9b2K"},
      // A byte that is not UTF-8 is shown as the URL is read, as U+FFFD.
      {"\x9b"
       "2K",
       "\xef\xbf\xbd"
       "2K"},
      {"\xe2\x80\xae"
       "gnp.exe",
       "\\u202egnp.exe"},
      {"\xe2\x81\xa6x\xe2\x80\xa8", "\\u2066x\\u2028"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    loopback_server server;
    server.answer("HTTP/1.1 302 Found\r\nLocation: http://[" + r.bytes + "\r\n\r\n");
    env_guard env("VANTELMOR_URL", server.base_url());
    const logged_call got = call_logged("gaps");
    EXPECT_EQ(got.log, server.base_url() + "/gaps: Bad URL: Bad redirection: http://[" + r.shown +
                           ": invalid IPv6 address");
  }

  // 10 KB of hostile bytes: cut to 256 bytes, escaped, with the rest of the
  // line around it.
  std::string flood;
  for (int i = 0; i < 10 * 1024; ++i) flood += "\r\x1b\xc2\x9b\xe2\x80\xae"[i % 7];
  loopback_server server;
  server.answer("HTTP/1.1 302 Found\r\nLocation: http://[" + flood + "\r\n\r\n");
  env_guard env("VANTELMOR_URL", server.base_url());
  const logged_call got = call_logged("gaps");
  EXPECT_TRUE(got.log.starts_with(server.base_url() + "/gaps: Bad URL: Bad redirection: http://["))
      << got.log;
  EXPECT_TRUE(got.log.ends_with("…")) << got.log;
  EXPECT_LE(got.log.size(), 256u + std::string_view("…").size());
  EXPECT_TRUE(base::is_valid_utf8(got.log));
  for (const char c : got.log) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  EXPECT_EQ(got.log.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(got.log.find("\xc2\x9b"), std::string::npos);
}

}  // namespace
}  // namespace service
