// Connections through an HTTP proxy: the CONNECT request, the tunnel that
// carries the request exactly as it would go directly (TLS inside it for
// https), the proxy's own failures with its masked URL, and the limits.
#include "http/proxy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/base64.h"
#include "http/http_client.h"
#include "support/connect_proxy.h"
#include "support/loopback_server.h"
#include "support/send_outcome.h"
#include "support/test_settings.h"
#include "support/test_tls.h"
#include "tls/tls.h"
#include "tls/trust_anchors.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

constexpr std::string_view agent = "vantelmor-client/0.1.0";

proxy proxy_at(const std::string& url) {
  auto via = parse_proxy(url);
  EXPECT_TRUE(via) << url;
  return via ? *via : proxy{};
}

client_settings through(const std::string& proxy_url,
                        std::shared_ptr<const tls::tls_config> config = nullptr,
                        std::chrono::nanoseconds connect = 5s,
                        std::chrono::nanoseconds overall = 10s,
                        net::resolver resolve = net::system_resolve) {
  return client_settings{
      .connect_limit = connect,
      .overall_limit = overall,
      .user_agent = std::string(agent),
      .open_stream = proxied_streams(
          proxy_at(proxy_url), std::move(resolve),
          config ? trusting(std::move(config)) : tls_source(tls::shared_tls_config))};
}

// Each step as "step: detail".
class step_recorder final : public exchange_observer {
 public:
  void on_step(exchange_step step, std::string_view detail) override {
    static constexpr const char* names[] = {"looking_up", "connecting", "securing", "request_sent",
                                            "redirected"};
    steps.push_back(std::string(names[int(step)]) + ": " + std::string(detail));
  }
  void on_body_bytes(std::uint64_t, std::optional<std::uint64_t>) override {}
  std::vector<std::string> steps;
};

std::string post(const std::string& url, const client_settings& settings,
                 exchange_observer* observer = nullptr) {
  client c(settings, exchange_options{.observer = observer});
  return describe(c.send(c.make_request("POST", url), "{}"));
}

std::string port_text(std::uint16_t port) { return std::to_string(port); }

// A loopback port where nothing listens.
std::uint16_t closed_port() {
  loopback_server gone;
  return gone.port();
}

TEST(proxy, settings_are_read_from_an_http_url) {
  {
    const proxy p = proxy_at("http://127.0.0.1:3128");
    EXPECT_EQ(p.host, "127.0.0.1");
    EXPECT_EQ(p.port, 3128);
    EXPECT_EQ(p.shown_url, "http://127.0.0.1:3128/");
    EXPECT_EQ(p.authorization, "");
  }
  {
    // Credentials are decoded for the proxy, and never shown.
    const proxy p = proxy_at("http://alice:p%40ss:w@Proxy.Example/");
    EXPECT_EQ(p.host, "proxy.example");
    EXPECT_EQ(p.port, 80);
    EXPECT_EQ(p.shown_url, "http://alice:***@proxy.example/");
    EXPECT_EQ(p.authorization, "Basic " + base64_encode("alice:p@ss:w"));
  }
  EXPECT_EQ(proxy_at("http://[::1]:8080").host, "[::1]");
  EXPECT_EQ(proxy_at("http://token@p:1").authorization, "Basic " + base64_encode("token:"));

  struct row {
    std::string text, why;
  };
  for (const row& r : {
           row{"https://proxy.example:3128",
               "the scheme 'https' is not http: a proxy is reached in plain HTTP"},
           row{"socks5://proxy.example:1080",
               "the scheme 'socks5' is not http: a proxy is reached in plain HTTP"},
           row{"proxy.example:3128", "no http:// at the start"},
           row{"user:pw@proxy.example:3128", "no http:// at the start"},
           row{"http://", "not a usable URL: empty host"},
           row{"http://proxy:99999", "not a usable URL: invalid port number"},
           row{"", "no http:// at the start"},
       }) {
    auto parsed = parse_proxy(r.text);
    ASSERT_FALSE(parsed) << r.text;
    EXPECT_EQ(parsed.error().text(), r.why) << r.text;
  }
}

