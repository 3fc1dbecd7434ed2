#include "server/texts.h"

#include "base/fill.h"
#include "base/utf8.h"

namespace server {
namespace {

constexpr std::size_t shown_detail_bytes = 256;

}  // namespace

std::string shown(std::string_view text) { return base::shortened(text, shown_detail_bytes); }

std::string step_message(http::exchange_step step, std::string_view detail) {
  switch (step) {
    case http::exchange_step::looking_up:
      return base::fill("looking up {}", shown(detail));
    case http::exchange_step::connecting:
      return base::fill("connecting to {}", shown(detail));
    case http::exchange_step::securing:
      return base::fill("TLS handshake with {}", shown(detail));
    case http::exchange_step::request_sent:
      return "request sent, waiting for the service";
    case http::exchange_step::redirected:
      return base::fill("following a redirect to {}", shown(detail));
  }
  return {};
}

std::string bytes_message(std::uint64_t received, std::optional<std::uint64_t> total) {
  return total ? base::fill("receiving the answer: {} of {} bytes", received, *total)
               : base::fill("receiving the answer: {} bytes", received);
}

std::string still_message(std::string_view phase, std::int64_t seconds) {
  return base::fill("{}, {} s so far", phase.empty() ? std::string_view("starting") : phase,
                    seconds);
}

}  // namespace server
