#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tls/openssl_ptr.h"

namespace test_support {

// A key and its certificate, made at test time so nothing in the repository
// can expire.
struct test_cert {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;

  std::string pem() const;          // the certificate in PEM form
  std::int64_t not_before() const;  // UNIX seconds
  std::int64_t not_after() const;
};

// A self-signed certificate authority (P-256).
test_cert make_test_ca(const std::string& common_name = "vantelmor test CA");

struct leaf_options {
  std::vector<std::string> dns_names = {"localhost"};
  std::vector<std::string> ip_addresses = {"127.0.0.1"};
  // Validity relative to now.
  std::chrono::seconds valid_from = std::chrono::hours(-1);
  std::chrono::seconds valid_until = std::chrono::hours(24);
  // extendedKeyUsage values as OpenSSL names them; empty leaves the extension out.
  std::string extended_key_usage = "serverAuth";
};

// A server certificate issued by `ca`.
test_cert make_leaf(const test_cert& ca, const leaf_options& options = {});

enum class server_behaviour {
  answer,                       // handshake, send `answer`, close_notify, close
  answer_without_close_notify,  // handshake, send `answer`, close the socket
  close_in_handshake,           // read the ClientHello, close the socket
  stall_in_handshake,           // read the ClientHello, then say nothing until stopped
  // Read the ClientHello, send a record header that promises 16,384 bytes,
  // then trickle the record a byte at a time.
  trickle_in_handshake,
  // Handshake (and read the request), send `answer`, then send `trickled` as
  // one record whose bytes are trickled one at a time.
  trickle_record,
  // Handshake, then read the request `slow_chunk` bytes at a time, one
  // chunk every `trickle_delay`.
  read_slowly,
};

struct tls_server_options {
  test_cert leaf;
  std::string address = "127.0.0.1";  // or "::1"
  int min_version = TLS1_2_VERSION;
  int max_version = TLS1_3_VERSION;
  std::string tls12_ciphers = "DEFAULT";  // OpenSSL cipher list for TLS 1.2 and below
  int security_level = 1;                 // 0 lets the server speak TLS 1.1
  server_behaviour behaviour = server_behaviour::answer;
  std::string answer = "hello over tls";
  // Read an HTTP request (head and Content-Length body) before answering, so
  // that closing early never meets unread bytes (which would reset).
  bool read_http_request = false;
  int connections = 1;
  // For the trickling behaviours: the record to trickle, the pause after each
  // byte (or each slow read), and how long trickling lasts before the server
  // closes the connection (it stops early when the server stops).
  std::string trickled = {};
  std::chrono::milliseconds trickle_delay{50};
  std::chrono::milliseconds trickle_for{6000};
  std::size_t slow_chunk = 2048;
};

// What the server saw of one connection.
struct server_record {
  bool handshake_ok = false;
  bool session_reused = false;
  std::vector<std::uint16_t> offered_suites;  // from the ClientHello, in order
  std::vector<std::uint16_t> offered_groups;  // supported_groups extension
  bool offered_alpn = false;
  bool sent_sni = false;
  std::string sni;
  std::string version;  // as SSL_get_version names it
  std::string request;  // what was read when read_http_request is set
};

// A TLS peer on a loopback address with an ephemeral port, serving `connections`
// connections one after another on its own thread.
class tls_server {
 public:
  explicit tls_server(tls_server_options options);
  ~tls_server();
  tls_server(const tls_server&) = delete;
  tls_server& operator=(const tls_server&) = delete;

  std::uint16_t port() const { return port_; }
  // Waits for the served connections to end and returns what was seen.
  std::vector<server_record> finish();

 private:
  void run();
  void serve_one(int fd);

  tls_server_options options_;
  tls::ssl_ctx_ptr ctx_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<server_record> records_;
  std::thread thread_;
};

// A TCP socket connected to 127.0.0.1:`port`, or -1.
int connect_loopback(std::uint16_t port);

}  // namespace test_support