TEST(proxy, the_connect_request) {
  EXPECT_EQ(connect_head("api.example", 443, agent, ""),
            "CONNECT api.example:443 HTTP/1.1\r\nHost: api.example:443\r\n"
            "User-Agent: vantelmor-client/0.1.0\r\n\r\n");
  EXPECT_EQ(connect_head("[::1]", 8080, agent, "Basic YTpi"),
            "CONNECT [::1]:8080 HTTP/1.1\r\nHost: [::1]:8080\r\n"
            "User-Agent: vantelmor-client/0.1.0\r\nProxy-Authorization: Basic YTpi\r\n\r\n");
}

TEST(proxy, a_tunnel_carries_the_request_bytes_of_a_direct_call) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  loopback_server direct;
  direct.answer(answer);
  EXPECT_EQ(post(direct.base_url() + "/verify", network_settings(5s, 10s)), "response 200: ok");

  for (const std::string credentials : {"", "alice:s3cret@"}) {
    SCOPED_TRACE(credentials);
    connect_proxy proxy(credentials.empty() ? "" : "Basic " + base64_encode("alice:s3cret"));
    loopback_server service;
    service.answer(answer);
    step_recorder steps;
    const std::string proxy_url = "http://" + credentials + "127.0.0.1:" + port_text(proxy.port());
    EXPECT_EQ(post(service.base_url() + "/verify", through(proxy_url), &steps), "response 200: ok");

    ASSERT_EQ(service.requests().size(), 1u);
    // The same bytes but for the port in the Host line.
    std::string expected = direct.requests()[0];
    const std::string direct_port = port_text(direct.port());
    expected.replace(expected.find(direct_port), direct_port.size(), port_text(service.port()));
    EXPECT_EQ(service.requests()[0], expected);

    const std::string target = "127.0.0.1:" + port_text(service.port());
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0],
              "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                  "\r\nUser-Agent: vantelmor-client/0.1.0\r\n" +
                  (credentials.empty()
                       ? ""
                       : "Proxy-Authorization: Basic " + base64_encode("alice:s3cret") + "\r\n") +
                  "\r\n");
    EXPECT_EQ(steps.steps, (std::vector<std::string>{"connecting: 127.0.0.1:" +
                                                         port_text(proxy.port()) + " for " + target,
                                                     "request_sent: "}));
  }
}

TEST(proxy, https_goes_through_the_tunnel_with_the_service_name_verified) {
  const test_cert ca = make_test_ca("vantelmor private CA");
  auto made = tls::make_tls_config(tls::trust_anchors_pem(), ca.pem());
  ASSERT_TRUE(made);
  connect_proxy proxy;
  {
    tls_server_options opts;
    opts.leaf = make_leaf(ca);
    opts.read_http_request = true;
    opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    tls_server service(opts);
    step_recorder steps;
    const std::string url = "https://localhost:" + port_text(service.port()) + "/verify";
    EXPECT_EQ(post(url, through(proxy.url(), *made), &steps), "response 200: ok");
    const auto records = service.finish();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sni, "localhost");
    EXPECT_EQ(records[0].request,
              "POST /verify HTTP/1.1\r\nHost: localhost:" + port_text(service.port()) +
                  "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                  "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(steps.steps.at(1), "securing: localhost");
  }
  {
    // The name is checked against the certificate inside the tunnel too.
    leaf_options other;
    other.dns_names = {"elsewhere.test"};
    other.ip_addresses = {};
    tls_server_options opts;
    opts.leaf = make_leaf(ca, other);
    tls_server service(opts);
    const std::string url = "https://localhost:" + port_text(service.port()) + "/verify";
    EXPECT_EQ(post(url, through(proxy.url(), *made)),
              "failure: " + url +
                  ": Connection Failed: tls connection init failed: invalid peer certificate: "
                  "certificate not valid for name \"localhost\"; certificate is only valid for "
                  "elsewhere.test");
  }
}

