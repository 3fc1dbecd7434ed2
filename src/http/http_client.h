#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/failure.h"
#include "http/http_body.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "http/idle_connections.h"
#include "http/proxy.h"
#include "net/buffered_stream.h"
#include "net/socket.h"
#include "tls/tls.h"
#include "url/url.h"

namespace http {

// The steps of one exchange, as its observer hears of them.
enum class exchange_step {
  looking_up,    // the host's name is looked up; detail: the name
  connecting,    // TCP connect attempts begin; detail: "host:port"
  securing,      // the TLS handshake begins; detail: the host
  request_sent,  // the request is out, the answer awaited; detail: empty
  redirected,    // a redirect is followed; detail: its URL, credentials masked
};

// What a caller hears of an exchange as it goes: each step as it begins, and
// the answer's bytes as they arrive. Neither hook may block or fail.
class exchange_observer {
 public:
  virtual ~exchange_observer() = default;
  virtual void on_step(exchange_step step, std::string_view detail) = 0;
  // The answer's body has `received` bytes so far, of `total` when the
  // service said how long it is.
  virtual void on_body_bytes(std::uint64_t received, std::optional<std::uint64_t> total) = 0;
};

// What one send is made with besides the client's settings, chosen afresh
// for each: the other side it watches while it waits, and who hears of it.
struct exchange_options {
  // Watched by every wait of the send besides its connection (the server's
  // standard input and output); none when null. Once it gives the call up,
  // the send fails at once and opens no further connection.
  net::side_watch* watch = nullptr;
  // Told of each step and of the answer's bytes; none when null.
  exchange_observer* observer = nullptr;
};

// Where a new connection of a send goes, and by when.
struct connection_target {
  std::string_view scheme;  // "http" or "https"
  std::string_view host;    // as the URL serialises it, IPv6 in square brackets
  std::uint16_t port;
  std::string_view server_name;   // the host as TLS names it: no square brackets
  net::deadline connect_by;       // the end of the connection setup (lookup and TCP connect)
  net::deadline overall;          // the end of the whole send
  exchange_options options;       // the send's watch and observer
  std::string_view user_agent{};  // the client's, for a proxy's CONNECT request
};

// How a client opens each new connection: the stream, or the failure that
// ends the send.
using stream_opener = std::function<base::result<std::unique_ptr<net::byte_stream>, failure>(
    const connection_target& target)>;

// The TLS configuration an https connection is made with, asked for at each
// such connection (so that one that failed to build is tried again later).
using tls_source =
    std::function<base::result<std::shared_ptr<const tls::tls_config>, tls::setup_error>()>;

// Connections over the network: names looked up with `resolve` and a TCP
// connection made by the target's connect_by, then for https a TLS handshake
// by its overall deadline with the configuration `tls` gives. The observer
// hears of the lookup (not for an IP address), the connect and the TLS
// handshake as each begins. A send its watch gave up opens nothing; a connect
// that completes at the overall deadline fails as a deadline passed.
stream_opener network_streams(net::resolver resolve, tls_source tls);

// Connections through the HTTP proxy `via`: its name looked up with `resolve`
// and a TCP connection made to it, then a CONNECT tunnel asked for to the
// target's host and port (its name is the proxy's to look up), and through
// the tunnel the connection as network_streams makes it: the bytes as they
// are for http, TLS with the target's server name for https. The connect
// limit (the target's connect_by) covers the lookup, the TCP connect and the
// proxy's answer to CONNECT. The observer hears of the lookup, of
// "connecting" as "PROXYHOST:PORT for HOST:PORT", and of the TLS handshake.
// The proxy's own failures are "Proxy Failed", naming it by via.shown_url: a
// proxy that cannot be reached, that closes, stalls, answers with something
// that is no HTTP head or with a status other than 2xx (407 telling whether
// credentials were sent), or that sends bytes after its answer.
stream_opener proxied_streams(proxy via, net::resolver resolve, tls_source tls);

// Connections that all fail with proxy_unusable_failure: the proxy the user
// set cannot be used, and no connection goes around it. `shown_value` is the
// setting as it may be shown (masked).
stream_opener unusable_proxy_streams(std::string shown_value, proxy_error why);

// What a client is built with: its limits, its user agent and how it opens
// connections. The program's come from main; tests build theirs the same way.
struct client_settings {
  // One connection setup: name lookup plus TCP connect attempts, ending no
  // later than the overall deadline.
  std::chrono::nanoseconds connect_limit;
  // The whole send, from its start: everything after each TCP connect,
  // every redirect, and reading the body.
  std::chrono::nanoseconds overall_limit;
  std::string user_agent;
  // Every new connection of the send.
  stream_opener open_stream;
};

// A request before it is sent: the URL is only parsed by send().
struct request {
  std::string method;
  std::string url;
  header_list headers;
};

// The final response of a send, whatever its status. Its body stays on the
// connection (unless it arrived whole with the head) until
// read_body_buffer() reads it, under the send's deadline.
class response {
 public:
  std::uint16_t status() const { return head_.status.code; }

