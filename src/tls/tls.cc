#include "tls/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include "base/fill.h"
#include "net/socket.h"
#include "net/wait_ready.h"
#include "tls/certificate_inspection.h"
#include "tls/openssl_ptr.h"
#include "tls/session_cache.h"
#include "tls/tls_errors.h"
#include "tls/trust_anchors.h"

namespace tls {
namespace {

using base::unexpected;

// The fixed configuration.
constexpr const char* tls13_suites =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* tls12_suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* groups = "X25519:P-256:P-384";

// The first error OpenSSL queued, as a text, or nothing; the queue is emptied.
std::string drain_error_queue() {
  const unsigned long code = ERR_peek_error();
  ERR_clear_error();
  if (code == 0) return {};
  return ssl_error_text(code);
}

setup_error creation_failure() {
  return setup_error{.where = setup_error::stage::creation, .detail = drain_error_queue()};
}

setup_error handshake_failure(net::error cause) {
  return setup_error{.where = setup_error::stage::handshake, .cause = std::move(cause)};
}

}  // namespace

class tls_config {
 public:
  tls_config(ssl_ctx_ptr ctx, std::size_t anchors) : ctx_(std::move(ctx)), anchors_(anchors) {}

  SSL_CTX* ctx() const { return ctx_.get(); }
  session_cache& sessions() const { return sessions_; }
  std::size_t anchors() const { return anchors_; }

 private:
  ssl_ctx_ptr ctx_;
  // The one part that changes after the build; it guards itself.
  mutable session_cache sessions_;
  std::size_t anchors_;
};

namespace {

// What one connection keeps for the OpenSSL callbacks; reached through the
// SSL object's app data and owned by whoever owns the SSL object.
struct connection_state {
  std::shared_ptr<const tls_config> config;  // kept alive while the connection is
  std::string cache_key;                     // "host:port"
  std::string expected_name;                 // the server name as checked
  std::optional<certificate_problem> problem;
};

// Records the first thing the verifier rejects, with what the texts need.
int verify_callback(int ok, X509_STORE_CTX* store) {
  if (ok == 1) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl ? static_cast<connection_state*>(SSL_get_app_data(ssl)) : nullptr;
  if (state == nullptr || state->problem) return 0;
  state->problem = inspect_rejection(store, state->expected_name);
  return 0;
}

// Keeps every session the server offers for resumption under the
// connection's "host:port".
int new_session_callback(SSL* ssl, SSL_SESSION* session) {
  auto* state = static_cast<connection_state*>(SSL_get_app_data(ssl));
  if (state == nullptr || state->config == nullptr) return 0;
  state->config->sessions().put(state->cache_key, session);
  return 1;  // the cache now holds the reference OpenSSL handed over
}

// A valid TLS server name (RFC 1035 labels, as the web uses them): at most
// 253 bytes without a final dot, labels of 1 to 63 letters, digits, hyphens
// and underscores, no label starting or ending with a hyphen, and a last
// label that is not all digits (that would be an IPv4 address).
bool is_valid_dns_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  bool last_all_digits = true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    last_all_digits = true;
    for (char c : label) {
      const bool digit = c >= '0' && c <= '9';
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!digit && !letter && c != '-' && c != '_') return false;
      if (!digit) last_all_digits = false;
    }
    start = end + 1;
  }
  return !last_all_digits;
}

