#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/buffered_stream.h"
#include "url/url.h"

namespace http {

// The connections a client has set aside for later requests of its send, at
// most one per scheme, host and port. A send sets one aside per redirect it
// follows, so it never holds more than the redirect limit allows and needs no
// bound of its own.
class idle_connections {
 public:
  // The connection kept for the scheme, host and port of `u`, taken out of
  // the set; null when there is none.
  std::unique_ptr<net::buffered_stream> take(const url::url& u);

  // Keeps `conn` for the scheme, host and port of `u`, in place of any
  // connection kept for them before.
  void put(const url::url& u, std::unique_ptr<net::buffered_stream> conn);

 private:
  struct entry {
    std::string scheme;
    std::string host;
    std::uint16_t port;
    std::unique_ptr<net::buffered_stream> connection;
  };
  std::vector<entry> entries_;
};

}  // namespace http