TEST(proxy, sessions_are_resumed_per_service_not_per_proxy) {
  const test_cert ca = make_test_ca();
  auto made = tls::make_tls_config(tls::trust_anchors_pem(), ca.pem());
  ASSERT_TRUE(made);
  connect_proxy proxy;
  tls_server_options opts;
  opts.leaf = make_leaf(ca);
  opts.read_http_request = true;
  opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  opts.connections = 2;
  tls_server a(opts);
  opts.connections = 1;
  tls_server b(opts);
  const client_settings settings = through(proxy.url(), *made);
  const auto url = [](const tls_server& s) {
    return "https://localhost:" + port_text(s.port()) + "/verify";
  };
  // Both behind the one proxy port: B's session must not take A's place.
  EXPECT_EQ(post(url(a), settings), "response 200: ok");
  EXPECT_EQ(post(url(b), settings), "response 200: ok");
  EXPECT_EQ(post(url(a), settings), "response 200: ok");
  const auto records = a.finish();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].session_reused);
  EXPECT_TRUE(records[1].session_reused);
}

TEST(proxy, the_proxy_name_is_looked_up_and_the_service_name_is_not) {
  connect_proxy proxy;
  loopback_server service;
  service.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  auto asked = std::make_shared<std::vector<std::string>>();
  auto mu = std::make_shared<std::mutex>();
  const std::uint16_t proxy_port = proxy.port();
  const net::resolver resolve = [asked, mu](const std::string& host, const std::string& port) {
    {
      std::lock_guard lock(*mu);
      asked->push_back(host + " " + port);
    }
    const auto p = std::uint16_t(std::stoi(port));
    return net::lookup_result(std::vector{*net::ip_literal_address("127.0.0.1", p)});
  };
  step_recorder steps;
  const std::string url = "http://localhost:" + port_text(service.port()) + "/verify";
  EXPECT_EQ(
      post(url, through("http://proxy.test:" + port_text(proxy_port), nullptr, 5s, 10s, resolve),
           &steps),
      "response 200: ok");
  std::lock_guard lock(*mu);
  EXPECT_EQ(*asked, std::vector<std::string>{"proxy.test " + port_text(proxy_port)});
  EXPECT_EQ(steps.steps.at(0), "looking_up: proxy.test");
  EXPECT_EQ(steps.steps.at(1), "connecting: proxy.test:" + port_text(proxy_port) +
                                   " for localhost:" + port_text(service.port()));
  EXPECT_TRUE(proxy.requests().at(0).starts_with("CONNECT localhost:" + port_text(service.port()) +
                                                 " HTTP/1.1\r\n"));
}

TEST(proxy, a_redirect_goes_through_the_proxy_too) {
  connect_proxy proxy;
  loopback_server second;
  second.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  loopback_server first;
  first.answer("HTTP/1.1 302 Found\r\nLocation: " + second.base_url() +
               "/moved\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(post(first.base_url() + "/verify", through(proxy.url())), "response 200: ok");
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(proxy.requests()[1].substr(0, 19 + port_text(second.port()).size()),
            "CONNECT 127.0.0.1:" + port_text(second.port()) + " ");
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.requests()[0].substr(0, 25), "GET /moved HTTP/1.1\r\nHost");
}

