#include "http/http_client.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include "support/env_guard.h"
#include "support/loopback_server.h"
#include "support/send_outcome.h"
#include "support/test_settings.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

const http::client_settings test_settings = network_settings(5s, 10s);

std::string post(const std::string& url, std::string_view body = "{\"a\":1}",
                 const http::client_settings& settings = test_settings) {
  http::client c(settings);
  http::request req = c.make_request("POST", url);
  return describe(c.send(req, body));
}

TEST(http_client, request_bytes) {
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(post(server.base_url() + "/verify", "{\"entity\":\"e12\"}x"), "response 200: ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "POST /verify HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "User-Agent: vantelmor-client/0.1.0\r\n"
                "Accept: */*\r\n"
                "Content-Type: application/json\r\n"
                "Content-Length: 17\r\n"
                "\r\n"
                "{\"entity\":\"e12\"}x");
}

TEST(http_client, request_line_host_and_authorization_follow_the_url) {
  struct row {
    std::string url_tail;  // after "http://"
    std::string request_line, authorization;
  };
  const row rows[] = {
      {"user:pa%20ss@127.0.0.1:{port}/verify", "POST /verify HTTP/1.1",
       "Authorization: Basic dXNlcjpwYSUyMHNz\r\n"},
      {"user@127.0.0.1:{port}/ask", "POST /ask HTTP/1.1", "Authorization: Basic dXNlcjo=\r\n"},
      {"127.0.0.1:{port}/?q=1/verify", "POST /?q=1/verify HTTP/1.1", ""},
      {"127.0.0.1:{port}/a%20b/gaps#frag", "POST /a%20b/gaps HTTP/1.1", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.url_tail);
    loopback_server server;
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    std::string url = "http://" + r.url_tail;
    url.replace(url.find("{port}"), 6, std::to_string(server.port()));
    EXPECT_EQ(post(url, "{}"), "response 200: ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], r.request_line +
                                        "\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                        "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                                        "Content-Type: application/json\r\nContent-Length: 2\r\n" +
                                        r.authorization + "\r\n{}");
  }
}

TEST(http_client, statuses_and_body_framing) {
  struct row {
    std::string answer, outcome;
  };
  const row rows[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nno answer", "status 404: no answer"},
      {"HTTP/1.1 503\r\n\r\ndown", "status 503: down"},
      {"HTTP/1.1 399 Odd\r\nContent-Length: 1\r\n\r\n1", "response 399: 1"},
      {"HTTP/1.1 300 Choices\r\nLocation: /x\r\nContent-Length: 1\r\n\r\n2", "response 300: 2"},
      {"HTTP/1.1 301 Moved\r\nContent-Length: 1\r\n\r\n3", "response 301: 3"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\n{\"a\r\n2\r\n\":\r\n1\r\n1\r\n0\r\n\r\n",
       "response 200: {\"a\":1"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "response 200: <read error: "
       "Error while decoding chunks>"},
      {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc", "response 200: 3\r\nabc"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
       "response 200: <read error: response body closed before all bytes were read>"},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\nplain", "response 200: plain"},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", "response 204: "},
      {"HTTP/1.1 200 OK\r\n\r\n\xff", "response 200: \xef\xbf\xbd"},
      {"HTTP/1.1 20x OK\r\n\r\n",
       "failure: {url}: Bad Status: unable to parse status as u16 (20x)"},
      {"", "failure: {url}: Network Error: Unexpected EOF"},
      {"HTTP/1.1 200 OK\r\nA: b",
       "failure: {url}: Network Error: Header field didn't end with \\n: [65, 58, 32, 98]"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.answer);
    loopback_server server;
    server.answer(r.answer);
    const std::string url = server.base_url() + "/verify";
    std::string expected = r.outcome;
    if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, url);
    EXPECT_EQ(post(url), expected);
  }
}

