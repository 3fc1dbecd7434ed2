/*
 * Holds connections for reuse, found by a linear search on scheme, host and port. Taking one hands
 * its ownership to the caller and drops the entry, so it must be put back to be found again.
 */
#include "http/idle_connections.h"

#include <algorithm>

namespace http {

std::unique_ptr<net::buffered_stream> idle_connections::take(const url::url& u) {
  const std::string host = u.host.value_or("");
  const std::uint16_t port = u.port_or_default();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->scheme == u.scheme && it->host == host && it->port == port) {
      auto conn = std::move(it->connection);
      entries_.erase(it);
      return conn;
    }
  }
  return nullptr;
}

void idle_connections::put(const url::url& u, std::unique_ptr<net::buffered_stream> conn) {
  const std::string host = u.host.value_or("");
  const std::uint16_t port = u.port_or_default();
  // A connection already kept for this key is destroyed here with its entry.
  std::erase_if(entries_, [&](const entry& e) {
    return e.scheme == u.scheme && e.host == host && e.port == port;
  });
  entries_.push_back({u.scheme, host, port, std::move(conn)});
}

}  // namespace http
