// The HTTP client over TLS: https URLs go through the TLS layer with the
// process's shared configuration (here the test CA, through the test seam).
#include <gtest/gtest.h>

#include <variant>

#include "http/http_client.h"
#include "support/loopback_server.h"
#include "support/test_tls.h"
#include "tls/tls.h"

namespace {

using namespace std::chrono_literals;
using http::client;
using http::client_settings;
using test_support::server_behaviour;
using test_support::tls_server;
using test_support::tls_server_options;

class https_client_test : public ::testing::Test {
 protected:
  https_client_test() {
    auto made = tls::make_tls_config(ca.pem());
    EXPECT_TRUE(made);
    if (made) tls::replace_shared_tls_config_for_tests(*made);
  }
  ~https_client_test() override { tls::replace_shared_tls_config_for_tests(nullptr); }

  tls_server_options options() {
    tls_server_options out;
    out.leaf = test_support::make_leaf(ca);
    out.read_http_request = true;
    return out;
  }

  static http::send_result post(std::uint16_t port, std::chrono::milliseconds overall = 20s,
                                std::string_view host = "localhost") {
    client c(client_settings{
        .connect_limit = 10s, .overall_limit = overall, .user_agent = "vantelmor-client/0.1.0"});
    auto req = c.make_request(
        "POST", "https://" + std::string(host) + ":" + std::to_string(port) + "/verify");
    req.add_header("Content-Type", "application/json");
    return c.send(req, "{}");
  }

  static std::string failure_text(const http::send_result& sent) {
    const auto* f = std::get_if<net::failure>(&sent);
    return f ? f->display_text() : "no failure";
  }

  test_support::test_cert ca = test_support::make_test_ca();
};

TEST_F(https_client_test, posts_over_tls_and_a_second_call_resumes) {
  auto opts = options();
  opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
  opts.connections = 2;
  tls_server server(opts);
  for (int call = 0; call < 2; ++call) {
    auto sent = post(server.port());
    auto* resp = std::get_if<http::response>(&sent);
    ASSERT_NE(resp, nullptr) << failure_text(sent);
    EXPECT_EQ(resp->status(), 200);
    auto body = resp->read_body();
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

TEST_F(https_client_test, handshake_failures_carry_the_url) {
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

TEST_F(https_client_test, a_body_cut_without_close_notify_is_a_read_error) {
  auto opts = options();
  // No length: the body runs until the server closes, and only close_notify
  // may end it.
  opts.answer = "HTTP/1.1 200 OK\r\n\r\npartial";
  opts.behaviour = server_behaviour::answer_without_close_notify;
  tls_server server(opts);
  auto sent = post(server.port());
  auto* resp = std::get_if<http::response>(&sent);
  ASSERT_NE(resp, nullptr) << failure_text(sent);
  auto body = resp->read_body();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text, "peer closed connection without sending TLS close_notify");
}

TEST_F(https_client_test, a_body_ended_by_close_notify_is_complete) {
  auto opts = options();
  opts.answer = "HTTP/1.1 200 OK\r\n\r\nwhole";
  tls_server server(opts);
  auto sent = post(server.port());
  auto* resp = std::get_if<http::response>(&sent);
  ASSERT_NE(resp, nullptr) << failure_text(sent);
  auto body = resp->read_body();
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(*body, "whole");
}

TEST_F(https_client_test, an_ipv6_address_is_checked_against_the_certificate) {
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
    ASSERT_TRUE(std::holds_alternative<http::response>(sent)) << failure_text(sent);
  }  // the connection closes here, so the server can finish
  auto seen = server.finish();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].sent_sni);
}

TEST_F(https_client_test, a_plain_http_server_is_no_tls_peer) {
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