bool is_ip_address(const std::string& name) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// The port of the peer of `fd`, for the session cache key.
int peer_port(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

net::error tls_stream_error(std::string text) {
  return net::error{.failed = net::error::what::tls, .detail = std::move(text)};
}

// Turns a failed SSL_connect, SSL_read_ex or SSL_write_ex into our error.
// `saved_errno` is errno as the failed call left it (zeroed before the call).
net::error classify(SSL* ssl, int ret, int saved_errno, bool in_handshake,
                    const connection_state& state) {
  const int kind = SSL_get_error(ssl, ret);
  const unsigned long code = ERR_peek_error();
  ERR_clear_error();
  const net::error eof = tls_stream_error(
      tls_message(in_handshake ? tls_text::eof_in_handshake : tls_text::eof_without_close));
  switch (kind) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // Waited for by run_until; only reached if OpenSSL wants something else.
      return net::from_errno(saved_errno != 0 ? saved_errno : EAGAIN);
    case SSL_ERROR_SYSCALL:
      if (code != 0) return tls_stream_error(ssl_error_text(code));
      if (saved_errno != 0) return net::from_errno(saved_errno);
      return eof;
    case SSL_ERROR_SSL:
      if (ERR_GET_LIB(code) == ERR_LIB_SSL) {
        const int reason = ERR_GET_REASON(code);
        if (reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) return eof;
        if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
          certificate_problem problem;
          if (state.problem) {
            problem = *state.problem;
          } else {
            problem.verify_error = int(SSL_get_verify_result(ssl));
          }
          return tls_stream_error(
              tls_message(tls_text::invalid_certificate, certificate_reason(problem)));
        }
      }
      if (code != 0) return tls_stream_error(ssl_error_text(code));
      return tls_stream_error(tls_message(tls_text::handshake_incomplete));
    default:
      if (code != 0) return tls_stream_error(ssl_error_text(code));
      return tls_stream_error(tls_message(tls_text::other, base::fill("{}", kind)));
  }
}

// Runs one OpenSSL call (SSL_connect, SSL_read_ex, SSL_write_ex) on the
// non-blocking socket `fd` until it succeeds or fails for good. When OpenSSL
// wants the socket readable or writable, the wait goes through wait_ready with
// the time left until `until`, so a peer that trickles bytes, even inside one
// record OpenSSL has been promised, cannot stretch the exchange. (A custom BIO
// over our own stream would do the same waits; the socket BIO with
// WANT_READ / WANT_WRITE needs less code and keeps OpenSSL's own socket
// handling.) The deadline passing reads as the system's EAGAIN, as a
// timed-out socket call did before. Returns the call's last return value, and
// on failure the error.
template <typename call>
base::result<void, net::error> run_until(SSL* ssl, int fd, const net::deadline& until,
                                         net::side_watch* watch, bool in_handshake,
                                         const connection_state& state, int& ret, call&& op) {
  for (;;) {
    ERR_clear_error();
    errno = 0;
    ret = op();
    const int saved_errno = errno;
    if (ret == 1) return {};
    const int kind = SSL_get_error(ssl, ret);
    short events = 0;
    if (kind == SSL_ERROR_WANT_READ) events = POLLIN;
    if (kind == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) return unexpected(classify(ssl, ret, saved_errno, in_handshake, state));
    ERR_clear_error();
    if (auto ready = wait_ready(fd, events, until, watch); !ready) return ready;
  }
}

class tls_stream final : public net::byte_stream {
 public:
  tls_stream(net::unique_fd fd, ssl_ptr ssl, std::unique_ptr<connection_state> state,
             const net::deadline& until, net::side_watch* watch)
      : fd_(std::move(fd)),
        state_(std::move(state)),
        ssl_(std::move(ssl)),
        deadline_(until),
        watch_(watch) {}

  ~tls_stream() override {
    // A healthy connection says goodbye with close_notify; that also keeps
    // its session resumable, which OpenSSL gives up on for a connection
    // dropped without one. A broken one is just closed. The socket is
    // non-blocking: a close_notify that does not fit is dropped, not waited for.
    if (healthy_) {
      ERR_clear_error();
      SSL_shutdown(ssl_.get());
      ERR_clear_error();
    }
  }

  base::result<std::size_t, net::error> read_some(char* buf, std::size_t len) override {
    if (ended_) return std::size_t{0};
    std::size_t got = 0;
    int ret = 0;
    auto done = run_until(ssl_.get(), fd_.get(), deadline_, watch_, false, *state_, ret,
                          [&] { return SSL_read_ex(ssl_.get(), buf, len, &got); });
    if (done) return got;
    if (SSL_get_error(ssl_.get(), ret) == SSL_ERROR_ZERO_RETURN) {
      // close_notify: the ordinary end of the data.
      ERR_clear_error();
      ended_ = true;
      return std::size_t{0};
    }
    healthy_ = false;
    return unexpected(std::move(done.error()));
  }

