#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/byte_stream.h"
#include "net/deadline.h"
#include "net/failure.h"
#include "net/unique_fd.h"
#include "net/wait_ready.h"

namespace net {

// How long one connect attempt may take when `time_left` remains before the
// connect deadline and the name gave `address_count` addresses: all of it for
// a single address, half of it when there are more, so that a first address
// that drops SYNs leaves time for the next one.
std::chrono::nanoseconds attempt_time(std::chrono::nanoseconds time_left,
                                      std::size_t address_count);

// One address a name stands for, ready for connect().
struct resolved_address {
  int family = AF_UNSPEC;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// A lookup that failed: getaddrinfo's code (EAI_*), and errno when that code
// is EAI_SYSTEM.
struct lookup_error {
  int code = 0;
  int os_code = 0;
};

using lookup_result = base::result<std::vector<resolved_address>, lookup_error>;

// Turns a host (without the brackets of an IPv6 address) and a port text into
// the addresses of stream sockets, in the order they are to be tried.
using resolver = std::function<lookup_result(const std::string& host, const std::string& port)>;

// The system resolver (getaddrinfo, any address family). The program uses no
// other; tests hand connect_tcp one of their own so that no name is looked up.
lookup_result system_resolve(const std::string& host, const std::string& port);

// One TCP connection setup: resolves "host:port" with `resolve` (the system
// resolver when empty; `host` as a URL serialises it, IPv6 in square brackets)
// and tries the addresses in the resolver's order until one accepts. The
// lookup and the attempts share the time until `connect_by`: a deadline that
// passes before an attempt fails the setup as "timed out reading response",
// an attempt cut short by it fails with "connection timed out". On success
// TCP_NODELAY is on and the socket is non-blocking: every later wait on it
// goes through wait_ready, which also serves `watch` when there is one.
// Failures carry no URL.
base::result<unique_fd, failure> connect_tcp(std::string_view host, std::uint16_t port,
                                             const deadline& connect_by,
                                             const resolver& resolve = {},
                                             side_watch* watch = nullptr);

// A connected non-blocking TCP socket as a byte_stream. Owns the socket.
// Reads and writes wait for the socket, through wait_ready, until the deadline
// last set; before one is set they may wait without end. Every wait also
// serves `watch` when there is one, and fails as abandoned when it says so.
class tcp_stream final : public byte_stream {
 public:
  explicit tcp_stream(unique_fd fd, side_watch* watch = nullptr)
      : fd_(std::move(fd)), watch_(watch) {}

  base::result<std::size_t, stream_error> read_some(char* buf, std::size_t len) override;
  base::result<void, stream_error> write_all(std::string_view bytes) override;
  void set_deadline(const deadline& until) override { deadline_ = until; }

  int fd() const { return fd_.get(); }

 private:
  unique_fd fd_;
  side_watch* watch_;
  deadline deadline_{deadline::clock::time_point::max()};
};

}  // namespace net
