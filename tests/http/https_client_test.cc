// The HTTP client over TLS: https URLs go through the TLS layer with the
// configuration of the client's settings (here one trusting a throwaway test
// CA), with the same request bytes and redirect rules as over plain TCP.
#include <gtest/gtest.h>

#include <variant>

#include "http/http_client.h"
#include "support/loopback_server.h"
#include "support/send_outcome.h"
#include "support/test_settings.h"
#include "support/test_tls.h"
#include "tls/tls.h"

namespace {

using namespace std::chrono_literals;
using http::client;
using http::client_settings;
using test_support::server_behaviour;
using test_support::tls_server;
using test_support::tls_server_options;

class https_client : public ::testing::Test {
 protected:
  https_client() {
    auto made = tls::make_tls_config(ca.pem());
    EXPECT_TRUE(made);
    if (made) config = *made;
  }

  tls_server_options options() {
    tls_server_options out;
    out.leaf = test_support::make_leaf(ca);
    out.read_http_request = true;
    return out;
  }

  client_settings settings(std::chrono::milliseconds connect = 10s,
                           std::chrono::milliseconds overall = 20s) const {
    return client_settings{.connect_limit = connect,
                           .overall_limit = overall,
                           .user_agent = "vantelmor-client/0.1.0",
                           .open_stream = test_support::network(net::system_resolve, config)};
  }

  static base::result<http::response, http::failure> post(const client_settings& settings,
                                                          const std::string& url) {
    client c(settings);
    auto req = c.make_request("POST", url);
    return c.send(req, "{}");
  }

  base::result<http::response, http::failure> post(std::uint16_t port,
                                                   std::chrono::milliseconds overall = 20s,
                                                   std::string_view host = "localhost") const {
    return post(settings(10s, overall),
                "https://" + std::string(host) + ":" + std::to_string(port) + "/verify");
  }

  // "CODE: BODY" (an unreadable body as "<TEXT>"), "failure: TEXT" or
  // "status failure".
  std::string post_text(const std::string& url) const {
    base::result<http::response, http::failure> sent = post(settings(5s, 10s), url);
    if (!sent) return "failure: " + sent.error().display_text();
    auto* r = &*sent;
    if (r->status() >= 400) return "status failure";
    auto body = test_support::read_body(*r);
    return std::to_string(r->status()) + ": " + (body ? *body : "<" + body.error().text() + ">");
  }

  static std::string failure_text(const base::result<http::response, http::failure>& sent) {
    return sent ? "no failure" : sent.error().display_text();
  }

  test_support::test_cert ca = test_support::make_test_ca();
  std::shared_ptr<const tls::tls_config> config;
};

TEST_F(https_client, posts_over_tls_and_a_second_call_resumes) {
  auto opts = options();
  opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
  opts.connections = 2;
  tls_server server(opts);
  for (int call = 0; call < 2; ++call) {
    auto sent = post(server.port());
    auto* resp = (sent && sent->status() < 400 ? &*sent : nullptr);
    ASSERT_NE(resp, nullptr) << failure_text(sent);
    EXPECT_EQ(resp->status(), 200);
    auto body = test_support::read_body(*resp);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "{\"ok\":true}");
  }
  auto seen = server.finish();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].request.substr(0, 22), "POST /verify HTTP/1.1\r");
  EXPECT_EQ(seen[0].sni, "localhost");
  EXPECT_FALSE(seen[0].session_reused);
  EXPECT_TRUE(seen[1].session_reused);
}

TEST_F(https_client, sends_the_same_head_and_reads_the_answer) {
  auto opts = options();
  opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"tls\":true}";
  tls_server server(opts);
  const std::string host = "localhost:" + std::to_string(server.port());
  EXPECT_EQ(post_text("https://" + host + "/verify"), "200: {\"tls\":true}");
  const auto records = server.finish();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].request,
            "POST /verify HTTP/1.1\r\nHost: " + host +
                "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
}

