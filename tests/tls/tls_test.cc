// labels: loopback
#include "tls/tls.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "http/failure.h"
#include "net/socket.h"
#include "support/env_guard.h"
#include "support/test_tls.h"
#include "tls/trust_anchors.h"

namespace {

using namespace std::chrono_literals;
using net::byte_stream;
using test_support::leaf_options;
using test_support::server_behaviour;
using test_support::test_cert;
using test_support::tls_server;
using test_support::tls_server_options;
using tls::tls_config;

net::deadline far_deadline() { return net::deadline::after(20s); }

class tls_test : public ::testing::Test {
 protected:
  tls_test() {
    auto made = tls::make_tls_config(ca.pem());
    EXPECT_TRUE(made);
    if (made) config = *made;
  }

  tls_server_options options(const leaf_options& leaf = {}) {
    tls_server_options out;
    out.leaf = test_support::make_leaf(ca, leaf);
    return out;
  }

  // Connects to `server` and secures the connection for `name`, with the test CA trusted.
  base::result<std::unique_ptr<byte_stream>, tls::setup_error> connect(
      const tls_server& server, std::string_view name = "localhost",
      std::chrono::milliseconds limit = 20s) {
    net::unique_fd fd(test_support::connect_loopback(server.port()));
    EXPECT_TRUE(fd.is_open());
    return tls::connect_tls(config, std::move(fd), name, net::deadline::after(limit));
  }

  // The display text of a failed connection, or "connected".
  std::string outcome(const tls_server& server, std::string_view name = "localhost",
                      std::chrono::milliseconds limit = 20s) {
    auto stream = connect(server, name, limit);
    return stream ? "connected" : http::from_tls_error(stream.error()).display_text();
  }

  test_cert ca = test_support::make_test_ca();
  std::shared_ptr<const tls_config> config;
};

// Everything until close_notify, or the text of the error that ended it.
std::string read_to_end(byte_stream& stream) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto got = stream.read_some(buf, sizeof buf);
    if (!got) return out + "<error: " + http::cause_text(got.error()) + ">";
    if (*got == 0) return out;
    out.append(buf, *got);
  }
}

TEST_F(tls_test, talks_tls_1_2_and_1_3_and_ends_on_close_notify) {
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    auto opts = options();
    opts.max_version = version;
    tls_server server(opts);
    auto stream = connect(server);
    ASSERT_TRUE(stream) << http::from_tls_error(stream.error()).display_text();
    EXPECT_EQ(read_to_end(**stream), "hello over tls");
    // After the end, reads keep saying so.
    char byte;
    auto again = (*stream)->read_some(&byte, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
    stream->reset();
    auto seen = server.finish();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].version, version == TLS1_2_VERSION ? "TLSv1.2" : "TLSv1.3");
  }
}

TEST_F(tls_test, offers_only_the_fixed_suites_and_groups_and_sni_for_dns_names) {
  auto opts = options();
  opts.connections = 2;
  tls_server server(opts);
  for (std::string_view name : {"localhost", "127.0.0.1"}) {
    auto stream = connect(server, name);
    ASSERT_TRUE(stream) << http::from_tls_error(stream.error()).display_text();
    read_to_end(**stream);
  }
  auto seen = server.finish();
  ASSERT_EQ(seen.size(), 2u);
  // The renegotiation signalling value 0x00ff is not a suite; OpenSSL always adds it.
  std::vector<std::uint16_t> suites;
  for (std::uint16_t s : seen[0].offered_suites) {
    if (s != 0x00ff) suites.push_back(s);
  }
  const std::vector<std::uint16_t> expected_suites = {
      0x1302, 0x1301, 0x1303,  // TLS 1.3: AES-256-GCM, AES-128-GCM, ChaCha20
      0xc02c, 0xc02b, 0xcca9,  // ECDHE-ECDSA
      0xc030, 0xc02f, 0xcca8,  // ECDHE-RSA
  };
  EXPECT_EQ(suites, expected_suites);
  const std::vector<std::uint16_t> expected_groups = {0x001d, 0x0017, 0x0018};
  EXPECT_EQ(seen[0].offered_groups, expected_groups);
  EXPECT_FALSE(seen[0].offered_alpn);
  EXPECT_TRUE(seen[0].sent_sni);
  EXPECT_EQ(seen[0].sni, "localhost");
  // An address is checked against the certificate but not sent as a name.
  EXPECT_TRUE(seen[1].handshake_ok);
  EXPECT_FALSE(seen[1].sent_sni);
}

