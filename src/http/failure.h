#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/socket.h"
#include "tls/tls.h"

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
  count_
};

// "Bad URL", "Unknown Scheme", ...: the words a host reads after the URL.
std::string_view kind_text(failure_kind kind);

// A transport failure: everything that ends a send without a response. Plain
// strings, joined by display_text().
struct failure {
  failure_kind kind = failure_kind::io;
  std::optional<std::string> message{};
  // The request URL as it may be shown: credentials already masked.
  std::optional<std::string> url{};
  // The display text of the lower-level error, when there is one.
  std::optional<std::string> cause{};

  // URL, kind text, message and cause, those present, joined by ": ".
  std::string display_text() const;
};

// A TCP connection setup that failed, in the client's words: a lookup as
// "Dns Failed", a connect as "Connection Failed", a passed deadline or a call
// given up as "Network Error" with the stream's text as cause.
failure from_connect_error(net::connect_error e);

// A TLS setup that failed: a server name that is no DNS name as "Dns Failed",
// a handshake as "Connection Failed", an SSL object that cannot be made as
// "Network Error".
failure from_tls_error(tls::setup_error e);

// A read or write of the exchange that failed, as "Network Error" with the
// stream's own text as cause.
failure from_stream_error(const net::stream_error& e);

// The failure of an exchange whose deadline passed between its steps.
failure deadline_passed_failure();

// The failure of an exchange the host gave up.
failure abandoned_failure();

}  // namespace http
