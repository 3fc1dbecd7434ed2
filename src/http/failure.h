#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/proxy.h"
#include "net/error.h"
#include "tls/tls.h"
#include "url/url.h"

namespace http {

// The kinds of failure a send ends with, each with the words a host reads
// after the URL.
enum class failure_kind {
  bad_url,
  bad_scheme,
  name_lookup,
  connection_setup,
  redirect_limit,
  bad_status,
  bad_header,
  io,
  proxy,
  count_
};

// "Bad URL", "Unknown Scheme", ...: the words a host reads after the URL.
std::string_view kind_text(failure_kind kind);

// What a failure most likely comes from, when it shows one of the common
// signs: the call log names it beside the failure's text, which stays as it is.
enum class failure_sign {
  none,
  timed_out,          // the send's deadline passed while the service was awaited
  plain_http_answer,  // the TLS handshake met a peer that speaks plain HTTP
  bad_request_url,    // the request URL does not parse or has no host
};

// A transport failure: everything that ends a send without a response. Plain
// strings, joined by display_text(). Every failure is made by one of the
// functions below, in failure.cc, the one place the client's failures and the
// errors of the layers below are put into words.
struct failure {
  failure_kind kind = failure_kind::io;
  std::optional<std::string> message{};
  // The request URL as it may be shown: credentials already masked.
  std::optional<std::string> url{};
  // The display text of the lower-level error, when there is one.
  std::optional<std::string> cause{};
  failure_sign sign = failure_sign::none;

  // URL, kind text, message and cause, those present, joined by ": ".
  std::string display_text() const;
};

// The words of a net::error as the cause of a failure or a read error: the
// system's "{} (os error {})" (a socket call that ran out of time included),
// "timed out reading response" for a deadline passed, "call abandoned", or
// the TLS layer's text.
std::string cause_text(const net::error& e);

// A net::error as the failure of a send: a lookup as "Dns Failed" ("resolve
// dns name '{}'" with "failed to lookup address information: {}", or "No ip
// address for {}"), a connect as "Connection Failed" ("Connect error" with
// the last attempt's errno text, "connection timed out" or "call
// abandoned"), everything else (a passed deadline, a call given up, a read or
// write) as "Network Error" with cause_text as cause.
failure from_net_error(const net::error& e);

// A TLS setup that failed: a server name that is no DNS name as "Dns Failed",
// a handshake as "Connection Failed" ("tls connection init failed" with
// cause_text of its cause), an SSL object that cannot be made as "Network
// Error".
failure from_tls_error(const tls::setup_error& e);

// The failure of an exchange whose deadline passed between its steps.
failure deadline_passed_failure();

// The failure of an exchange the host gave up.
failure abandoned_failure();

// The client's own failures, before or between exchanges.
failure invalid_header_failure(std::string_view line);    // "Bad Header: invalid header '{}'"
failure unknown_scheme_failure(std::string_view scheme);  // "Unknown Scheme: unknown scheme '{}'"
// "Bad URL: failed to parse URL: <name>: <text>"
failure bad_url_failure(url::url_error e);
// "Bad URL: Bad redirection: <location>: <text>", the peer's Location shown
// with its password, query values and fragment masked (url::mask_url).
failure bad_redirection_failure(std::string_view location, url::url_error e);
failure redirect_limit_failure(std::size_t limit);  // "reached max redirects ({})"

// The failures of reading a response head, all without a URL.
enum class head_part { status_line, header };
// "Network Error: Network Error: Error encountered in the status line: <cause>"
// (or "in a header"): the stream failed while that part was read.
failure head_stream_failure(head_part part, const net::error& e);
failure head_eof_failure();                                 // "Unexpected EOF"
failure head_line_too_long_failure(std::size_t max_bytes);  // "header field longer than {} bytes"
// "Header field didn't end with \n: [72, 84, ...]": the bytes of a line the
// stream ended in, as decimal numbers.
failure head_unterminated_failure(std::string_view bytes);
failure too_many_headers_failure(std::size_t max_count);  // "more than {} header fields ..."

// The failures of a connection through a proxy (kind "Proxy Failed"), each
// naming the proxy by its URL as shown (`proxy_url`, password masked).
// "proxy {} is not usable: <why>": VANTELMOR_PROXY cannot be used.
failure proxy_unusable_failure(std::string_view proxy_url, const proxy_error& e);
// "cannot connect to proxy {}: <the failure without URL>": its name did not
// resolve, or no address of it accepted in time.
failure proxy_unreachable_failure(std::string_view proxy_url, const failure& setup);
// "proxy {} did not answer CONNECT in time": the connect limit passed first.
failure proxy_timed_out_failure(std::string_view proxy_url);
// "proxy {} closed the connection before answering CONNECT", with the
// system's text when it reset the connection.
failure proxy_closed_failure(std::string_view proxy_url, const net::error* reset = nullptr);
// "proxy {} failed during CONNECT: <cause_text>": another error of the
// connection while the tunnel was asked for.
failure proxy_stream_failure(std::string_view proxy_url, const net::error& e);
// "proxy {} sent a malformed answer to CONNECT: <head failure>": the answer's
// head does not parse (`head` without URL), or bytes followed it.
failure proxy_bad_answer_failure(std::string_view proxy_url, const failure& head);
failure proxy_early_bytes_failure(std::string_view proxy_url);
// A status other than 2xx: 407 as "proxy {} requires credentials (HTTP 407)",
// or "proxy {} did not accept the credentials (HTTP 407)" when they were
// sent; any other as "proxy {} refused the tunnel: CONNECT answered with
// HTTP {}".
failure proxy_status_failure(std::string_view proxy_url, std::uint16_t code, bool sent_credentials);

}  // namespace http
