#include "http/failure.h"

#include <iterator>

#include "net/stream_errors.h"

namespace http {
namespace {

constexpr std::string_view kind_texts[] = {
    "Bad URL",    "Unknown Scheme", "Dns Failed",    "Connection Failed", "Too Many Redirects",
    "Bad Status", "Bad Header",     "Network Error",
};
static_assert(std::size(kind_texts) == std::size_t(failure_kind::count_));

failure_kind kind_of(net::connect_error::stage stage) {
  switch (stage) {
    case net::connect_error::stage::name_lookup:
      return failure_kind::name_lookup;
    case net::connect_error::stage::connect:
      return failure_kind::connection_setup;
    case net::connect_error::stage::timed_out:
    case net::connect_error::stage::abandoned:
      break;
  }
  return failure_kind::io;
}

failure_kind kind_of(tls::setup_error::stage stage) {
  switch (stage) {
    case tls::setup_error::stage::server_name:
      return failure_kind::name_lookup;
    case tls::setup_error::stage::handshake:
      return failure_kind::connection_setup;
    case tls::setup_error::stage::creation:
      break;
  }
  return failure_kind::io;
}

}  // namespace

std::string_view kind_text(failure_kind kind) { return kind_texts[std::size_t(kind)]; }

std::string failure::display_text() const {
  std::string out;
  if (url) {
    out += *url;
    out += ": ";
  }
  out += kind_text(kind);
  if (message) {
    out += ": ";
    out += *message;
  }
  if (cause) {
    out += ": ";
    out += *cause;
  }
  return out;
}

failure from_connect_error(net::connect_error e) {
  return failure{
      .kind = kind_of(e.where), .message = std::move(e.message), .cause = std::move(e.cause)};
}

failure from_tls_error(tls::setup_error e) {
  return failure{
      .kind = kind_of(e.where), .message = std::move(e.message), .cause = std::move(e.cause)};
}

failure from_stream_error(const net::stream_error& e) {
  return failure{.kind = failure_kind::io, .cause = e.text};
}

failure deadline_passed_failure() {
  return failure{.kind = failure_kind::io, .cause = std::string(net::read_timed_out_text)};
}

failure abandoned_failure() {
  return failure{.kind = failure_kind::io, .cause = std::string(net::abandoned_text)};
}

}  // namespace http
