// The HTTP client over TLS: the same request bytes and redirect rules as over
// plain TCP, with a throwaway CA standing in for the built-in roots.
#include <gtest/gtest.h>

#include "http/http_client.h"
#include "support/loopback_server.h"
#include "support/test_tls.h"
#include "tls/tls.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

class https_client : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = tls::make_tls_config(ca_.pem());
    ASSERT_TRUE(config);
    tls::replace_shared_tls_config_for_tests(*config);
  }
  void TearDown() override { tls::replace_shared_tls_config_for_tests(nullptr); }

  std::string post(const std::string& url) {
    http::client c(client_settings{5s, 10s, "vantelmor-client/0.1.0"});
    http::request req = c.make_request("POST", url);
    req.add_header("Content-Type", "application/json");
    http::send_result sent = c.send(req, "{}");
    if (auto* f = std::get_if<net::failure>(&sent)) return "failure: " + f->display_text();
    auto* r = std::get_if<http::response>(&sent);
    if (r == nullptr) return "status failure";
    auto body = r->read_body();
    return std::to_string(r->status()) + ": " + (body ? *body : "<" + body.error().text + ">");
  }

  test_cert ca_ = make_test_ca();
};

TEST_F(https_client, sends_the_same_head_and_reads_the_answer) {
  tls_server_options options{.leaf = make_leaf(ca_)};
  options.read_http_request = true;
  options.answer = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"tls\":true}";
  tls_server server(options);
  const std::string host = "localhost:" + std::to_string(server.port());
  EXPECT_EQ(post("https://" + host + "/verify"), "200: {\"tls\":true}");
  const auto records = server.finish();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].request,
            "POST /verify HTTP/1.1\r\nHost: " + host +
                "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
}

TEST_F(https_client, a_redirect_from_https_to_plain_http_is_followed) {
  loopback_server plain;
  plain.answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain");
  tls_server_options options{.leaf = make_leaf(ca_)};
  options.read_http_request = true;
  options.answer =
      "HTTP/1.1 302 Found\r\nLocation: " + plain.base_url() + "/there\r\nContent-Length: 0\r\n\r\n";
  tls_server server(options);
  EXPECT_EQ(post("https://localhost:" + std::to_string(server.port()) + "/verify"), "200: plain");
  server.finish();
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_TRUE(plain.requests()[0].starts_with("GET /there HTTP/1.1\r\n"));
}

TEST_F(https_client, tls_failures_carry_the_request_url) {
  tls_server_options options{.leaf = make_leaf(ca_)};
  options.behaviour = server_behaviour::close_in_handshake;
  tls_server server(options);
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/verify";
  EXPECT_EQ(post(url),
            "failure: " + url +
                ": Connection Failed: tls connection init failed: unexpected end of file");
  server.finish();
}

}  // namespace
}  // namespace http
