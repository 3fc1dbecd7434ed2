#pragma once

// Client settings as tests build them: the same kind main builds for the
// program, with the limits, resolver and TLS configuration a test chooses.
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "http/http_client.h"
#include "net/name_lookup.h"
#include "tls/tls.h"

namespace test_support {

// The user agent of the program's settings.
inline constexpr std::string_view program_agent = "vantelmor-client/0.1.0";

// A TLS source that always gives `config`.
inline http::tls_source trusting(std::shared_ptr<const tls::tls_config> config) {
  return [config = std::move(
              config)]() -> base::result<std::shared_ptr<const tls::tls_config>, tls::setup_error> {
    return config;
  };
}

// Connections over the network, made as the program makes them: names looked
// up by `resolve` (tests name loopback addresses and localhost only), and
// https trusting `config`, or the built-in anchors as the program does when
// it is null.
inline http::stream_opener network(net::resolver resolve = net::system_resolve,
                                   std::shared_ptr<const tls::tls_config> config = nullptr) {
  return http::network_streams(std::move(resolve), config
                                                       ? trusting(std::move(config))
                                                       : http::tls_source(tls::shared_tls_config));
}

// Settings with the program's user agent and connections over the network,
// and the limits a test chooses.
inline http::client_settings network_settings(std::chrono::nanoseconds connect_limit,
                                              std::chrono::nanoseconds overall_limit,
                                              std::string user_agent = std::string(program_agent)) {
  return http::client_settings{.connect_limit = connect_limit,
                               .overall_limit = overall_limit,
                               .user_agent = std::move(user_agent),
                               .open_stream = network()};
}

}  // namespace test_support
