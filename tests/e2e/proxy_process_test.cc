// The built binary behind a corporate network: every call through the
// HTTP proxy VANTELMOR_PROXY names, a service whose certificate comes from
// the CA in VANTELMOR_CA_FILE, the start-up lines and steps that show both,
// and the proxy's password nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "http/base64.h"
#include "support/connect_proxy.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"
#include "support/run_binary.h"
#include "support/test_tls.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr std::string_view password = "pr0xy-s3cret";

// The CA's certificate in a file of its own, removed with it.
class ca_file {
 public:
  explicit ca_file(const test_cert& ca)
      : path_(fs::temp_directory_path() /
              ("vantelmor-proxy-process-" + std::to_string(::getpid()) + ".pem")) {
    std::ofstream(path_) << ca.pem();
  }
  ~ca_file() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::string port_text(std::uint16_t port) { return std::to_string(port); }

run_result run_with(const std::map<std::string, std::optional<std::string>>& env) {
  run_options o;
  o.stdin_bytes = call("1");
  o.env = env;
  return run_binary(o);
}

// The error text of a failed call's reply, or the reply when it is not one.
std::string error_of(const std::string& out) {
  const std::string key = R"("structuredContent":{"endpoint":")";
  const std::size_t at = out.find(R"("error":")", out.find(key));
  if (out.find(key) == std::string::npos || at == std::string::npos) return out;
  const std::size_t from = at + 9;
  return out.substr(from, out.find('"', from) - from);
}

TEST(proxy_process, a_call_reaches_a_private_ca_service_through_the_proxy) {
  const test_cert ca = make_test_ca("vantelmor corporate CA");
  const ca_file file(ca);
  connect_proxy proxy("Basic " + http::base64_encode("alice:" + std::string(password)));
  tls_server_options opts;
  opts.leaf = make_leaf(ca);
  opts.read_http_request = true;
  opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
  tls_server service(opts);
  const std::string base = "https://localhost:" + port_text(service.port());
  const std::string proxy_at = "127.0.0.1:" + port_text(proxy.port());

  const run_result got =
      run_with({{"VANTELMOR_URL", base},
                {"VANTELMOR_PROXY", "http://alice:" + std::string(password) + "@" + proxy_at},
                {"VANTELMOR_CA_FILE", file.path()},
                {"VANTELMOR_LOG", "steps"},
                {"HTTPS_PROXY", "http://127.0.0.1:9"},
                {"SSL_CERT_FILE", "/nonexistent"}});
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_EQ(
      got.out,
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"ok\": true\n}","type":"text"}],"isError":false,"structuredContent":{"ok":true}}})"
      "\n");
  const auto records = service.finish();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].request,
            "POST /verify HTTP/1.1\r\nHost: localhost:" + port_text(service.port()) +
                "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("CONNECT localhost:" + port_text(service.port()) +
                                              " HTTP/1.1\r\n"))
      << proxy.requests()[0];

  EXPECT_NE(got.err.find("[vantelmor-client] endpoint: " + base +
                         "\n[vantelmor-client] override with VANTELMOR_URL env var\n"
                         "[vantelmor-client] proxy: http://alice:***@" +
                         proxy_at + "/\n[vantelmor-client] extra CA certificates: " + file.path() +
                         ": 1 added to the built-in roots\n"),
            std::string::npos)
      << got.err;
  EXPECT_NE(got.err.find("[vantelmor-client] call 1 verify: connecting to " + proxy_at +
                         " for localhost:" + port_text(service.port()) + " (at "),
            std::string::npos)
      << got.err;
  EXPECT_EQ(got.err.find(password), std::string::npos) << got.err;
  EXPECT_EQ(got.out.find(password), std::string::npos);
}

