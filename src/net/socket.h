#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "net/byte_stream.h"
#include "net/deadline.h"
#include "net/failure.h"
#include "net/unique_fd.h"

namespace net {

// How long one connect attempt may take when `time_left` remains before the
// connect deadline and the name gave `address_count` addresses: all of it for
// a single address, half of it when there are more, so that a first address
// that drops SYNs leaves time for the next one.
std::chrono::nanoseconds attempt_time(std::chrono::nanoseconds time_left,
                                      std::size_t address_count);

// One TCP connection setup: resolves "host:port" with the system resolver (any
// address family; `host` as a URL serialises it, IPv6 in square brackets) and
// tries the addresses in the resolver's order until one accepts. The lookup
// and the attempts share `connect_limit`, counted from the call. On success
// TCP_NODELAY is on and the socket is blocking. Failures carry no URL.
base::result<unique_fd, failure> connect_tcp(std::string_view host, std::uint16_t port,
                                             std::chrono::nanoseconds connect_limit);

// A connected TCP socket as a byte_stream. Owns the socket.
class tcp_stream final : public byte_stream {
 public:
  explicit tcp_stream(unique_fd fd) : fd_(std::move(fd)) {}

  base::result<std::size_t, stream_error> read_some(char* buf, std::size_t len) override;
  base::result<void, stream_error> write_all(std::string_view bytes) override;
  void set_timeouts(std::chrono::nanoseconds limit) override;

  int fd() const { return fd_.get(); }

 private:
  unique_fd fd_;
};

// Sets SO_RCVTIMEO and SO_SNDTIMEO of `fd` to `limit`, rounded up to a whole
// microsecond so that a tiny positive limit never becomes "wait forever".
void set_socket_timeouts(int fd, std::chrono::nanoseconds limit);

}  // namespace net
