// The built binary trusts its own roots only: a service whose certificate
// comes from a private CA is refused whatever OpenSSL's environment points at.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/run_binary.h"
#include "support/test_tls.h"

namespace {

TEST(tls_process, a_private_ca_is_unknown_even_when_the_environment_names_it) {
  const test_support::test_cert ca = test_support::make_test_ca("vantelmor private CA");
  test_support::tls_server_options opts;
  opts.leaf = test_support::make_leaf(ca);
  test_support::tls_server server(opts);

  // The CA as a file and as a hashed directory entry, where OpenSSL's default
  // locations would find it. And an OpenSSL configuration file, which must not
  // be read either: were it read, its signature algorithms would leave the
  // server no way to sign and the handshake would fail differently.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vantelmor-tls-process-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ca.pem") << ca.pem();
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(ca.cert.get()));
  std::ofstream(dir / hash) << ca.pem();
  std::ofstream(dir / "openssl.cnf")
      << "openssl_conf = conf\n[conf]\nssl_conf = ssl\n"
      << "[ssl]\nsystem_default = sys\n[sys]\nSignatureAlgorithms = RSA-PSS+SHA512\n";

  const std::string base = "https://localhost:" + std::to_string(server.port());
  test_support::run_options run;
  run.env["VANTELMOR_URL"] = base;
  run.env["SSL_CERT_FILE"] = (dir / "ca.pem").string();
  run.env["SSL_CERT_DIR"] = dir.string();
  run.env["OPENSSL_CONF"] = (dir / "openssl.cnf").string();
  run.stdin_bytes =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"verify","arguments":{}}})"
      "\n";
  const test_support::run_result result = test_support::run_binary(run);
  std::filesystem::remove_all(dir);

  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string text = "upstream unreachable: " + base +
                           "/verify: Connection Failed: tls connection init failed: invalid peer "
                           "certificate: UnknownIssuer";
  EXPECT_NE(result.out.find(R"("error":")" + text + R"("})"), std::string::npos) << result.out;
}

}  // namespace