TEST(proxy_process, failures_name_the_proxy_and_never_its_password) {
  const test_cert ca = make_test_ca("vantelmor corporate CA");
  const ca_file file(ca);
  {
    // Without the CA the service is refused as today, through the proxy.
    connect_proxy proxy;
    tls_server_options opts;
    opts.leaf = make_leaf(ca);
    tls_server service(opts);
    const std::string base = "https://localhost:" + port_text(service.port());
    const run_result got = run_with({{"VANTELMOR_URL", base}, {"VANTELMOR_PROXY", proxy.url()}});
    EXPECT_EQ(error_of(got.out), "upstream unreachable: " + base +
                                     "/verify: Connection Failed: tls connection init failed: "
                                     "invalid peer certificate: UnknownIssuer");
    EXPECT_EQ(proxy.tunnels(), 1u);
  }
  {
    // A 407 to the credentials sent.
    connect_proxy proxy("Basic " + http::base64_encode("alice:another"));
    const std::string proxy_url =
        "http://alice:" + std::string(password) + "@127.0.0.1:" + port_text(proxy.port());
    const run_result got = run_with({{"VANTELMOR_URL", "http://127.0.0.1:9"},
                                     {"VANTELMOR_PROXY", proxy_url},
                                     {"VANTELMOR_LOG", "calls"}});
    const std::string text =
        "upstream unreachable: http://127.0.0.1:9/verify: Proxy Failed: proxy "
        "http://alice:***@127.0.0.1:" +
        port_text(proxy.port()) + "/ did not accept the credentials (HTTP 407)";
    EXPECT_EQ(error_of(got.out), text);
    EXPECT_NE(got.err.find(text.substr(22)), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find(password), std::string::npos) << got.err;
    EXPECT_EQ(got.out.find(password), std::string::npos) << got.out;
  }
  {
    // A value that is no proxy URL: a start-up line, and calls fail rather
    // than go around it.
    const run_result got =
        run_with({{"VANTELMOR_URL", "http://127.0.0.1:9"},
                  {"VANTELMOR_PROXY", "alice:" + std::string(password) + "@proxy.example:3128"}});
    EXPECT_NE(got.err.find("[vantelmor-client] VANTELMOR_PROXY=alice:***@proxy.example:3128: no "
                           "http:// at the start; every call fails until it is fixed"),
              std::string::npos)
        << got.err;
    EXPECT_EQ(error_of(got.out),
              "upstream unreachable: http://127.0.0.1:9/verify: Proxy Failed: proxy "
              "alice:***@proxy.example:3128 is not usable: no http:// at the start");
    EXPECT_EQ(got.err.find(password), std::string::npos) << got.err;
    EXPECT_EQ(got.out.find(password), std::string::npos) << got.out;
  }
  {
    // A CA file that holds no certificate: one line, and the built-in roots.
    tls_server_options opts;
    opts.leaf = make_leaf(ca);
    tls_server service(opts);
    const std::string base = "https://localhost:" + port_text(service.port());
    const run_result got = run_with({{"VANTELMOR_URL", base}, {"VANTELMOR_CA_FILE", "/dev/null"}});
    EXPECT_NE(got.err.find("[vantelmor-client] VANTELMOR_CA_FILE=/dev/null: holds no PEM "
                           "certificate; only the built-in roots are trusted\n"),
              std::string::npos)
        << got.err;
    EXPECT_EQ(error_of(got.out), "upstream unreachable: " + base +
                                     "/verify: Connection Failed: tls connection init failed: "
                                     "invalid peer certificate: UnknownIssuer");
  }
}

TEST(proxy_process, unset_the_start_up_lines_and_requests_are_as_before) {
  loopback_server service;
  service.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  const run_result got = run_with({{"VANTELMOR_URL", service.base_url()},
                                   {"VANTELMOR_PROXY", std::nullopt},
                                   {"VANTELMOR_CA_FILE", std::nullopt},
                                   {"HTTPS_PROXY", "http://127.0.0.1:9"},
                                   {"HTTP_PROXY", "http://127.0.0.1:9"},
                                   {"ALL_PROXY", "http://127.0.0.1:9"},
                                   {"NO_PROXY", ""}});
  EXPECT_EQ(got.err, "[vantelmor-client] endpoint: " + service.base_url() +
                         "\n[vantelmor-client] override with VANTELMOR_URL env var\n");
  EXPECT_EQ(got.out, answered("1") + "\n");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0],
            "POST /verify HTTP/1.1\r\nHost: 127.0.0.1:" + port_text(service.port()) +
                "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                "Content-Type: application/json\r\nContent-Length: 2\r\n"
                "\r\n{}");
}

}  // namespace