  base::result<void, net::error> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      // After WANT_WRITE, OpenSSL wants the same buffer again; run_until
      // retries with it unchanged.
      std::size_t sent = 0;
      int ret = 0;
      auto done = run_until(ssl_.get(), fd_.get(), deadline_, watch_, false, *state_, ret, [&] {
        return SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &sent);
      });
      if (!done) {
        healthy_ = false;
        return unexpected(std::move(done.error()));
      }
      bytes.remove_prefix(sent);
    }
    return {};
  }

  void set_deadline(const net::deadline& until) override { deadline_ = until; }

 private:
  // Declared first so it is closed last, after the SSL object is freed.
  net::unique_fd fd_;
  std::unique_ptr<connection_state> state_;
  ssl_ptr ssl_;
  net::deadline deadline_{net::deadline::clock::time_point::max()};
  net::side_watch* watch_ = nullptr;
  bool ended_ = false;
  bool healthy_ = true;
};

// Adds every certificate of `pem` to `store`: how many there were.
base::result<std::size_t, setup_error> add_anchors(X509_STORE* store, std::string_view pem) {
  bio_ptr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
  if (!bio) return unexpected(creation_failure());
  std::size_t count = 0;
  while (x509_ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    if (X509_STORE_add_cert(store, cert.get()) != 1) {
      return unexpected(creation_failure());
    }
    ++count;
  }
  // Reading stops with a "no start line" error at the end of the text.
  ERR_clear_error();
  return count;
}

// Reads every certificate of `pem` into a new store.
base::result<std::pair<x509_store_ptr, std::size_t>, setup_error> load_anchors(
    std::string_view pem) {
  x509_store_ptr store(X509_STORE_new());
  if (!store) return unexpected(creation_failure());
  auto count = add_anchors(store.get(), pem);
  if (!count) return unexpected(std::move(count.error()));
  return std::pair{std::move(store), *count};
}

std::mutex shared_mutex;
std::shared_ptr<const tls_config> shared_config;  // guarded by shared_mutex

}  // namespace

base::result<std::shared_ptr<const tls_config>, setup_error> make_tls_config(
    std::string_view anchors_pem, std::string_view extra_pem) {
  // The system's OpenSSL configuration file (or one named by OPENSSL_CONF)
  // could change versions, suites or trust; ours is fixed, so it is never read.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  ERR_clear_error();

  ssl_ctx_ptr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return unexpected(creation_failure());
  SSL_CTX* c = ctx.get();
  const bool configured = SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) == 1 &&
                          SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION) == 1 &&
                          SSL_CTX_set_ciphersuites(c, tls13_suites) == 1 &&
                          SSL_CTX_set_cipher_list(c, tls12_suites) == 1 &&
                          SSL_CTX_set1_groups_list(c, groups) == 1;
  if (!configured) return unexpected(creation_failure());
  // Nothing beyond the list: no compression, no renegotiation, and no
  // connection to a server that lacks secure renegotiation signalling.
  SSL_CTX_set_options(c, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_clear_options(c, SSL_OP_LEGACY_SERVER_CONNECT);

  // Trust: our anchors only. The store is a fresh one with no file or
  // directory lookups, so SSL_CERT_FILE and SSL_CERT_DIR have nothing to act
  // on; the default verify paths are never set.
  auto anchors = load_anchors(anchors_pem);
  if (!anchors) return unexpected(std::move(anchors.error()));
  std::size_t count = anchors->second;
  if (!extra_pem.empty()) {
    auto added = add_anchors(anchors->first.get(), extra_pem);
    if (!added) return unexpected(std::move(added.error()));
    count += *added;
  }
  SSL_CTX_set_cert_store(c, anchors->first.release());
  SSL_CTX_set_verify(c, SSL_VERIFY_PEER, verify_callback);

  // Resumption: OpenSSL hands every new session to our cache, which is looked
  // up by host and port when a connection is made.
  SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(c, new_session_callback);

  return std::shared_ptr<const tls_config>(std::make_shared<tls_config>(std::move(ctx), count));
}

