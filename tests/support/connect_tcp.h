#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "net/socket.h"

namespace test_support {

// Both halves of a connection setup, as the HTTP client makes one:
// net::resolve_host, then net::connect_to with what it found.
inline base::result<net::unique_fd, net::error> connect_tcp(std::string_view host,
                                                            std::uint16_t port,
                                                            const net::deadline& connect_by,
                                                            const net::resolver& resolve = {},
                                                            net::side_watch* watch = nullptr) {
  auto found = net::resolve_host(host, port, connect_by, resolve, watch);
  if (!found) return base::unexpected(std::move(found.error()));
  return net::connect_to(*found, connect_by, watch);
}

}  // namespace test_support