TEST(http_client, failures_before_and_during_connecting) {
  std::uint16_t free_port;
  {
    loopback_server gone;
    free_port = gone.port();
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(free_port) + "/verify";
  struct row {
    std::string url, outcome;
  };
  const row rows[] = {
      {refused, "failure: " + refused +
                    ": Connection Failed: Connect error: Connection refused (os error 111)"},
      {"http://u:secret@127.0.0.1:" + std::to_string(free_port) + "/verify",
       "failure: http://u:***@127.0.0.1:" + std::to_string(free_port) +
           "/verify: Connection Failed: Connect error: Connection refused (os error 111)"},
      {"/verify",
       "failure: Bad URL: failed to parse URL: RelativeUrlWithoutBase: relative URL "
       "without a base"},
      {"",
       "failure: Bad URL: failed to parse URL: RelativeUrlWithoutBase: relative URL without a "
       "base"},
      {"mailto:x/verify", "failure: Bad URL: failed to parse URL: EmptyHost: empty host"},
      {"http://[::1/verify",
       "failure: Bad URL: failed to parse URL: InvalidIpv6Address: invalid IPv6 address"},
      {"http://127.0.0.1:99999/verify",
       "failure: Bad URL: failed to parse URL: InvalidPort: invalid port number"},
      {"FTP://Example.COM:2121/verify",
       "failure: ftp://example.com:2121/verify: Unknown Scheme: unknown scheme 'ftp'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(post(r.url), r.outcome);
  }
}

TEST(http_client, a_name_lookup_goes_through_the_resolver_of_the_settings) {
  client_settings settings = test_settings;
  // The lookup runs on a worker thread, which owns its share of the record.
  auto asked = std::make_shared<std::vector<std::string>>();
  settings.open_stream =
      network([asked](const std::string& host, const std::string& port) -> net::lookup_result {
        asked->push_back(host + ":" + port);
        return base::unexpected(net::error{.failed = net::error::what::lookup, .code = EAI_NONAME});
      });
  EXPECT_EQ(post("http://nosuch.invalid/verify", "{}", settings),
            "failure: http://nosuch.invalid/verify: Dns Failed: resolve dns name "
            "'nosuch.invalid:80': failed to lookup address information: " +
                std::string(gai_strerror(EAI_NONAME)));
  EXPECT_EQ(*asked, std::vector<std::string>{"nosuch.invalid:80"});
}

TEST(http_client, a_malformed_header_fails_before_anything_else) {
  http::client c(test_settings);
  http::request req = c.make_request("POST", "not a url");
  req.headers.add("Bad Name", "v");
  EXPECT_EQ(describe(c.send(req, "{}")), "failure: Bad Header: invalid header 'Bad Name: v'");
}

// The Authorization line is dropped and made again from the new URL, which a
// relative Location inherits the credentials into (URL Standard).
TEST(http_client, a_302_becomes_a_get_without_body_on_the_same_connection) {
  loopback_server server;
  server.on_connection(
      {read_request(),
       send("HTTP/1.1 302 Found\r\nLocation: /moved?x=1\r\nContent-Length: 0\r\n\r\n"),
       read_request(), send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nmoved")});
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(post("http://user:pw@" + host + "/verify"), "response 200: move");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(server.requests()[1],
            "GET /moved?x=1 HTTP/1.1\r\nHost: " + host +
                "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                "Content-Type: application/json\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n");
}

TEST(http_client, redirects_to_another_host_open_a_new_connection) {
  loopback_server target("::1");
  target.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv6");
  loopback_server first;
  first.answer("HTTP/1.1 303 See Other\r\nLocation: " + target.base_url() +
               "/there\r\nContent-Length: 0\r\n\r\n");
  const std::string with_credentials =
      "http://user:pw@127.0.0.1:" + std::to_string(first.port()) + "/verify";
  EXPECT_EQ(post(with_credentials), "response 200: v6");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.requests()[0],
            "GET /there HTTP/1.1\r\nHost: [::1]:" + std::to_string(target.port()) +
                "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                "Content-Type: application/json\r\n\r\n");
}

TEST(http_client, connections_that_may_not_be_reused_are_not) {
  const std::string answers[] = {
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\n",  // body not yet in
      "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n",                       // until close
  };
  for (const std::string& a : answers) {
    SCOPED_TRACE(a);
    loopback_server server;
    server.on_connection({read_request(), send(a), hold()});
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(post(server.base_url() + "/verify"), "response 200: ok");
    EXPECT_EQ(server.connections(), 2u);
  }
}

TEST(http_client, a_get_on_a_reused_connection_that_was_closed_is_sent_again) {
  loopback_server server;
  server.on_connection({read_request(),
                        send("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"),
                        reset_connection()});
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(post(server.base_url() + "/verify"), "response 200: ok");
  EXPECT_EQ(server.connections(), 2u);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(server.requests()[1].starts_with("GET /b HTTP/1.1\r\n"));
}

TEST(http_client, a_post_is_never_sent_twice) {
  loopback_server server;
  server.on_connection({read_request(), reset_connection()});
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  const std::string url = server.base_url() + "/verify";
  const std::string got = post(url);
  EXPECT_TRUE(got.starts_with("failure: " + url + ": Network Error: ")) << got;
  EXPECT_EQ(server.connections(), 1u);
}

TEST(http_client, 307_and_308_end_a_post_and_their_body_is_the_answer) {
  for (std::string code : {"307", "308"}) {
    loopback_server server;
    server.answer("HTTP/1.1 " + code + " Again\r\nLocation: /b\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(post(server.base_url() + "/verify"), "response " + code + ": {}");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(http_client, four_redirects_are_followed_and_the_fifth_fails) {
  loopback_server server;
  std::vector<server_action> script;
  for (int i = 0; i < 4; ++i) {
    script.push_back(read_request());
    script.push_back(send("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) +
                          "\r\nContent-Length: 0\r\n\r\n"));
  }
  auto fifth = script;
  script.push_back(read_request());
  script.push_back(send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  server.on_connection(script);
  EXPECT_EQ(post(server.base_url() + "/verify"), "response 200: ok");
  EXPECT_EQ(server.requests().size(), 5u);

  // The fifth 3xx fails whatever it carries, even without a Location.
  loopback_server too_many;
  fifth.push_back(read_request());
  fifth.push_back(send("HTTP/1.1 399 Nothing\r\nContent-Length: 0\r\n\r\n"));
  fifth.back().bytes = "HTTP/1.1 300 Choices\r\nContent-Length: 0\r\n\r\n";
  too_many.on_connection(fifth);
  const std::string url = too_many.base_url() + "/verify";
  EXPECT_EQ(post(url), "failure: " + url + ": Too Many Redirects: reached max redirects (5)");
}

TEST(http_client, bad_redirect_targets_fail_with_the_request_url) {
  struct row {
    std::string location, outcome;
  };
  const row rows[] = {
      {"http://[::1", ": Bad URL: Bad redirection: http://[::1: invalid IPv6 address"},
      {"http://a b/", ": Bad URL: Bad redirection: http://a b/: invalid domain character"},
      {"ftp://127.0.0.1/x", ": Unknown Scheme: unknown scheme 'ftp'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.location);
    loopback_server server;
    server.answer("HTTP/1.1 302 Found\r\nLocation: " + r.location +
                  "\r\nContent-Length: 0\r\n\r\n");
    const std::string url = server.base_url() + "/verify";
    EXPECT_EQ(post(url), "failure: " + url + r.outcome);
  }
}

TEST(http_client, proxy_variables_are_ignored) {
  std::vector<std::unique_ptr<env_guard>> guards;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    guards.push_back(std::make_unique<env_guard>(name, "http://127.0.0.1:9"));
  }
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(post(server.base_url() + "/verify"), "response 200: ok");
}

TEST(http_client, the_overall_limit_bounds_the_head_the_body_and_redirects) {
  const http::client_settings quick = network_settings(5s, 300ms);
  {
    loopback_server server;
    server.on_connection({read_request(), hold()});
    const std::string url = server.base_url() + "/verify";
    EXPECT_EQ(post(url, "{}", quick),
              "failure: " + url +
                  ": Network Error: Network Error: Error encountered in the status line: timed out "
                  "reading response");
  }
  {
    loopback_server server;
    server.on_connection(
        {read_request(), send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"), hold()});
    EXPECT_EQ(post(server.base_url() + "/verify", "{}", quick),
              "response 200: <read error: timed out reading response>");
  }
  {
    // A trickling head never resets the clock: the limit is for the whole send.
    loopback_server server;
    server.on_connection({read_request(), send("HTTP/1.1 200 OK\r\n"),
                          trickle("X: " + std::string(200, 'x'), 20ms), hold()});
    const std::string url = server.base_url() + "/verify";
    EXPECT_EQ(post(url, "{}", network_settings(5s, 1s, "ua")),
              "failure: " + url +
                  ": Network Error: Network Error: Error encountered in a header: timed out "
                  "reading response");
  }
}

TEST(http_client, an_overall_deadline_passed_during_the_connect_fails_the_send) {
  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  const std::string url = server.base_url() + "/verify";
  EXPECT_EQ(post(url, "{}", network_settings(5s, 0s, "ua")),
            "failure: " + url + ": Network Error: timed out reading response");
  EXPECT_TRUE(server.requests().empty());
}

TEST(http_client, a_write_that_outlasts_the_time_left_gives_the_system_text) {
  loopback_server server;
  server.on_connection({pause(60s)});  // never reads: the socket buffers fill up
  const std::string url = server.base_url() + "/verify";
  const std::string body(64 << 20, 'x');
  EXPECT_EQ(post(url, body, network_settings(5s, 300ms, "ua")),
            "failure: " + url + ": Network Error: Resource temporarily unavailable (os error 11)");
}

TEST(http_client, the_connect_limit_bounds_one_connection_setup) {
  unanswering_listener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/verify";
  EXPECT_EQ(post(url, "{}", network_settings(300ms, 10s, "ua")),
            "failure: " + url + ": Connection Failed: Connect error: connection timed out");
}

}  // namespace
}  // namespace http
