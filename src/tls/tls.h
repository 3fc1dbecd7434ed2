#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/byte_stream.h"
#include "net/deadline.h"
#include "net/error.h"
#include "net/unique_fd.h"
#include "net/wait_ready.h"

namespace tls {

// Why a TLS connection could not be set up. The HTTP client puts it into
// words (http/failure.cc), with the texts of tls_errors.h.
struct setup_error {
  enum class stage {
    server_name,  // the name is neither a DNS name nor an IP address; detail: the name
    creation,     // OpenSSL could not make the configuration or the SSL object; detail:
                  // the text of the error OpenSSL queued, if any
    handshake,    // the handshake failed: cause
  };
  stage where = stage::handshake;
  std::string detail{};
  // Why the handshake failed: the socket's error, a passed deadline (EAGAIN),
  // the call given up, or the TLS layer's text (tls).
  net::error cause{};
};

// The TLS settings every https connection of the process uses: TLS 1.2 and
// 1.3 only, the fixed cipher suites and groups in their order of preference,
// no ALPN, no client certificate, no revocation lists, trust decided by the
// anchors it was built with and nothing else, and a 256-entry client session
// cache keyed by server name and port so a later connection can resume.
// Immutable once built, apart from the cache, which is safe for concurrent use.
class tls_config;

// The anchors a configuration trusts: the built-in list, or for tests a PEM
// text of their own; and the certificates of `extra_pem` beside them (a
// user's own certificate authority, see extra_anchors.h).
[[nodiscard]] base::result<std::shared_ptr<const tls_config>, setup_error> make_tls_config(
    std::string_view anchors_pem, std::string_view extra_pem = {});

// The configuration of the process, with the built-in trust anchors: built by
// the first caller (later and concurrent callers wait for it and share it) and
// kept until the process ends. Fails only if OpenSSL cannot build it; the next
// call then tries again.
[[nodiscard]] base::result<std::shared_ptr<const tls_config>, setup_error> shared_tls_config();

// The configuration of the process when the user adds certificates of their
// own: the built-in anchors and `extra_pem`, built by the first call (later
// and concurrent calls, from any copy, wait for it and share it) and kept
// while a copy lives. Fails as shared_tls_config does, and is tried again
// then.
class shared_tls_config_with {
 public:
  explicit shared_tls_config_with(std::string extra_pem);

  [[nodiscard]] base::result<std::shared_ptr<const tls_config>, setup_error> operator()() const;

 private:
  struct state;
  std::shared_ptr<state> state_;
};

// How many roots a configuration trusts.
std::size_t trust_anchor_count(const tls_config& config);

// Secures the connected TCP socket `socket` for an https request to
// `server_name`, the URL's host with the square brackets of an IPv6 address
// removed, using `config` (never null). The socket is used non-blocking
// and every wait of the handshake, however the server trickles, ends at
// `until`; the returned stream starts with the same deadline. Every wait also
// serves `watch` when there is one (see wait_ready). The returned
// stream owns the socket. Failures carry no URL; the HTTP client adds it.
//
// Failures: a name that is neither a valid DNS name nor an IP address gives
// server_name ("parsing '{}'", cause "invalid dns name"); a configuration or
// SSL object that cannot be made gives creation ("tls connection creation
// failed"); a failed handshake gives handshake ("tls connection init failed"),
// with the TLS error, "unexpected end of file" or the socket error (EAGAIN for
// a handshake that outlasts the deadline) as cause.
//
// Sessions are cached under the server name and `port`, the server's port;
// 0 takes the port of the socket's peer, which is the server's unless the
// socket is a proxy's tunnel.
[[nodiscard]] base::result<std::unique_ptr<net::byte_stream>, setup_error> connect_tls(
    std::shared_ptr<const tls_config> config, net::unique_fd socket, std::string_view server_name,
    const net::deadline& until, net::side_watch* watch = nullptr, std::uint16_t port = 0);

}  // namespace tls