TEST(proxy, each_way_a_proxy_fails_has_its_own_text) {
  struct row {
    std::string name;
    std::vector<server_action> script;
    std::string credentials;
    std::string outcome;  // after "failure: URL: Proxy Failed: proxy PROXY "
  };
  const std::vector<row> rows = {
      {"407 without credentials",
       {read_request(), send("HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n")},
       "",
       "requires credentials (HTTP 407)"},
      {"407 to credentials",
       {read_request(), send("HTTP/1.1 407 No\r\nContent-Length: 0\r\n\r\n")},
       "alice:wrong-secret@",
       "did not accept the credentials (HTTP 407)"},
      {"another status",
       {read_request(), send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")},
       "",
       "refused the tunnel: CONNECT answered with HTTP 403"},
      {"a close before answering",
       {read_request(), close_connection()},
       "",
       "closed the connection before answering CONNECT"},
      {"a close inside the answer",
       {read_request(), send("HTTP/1.1 200 Conn"), close_connection()},
       "",
       "closed the connection before answering CONNECT"},
      {"a reset",
       {read_request(), reset_connection()},
       "",
       "closed the connection before answering CONNECT: Connection reset by peer (os error 104)"},
      {"no HTTP answer",
       {read_request(), send("SSH-2.0-OpenSSH\r\n\r\n")},
       "",
       "sent a malformed answer to CONNECT: Bad Status: Wrong number of tokens in status line"},
      {"bytes after the answer",
       {read_request(), send("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n")},
       "",
       "sent a malformed answer to CONNECT: it sent bytes after its answer"},
      {"no answer within the connect limit",
       {read_request(), hold()},
       "",
       "did not answer CONNECT in time"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    loopback_server proxy;
    proxy.on_connection(r.script);
    const std::string proxy_url =
        "http://" + r.credentials + "127.0.0.1:" + port_text(proxy.port());
    const std::string shown = "http://" + (r.credentials.empty() ? "" : std::string("alice:***@")) +
                              "127.0.0.1:" + port_text(proxy.port()) + "/";
    const std::string url = "http://127.0.0.1:9/verify";
    const std::string got = post(url, through(proxy_url, nullptr, 300ms, 10s));
    EXPECT_EQ(got, "failure: " + url + ": Proxy Failed: proxy " + shown + " " + r.outcome);
    EXPECT_EQ(got.find("wrong-secret"), std::string::npos);
  }
}

TEST(proxy, a_proxy_that_cannot_be_reached) {
  const std::string url = "https://127.0.0.1:9/verify";
  const std::string port = port_text(closed_port());
  EXPECT_EQ(post(url, through("http://u:pw@127.0.0.1:" + port)),
            "failure: " + url + ": Proxy Failed: cannot connect to proxy http://u:***@127.0.0.1:" +
                port + "/: Connection Failed: Connect error: Connection refused (os error 111)");

  unanswering_listener silent;
  const std::string silent_url = "http://127.0.0.1:" + port_text(silent.port()) + "/";
  EXPECT_EQ(post(url, through(silent_url, nullptr, 300ms, 10s)),
            "failure: " + url + ": Proxy Failed: cannot connect to proxy " + silent_url +
                ": Connection Failed: Connect error: connection timed out");
}

TEST(proxy, the_overall_limit_bounds_the_connect_answer_and_the_tunnelled_exchange) {
  {
    // Less of the whole send is left than the connect limit: the send ends
    // then.
    loopback_server proxy;
    proxy.on_connection({read_request(), hold()});
    const auto started = std::chrono::steady_clock::now();
    const std::string url = "http://127.0.0.1:9/verify";
    EXPECT_EQ(
        post(url, through("http://127.0.0.1:" + port_text(proxy.port()), nullptr, 10s, 300ms)),
        "failure: " + url + ": Proxy Failed: proxy http://127.0.0.1:" + port_text(proxy.port()) +
            "/ did not answer CONNECT in time");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
  {
    // Through the tunnel, a service that never answers meets the overall
    // limit with today's text.
    connect_proxy proxy;
    loopback_server service;
    service.on_connection({read_request(), hold()});
    const std::string url = service.base_url() + "/verify";
    EXPECT_EQ(post(url, through(proxy.url(), nullptr, 5s, 300ms)),
              "failure: " + url +
                  ": Network Error: Network Error: Error encountered in the status line: timed out "
                  "reading response");
  }
}

TEST(proxy, an_unusable_setting_fails_every_connection) {
  auto why = parse_proxy("https://p:1");
  ASSERT_FALSE(why);
  const client_settings settings{.connect_limit = 5s,
                                 .overall_limit = 10s,
                                 .user_agent = std::string(agent),
                                 .open_stream = unusable_proxy_streams("https://p:1", why.error())};
  EXPECT_EQ(
      post("http://127.0.0.1:9/verify", settings),
      "failure: http://127.0.0.1:9/verify: Proxy Failed: proxy https://p:1 is not usable: the "
      "scheme 'https' is not http: a proxy is reached in plain HTTP");
}

}  // namespace
}  // namespace http