TEST_F(https_client, without_a_configuration_only_the_built_in_roots_are_trusted) {
  auto opts = options();
  opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  tls_server server(opts);
  client_settings shared = settings();
  shared.open_stream = test_support::network(net::system_resolve, nullptr);
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/verify";
  EXPECT_EQ(failure_text(post(shared, url)),
            url +
                ": Connection Failed: tls connection init failed: invalid peer certificate: "
                "UnknownIssuer");
}

TEST_F(https_client, a_redirect_from_https_to_plain_http_is_followed) {
  test_support::loopback_server plain;
  plain.answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain");
  auto opts = options();
  opts.answer =
      "HTTP/1.1 302 Found\r\nLocation: " + plain.base_url() + "/there\r\nContent-Length: 0\r\n\r\n";
  tls_server server(opts);
  EXPECT_EQ(post_text("https://localhost:" + std::to_string(server.port()) + "/verify"),
            "200: plain");
  server.finish();
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_TRUE(plain.requests()[0].starts_with("GET /there HTTP/1.1\r\n"));
}

TEST_F(https_client, handshake_failures_carry_the_url) {
  auto opts = options();
  opts.behaviour = server_behaviour::stall_in_handshake;
  tls_server staller(opts);
  const std::string url = "https://localhost:" + std::to_string(staller.port()) + "/verify";
  // The overall deadline bounds the handshake through the socket time-outs.
  EXPECT_EQ(failure_text(post(staller.port(), 300ms)),
            url +
                ": Connection Failed: tls connection init failed: Resource temporarily "
                "unavailable (os error 11)");
}

TEST_F(https_client, tls_failures_carry_the_request_url) {
  auto opts = options();
  opts.read_http_request = false;
  opts.behaviour = server_behaviour::close_in_handshake;
  tls_server server(opts);
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/verify";
  EXPECT_EQ(post_text(url),
            "failure: " + url +
                ": Connection Failed: tls connection init failed: unexpected end of file");
  server.finish();
}

TEST_F(https_client, a_body_cut_without_close_notify_is_a_read_error) {
  auto opts = options();
  // No length: the body runs until the server closes, and only close_notify
  // may end it.
  opts.answer = "HTTP/1.1 200 OK\r\n\r\npartial";
  opts.behaviour = server_behaviour::answer_without_close_notify;
  tls_server server(opts);
  auto sent = post(server.port());
  auto* resp = (sent && sent->status() < 400 ? &*sent : nullptr);
  ASSERT_NE(resp, nullptr) << failure_text(sent);
  auto body = test_support::read_body(*resp);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text(), "peer closed connection without sending TLS close_notify");
}

TEST_F(https_client, a_body_ended_by_close_notify_is_complete) {
  auto opts = options();
  opts.answer = "HTTP/1.1 200 OK\r\n\r\nwhole";
  tls_server server(opts);
  auto sent = post(server.port());
  auto* resp = (sent && sent->status() < 400 ? &*sent : nullptr);
  ASSERT_NE(resp, nullptr) << failure_text(sent);
  auto body = test_support::read_body(*resp);
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(*body, "whole");
}

TEST_F(https_client, an_ipv6_address_is_checked_against_the_certificate) {
  test_support::leaf_options leaf;
  leaf.dns_names = {};
  leaf.ip_addresses = {"::1"};
  auto opts = options();
  opts.leaf = test_support::make_leaf(ca, leaf);
  opts.address = "::1";
  opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  tls_server server(opts);
  {
    auto sent = post(server.port(), 20s, "[::1]");
    ASSERT_TRUE((sent && sent->status() < 400)) << failure_text(sent);
  }  // the connection closes here, so the server can finish
  auto seen = server.finish();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].sent_sni);
}

TEST_F(https_client, a_plain_http_server_is_no_tls_peer) {
  test_support::loopback_server server;
  server.on_connection(
      {test_support::send("HTTP/1.1 400 Bad Request\r\n\r\n"), test_support::hold()});
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/verify";
  EXPECT_EQ(failure_text(post(server.port())),
            url +
                ": Connection Failed: tls connection init failed: received corrupt message of "
                "type InvalidContentType");
}

}  // namespace