TEST_F(tls_test, a_second_connection_resumes_the_first) {
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    auto opts = options();
    opts.max_version = version;
    opts.connections = 2;
    tls_server server(opts);
    for (int i = 0; i < 2; ++i) {
      auto stream = connect(server);
      ASSERT_TRUE(stream) << http::from_tls_error(stream.error()).display_text();
      EXPECT_EQ(read_to_end(**stream), "hello over tls");
    }
    auto seen = server.finish();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].session_reused);
    EXPECT_TRUE(seen[1].session_reused);
  }
}

TEST_F(tls_test, certificate_faults_name_what_is_wrong) {
  struct row {
    std::string_view what;
    leaf_options leaf;
    std::string_view name;
    std::string reason;
  };
  leaf_options other_names;
  other_names.dns_names = {"a.test", "b.test"};
  other_names.ip_addresses = {"127.0.0.2"};
  leaf_options one_name;
  one_name.ip_addresses = {};
  leaf_options no_names;
  no_names.dns_names = {};
  no_names.ip_addresses = {};
  leaf_options client_only;
  client_only.extended_key_usage = "clientAuth,emailProtection";
  const row rows[] = {
      {"wrong DNS name", other_names, "localhost",
       "certificate not valid for name \"localhost\"; certificate is only valid for a.test, "
       "b.test or 127.0.0.2"},
      {"wrong address", one_name, "127.0.0.1",
       "certificate not valid for name \"127.0.0.1\"; certificate is only valid for localhost"},
      {"no subjectAltName", no_names, "localhost",
       "certificate not valid for name \"localhost\"; certificate is not valid for any names "
       "(according to its subjectAltName extension)"},
      {"wrong usage", client_only, "localhost",
       "certificate does not allow extended key usage for ServerAuth, allows ClientAuth, "
       "EmailProtection"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    tls_server server(options(r.leaf));
    EXPECT_EQ(
        outcome(server, r.name),
        "Connection Failed: tls connection init failed: invalid peer certificate: " + r.reason);
  }
}

TEST_F(tls_test, expired_and_not_yet_valid_certificates_give_the_times) {
  struct row {
    std::chrono::seconds from, until;
    std::string pattern;  // verification time, bound, difference
  };
  const row rows[] = {
      {-48h, -24h,
       "certificate expired: verification time {now} (UNIX), but certificate is not valid after "
       "{bound} ({diff} seconds ago)"},
      {24h, 48h,
       "certificate not valid yet: verification time {now} (UNIX), but certificate is not valid "
       "before {bound} ({diff} seconds in future)"},
  };
  for (const row& r : rows) {
    leaf_options leaf;
    leaf.valid_from = r.from;
    leaf.valid_until = r.until;
    auto opts = options(leaf);
    const bool expired = r.until < 0s;
    const std::int64_t bound = expired ? opts.leaf.not_after() : opts.leaf.not_before();
    tls_server server(opts);
    const std::int64_t before = std::time(nullptr);
    const std::string text = outcome(server);
    const std::int64_t after = std::time(nullptr);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("verification time ([0-9]+) "))) << text;
    const std::int64_t now = std::stoll(m[1]);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    std::string expected = r.pattern;
    expected.replace(expected.find("{now}"), 5, std::to_string(now));
    expected.replace(expected.find("{bound}"), 7, std::to_string(bound));
    expected.replace(expected.find("{diff}"), 6,
                     std::to_string(expired ? now - bound : bound - now));
    EXPECT_EQ(text, "Connection Failed: tls connection init failed: invalid peer certificate: " +
                        expected);
  }
}