base::result<std::shared_ptr<const tls_config>, setup_error> shared_tls_config() {
  std::lock_guard lock(shared_mutex);
  if (!shared_config) {
    auto made = make_tls_config(trust_anchors_pem());
    if (!made) return unexpected(std::move(made.error()));
    shared_config = std::move(*made);
  }
  return shared_config;
}

struct shared_tls_config_with::state {
  std::mutex mutex;
  std::string extra_pem;
  std::shared_ptr<const tls_config> config;  // guarded by mutex
};

shared_tls_config_with::shared_tls_config_with(std::string extra_pem)
    : state_(std::make_shared<state>()) {
  state_->extra_pem = std::move(extra_pem);
}

base::result<std::shared_ptr<const tls_config>, setup_error> shared_tls_config_with::operator()()
    const {
  std::lock_guard lock(state_->mutex);
  if (!state_->config) {
    auto made = make_tls_config(trust_anchors_pem(), state_->extra_pem);
    if (!made) return unexpected(std::move(made.error()));
    state_->config = std::move(*made);
  }
  return state_->config;
}

std::size_t trust_anchor_count(const tls_config& config) { return config.anchors(); }

namespace {

base::result<std::unique_ptr<net::byte_stream>, setup_error> connect_with(
    std::shared_ptr<const tls_config> config, net::unique_fd fd, std::string_view server_name,
    const net::deadline& until, net::side_watch* watch, std::uint16_t port) {
  // The caller has already taken the brackets off an IPv6 address.
  const std::string name(server_name);
  const bool is_ip = is_ip_address(name);
  if (!is_ip && !is_valid_dns_name(name)) {
    return unexpected(setup_error{.where = setup_error::stage::server_name, .detail = name});
  }

  auto state = std::make_unique<connection_state>();
  state->config = config;
  state->expected_name = name;
  state->cache_key = base::fill("{}:{}", name, port != 0 ? int(port) : peer_port(fd.get()));

  ERR_clear_error();
  ssl_ptr ssl(SSL_new(config->ctx()));
  if (!ssl || SSL_set_fd(ssl.get(), fd.get()) != 1) {
    return unexpected(creation_failure());
  }
  SSL* s = ssl.get();
  SSL_set_app_data(s, state.get());
  // Names are checked against subjectAltName only, never the subject's
  // common name, and a wildcard stands for a whole label.
  SSL_set_hostflags(s, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named;
  if (is_ip) {
    // No server name indication for an address (RFC 6066 section 3).
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), name.c_str()) == 1;
  } else {
    named = SSL_set_tlsext_host_name(s, name.c_str()) == 1 && SSL_set1_host(s, name.c_str()) == 1;
  }
  if (!named) return unexpected(creation_failure());
  if (session_ptr earlier = config->sessions().get(state->cache_key)) {
    SSL_set_session(s, earlier.get());
  }

  // The handshake ends at the deadline, however the server trickles. The
  // socket must be non-blocking for that; one handed over blocking is made so.
  // Neither call fails on an open socket; a descriptor they fail on is no
  // socket the handshake could use, and fails as the handshake on it would,
  // with the system's text, rather than risk a wait without a deadline.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 ||
      ((flags & O_NONBLOCK) == 0 && ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)) {
    return unexpected(handshake_failure(net::error{.failed = net::error::what::os, .code = errno}));
  }
  int ret = 0;
  auto done =
      run_until(s, fd.get(), until, watch, true, *state, ret, [&] { return SSL_connect(s); });
  if (!done) {
    return unexpected(handshake_failure(std::move(done.error())));
  }
  return std::unique_ptr<net::byte_stream>(
      std::make_unique<tls_stream>(std::move(fd), std::move(ssl), std::move(state), until, watch));
}

}  // namespace

base::result<std::unique_ptr<net::byte_stream>, setup_error> connect_tls(
    std::shared_ptr<const tls_config> config, net::unique_fd socket, std::string_view server_name,
    const net::deadline& until, net::side_watch* watch, std::uint16_t port) {
  return connect_with(std::move(config), std::move(socket), server_name, until, watch, port);
}

}  // namespace tls