  // The URL that gave this response: the request's, or that of the last
  // redirect followed.
  const url::url& url() const { return url_; }

  // The value of the first header line named `name` (compared without regard
  // to case), or null when there is none.
  const std::string* header(std::string_view name) const { return head_.find(name); }

  // The whole body (10 MiB at most) in a big buffer, or the read error. The
  // body can be read once; a second call gives the empty buffer.
  base::result<base::big_array<char>, read_error> read_body_buffer();

 private:
  friend struct client_internals;
  response_head head_;
  url::url url_;
  body_framing framing_;
  std::unique_ptr<net::buffered_stream> connection_;
  exchange_observer* observer_ = nullptr;  // hears of the body's bytes
  bool body_read_ = false;
};

// An HTTP/1.1 client for one tool call: reaches a proxy only through the
// connections its settings open (proxied_streams), follows redirects
// as the send() contract says, keeps at most one idle connection per scheme,
// host and port for the redirects of a send. Not shared between calls.
class client {
 public:
  // `settings` must outlive the client.
  explicit client(const client_settings& settings, exchange_options options = {})
      : settings_(settings), options_(options) {}
  client(client_settings&&, exchange_options = {}) = delete;

  request make_request(std::string_view method, std::string_view url) const {
    return request{std::string(method), std::string(url), {}};
  }

  // Validates the header lines, fixes the deadline, parses the URL, sends the
  // request with `body` and follows redirects (301/302/303 as a GET without
  // body; 307/308 only for GET, HEAD, OPTIONS, TRACE; the fifth 3xx fails;
  // Authorization, Cookie and Content-Length never carried). Returns the
  // final response once its head is read, a status of 400 or more included:
  // what such a status means is the caller's to say. Transport failures after
  // the URL was parsed carry that URL, credentials masked.
  base::result<response, failure> send(const request& req, std::string_view body);

 private:
  const client_settings& settings_;
  exchange_options options_;
  idle_connections idle_;

  friend struct client_internals;
};

// Reading a response from a connection: the only reads of the HTTP layer. The
// parsers they feed (head_parser, body_reader) read no stream.

// Reads the head of the next final response from `in`, interim heads before
// it dropped. Every refill checks the deadline first.
base::result<response_head, head_error> read_response_head(net::buffered_stream& in);

// Reads a body framed as `framing` from `in`, stopping after `limit` + 1
// bytes: more than `limit` bytes fail as too big. The bytes already buffered
// are taken first; the rest is read straight into the body's big buffer, in
// reads as large as its room. `observer`, when there is one, hears of the
// bytes as they arrive (on_body_bytes, with Content-Length as the total).
base::result<base::big_array<char>, read_error> read_body_bytes(
    net::buffered_stream& in, const body_framing& framing, std::size_t limit,
    exchange_observer* observer = nullptr);

// read_body_bytes with the 10 MiB limit, decoded as UTF-8 with U+FFFD for
// every invalid sequence.
base::result<base::big_array<char>, read_error> read_body_buffer(
    net::buffered_stream& in, const body_framing& framing, exchange_observer* observer = nullptr);

}  // namespace http