TEST_F(tls_test, servers_outside_the_configuration_are_refused) {
  // Only TLS 1.1.
  auto old = options();
  old.min_version = old.max_version = TLS1_1_VERSION;
  old.security_level = 0;
  old.tls12_ciphers = "DEFAULT:@SECLEVEL=0";
  // Only a CBC suite.
  auto cbc = options();
  cbc.max_version = TLS1_2_VERSION;
  cbc.tls12_ciphers = "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA";
  struct row {
    tls_server_options opts;
    std::string_view text;
  };
  const row rows[] = {
      {old, "Connection Failed: tls connection init failed: received fatal alert: ProtocolVersion"},
      {cbc,
       "Connection Failed: tls connection init failed: received fatal alert: HandshakeFailure"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    tls_server server(r.opts);
    EXPECT_EQ(outcome(server), r.text);
  }
}

TEST_F(tls_test, a_server_that_closes_or_stalls_in_the_handshake) {
  auto closing = options();
  closing.behaviour = server_behaviour::close_in_handshake;
  tls_server closer(closing);
  EXPECT_EQ(outcome(closer),
            "Connection Failed: tls connection init failed: unexpected end of file");

  auto stalling = options();
  stalling.behaviour = server_behaviour::stall_in_handshake;
  tls_server staller(stalling);
  // The handshake ends at the deadline, and its time-out is reported in the
  // system's words.
  EXPECT_EQ(outcome(staller, "localhost", 300ms),
            "Connection Failed: tls connection init failed: Resource temporarily unavailable (os "
            "error 11)");
}

TEST_F(tls_test, a_close_without_close_notify_is_an_error_on_read) {
  auto opts = options();
  opts.behaviour = server_behaviour::answer_without_close_notify;
  tls_server server(opts);
  auto stream = connect(server);
  ASSERT_TRUE(stream) << http::from_tls_error(stream.error()).display_text();
  EXPECT_EQ(read_to_end(**stream),
            "hello over tls<error: peer closed connection without sending TLS close_notify>");
}

TEST_F(tls_test, a_host_that_is_no_server_name_fails_as_a_name_lookup) {
  for (std::string_view name : {"bad_name!", "-a.test", "a..test", "x.123", "[::1", ""}) {
    SCOPED_TRACE(name);
    net::unique_fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    auto stream = tls::connect_tls(config, std::move(fd), name, far_deadline());
    ASSERT_FALSE(stream);
    EXPECT_EQ(http::from_tls_error(stream.error()).display_text(),
              "Dns Failed: parsing '" + std::string(name) + "': invalid dns name");
  }
}

TEST_F(tls_test, ipv6_addresses_are_server_names) {
  // The name is accepted and the handshake begins; a socketpair whose other
  // end is closed stands in for the server.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  auto stream = tls::connect_tls(config, net::unique_fd(pair[0]), "::1", far_deadline());
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().where, tls::setup_error::stage::handshake);
}

TEST_F(tls_test, a_descriptor_that_is_no_socket_fails_as_the_handshake_with_the_system_text) {
  auto stream = tls::connect_tls(config, net::unique_fd(), "localhost", far_deadline());
  ASSERT_FALSE(stream);
  EXPECT_EQ(http::from_tls_error(stream.error()).display_text(),
            "Connection Failed: tls connection init failed: Bad file descriptor (os error 9)");
}

// The product trusts its built-in roots only: a private CA is unknown even
// when the environment points OpenSSL's default locations at it.
TEST(tls_trust, a_private_ca_is_unknown_whatever_the_environment_says) {
  const test_cert ca = test_support::make_test_ca("vantelmor private CA");
  const auto dir =
      std::filesystem::temp_directory_path() / ("vantelmor-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto ca_file = dir / "ca.pem";
  std::ofstream(ca_file) << ca.pem();
  // A hashed name as c_rehash would make it, for SSL_CERT_DIR.
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(ca.cert.get()));
  std::ofstream(dir / hash) << ca.pem();
  test_support::env_guard file("SSL_CERT_FILE", ca_file.string());
  test_support::env_guard directory("SSL_CERT_DIR", dir.string());

  tls_server_options opts;
  opts.leaf = test_support::make_leaf(ca);
  tls_server server(opts);
  net::unique_fd fd(test_support::connect_loopback(server.port()));
  auto shared = tls::shared_tls_config();
  ASSERT_TRUE(shared);
  auto stream = tls::connect_tls(*shared, std::move(fd), "localhost", far_deadline());
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(stream);
  EXPECT_EQ(http::from_tls_error(stream.error()).display_text(),
            "Connection Failed: tls connection init failed: invalid peer certificate: "
            "UnknownIssuer");
}

TEST(tls_trust, every_built_in_root_is_loaded) {
  const std::string_view pem = tls::trust_anchors_pem();
  std::size_t blocks = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++blocks;
  }
  const std::string header = "# Roots: " + std::to_string(blocks) + "\n";
  EXPECT_NE(pem.find(header), std::string_view::npos) << "header disagrees with " << blocks;
  auto shared = tls::shared_tls_config();
  ASSERT_TRUE(shared);
  EXPECT_EQ(tls::trust_anchor_count(**shared), blocks);
  EXPECT_GT(blocks, 100u);
}

TEST(tls_trust, extra_anchors_are_added_to_the_built_in_roots_and_built_once) {
  const std::size_t built_in = tls::trust_anchor_count(**tls::shared_tls_config());
  const tls::shared_tls_config_with extra(test_support::make_test_ca("one").pem() +
                                          test_support::make_test_ca("two").pem());
  const tls::shared_tls_config_with copy = extra;
  auto first = extra();
  auto second = copy();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(tls::trust_anchor_count(**first), built_in + 2);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_NE(first->get(), tls::shared_tls_config()->get());
}

}  // namespace
