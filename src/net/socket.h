#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/byte_stream.h"
#include "net/deadline.h"
#include "net/name_lookup.h"
#include "net/unique_fd.h"
#include "net/wait_ready.h"

namespace net {

// Why a TCP connection could not be set up, in words of its own: the message
// and cause say what went wrong at that stage; the HTTP client shows them.
struct connect_error {
  enum class stage {
    name_lookup,  // the name gave no address
    connect,      // no address accepted: "Connect error" and the last attempt's error
    timed_out,    // the connect deadline passed first: cause "timed out reading response"
    abandoned,    // the side watch gave the call up: cause "call abandoned"
  };
  stage where = stage::connect;
  std::optional<std::string> message{};
  std::optional<std::string> cause{};
};

// How long one connect attempt may take when `time_left` remains before the
// connect deadline and the name gave `address_count` addresses: all of it for
// a single address, half of it when there are more, so that a first address
// that drops SYNs leaves time for the next one.
std::chrono::nanoseconds attempt_time(std::chrono::nanoseconds time_left,
                                      std::size_t address_count);

// One TCP connection setup: resolves "host:port" with `resolve` (the system
// resolver when empty; `host` as a URL serialises it, IPv6 in square brackets)
// and tries the addresses in the resolver's order until one accepts. An IP
// address is its own answer: no resolver is asked, no lookup slot waited for
// and no thread started. The lookup (with its wait for a slot) and the
// attempts all end by `connect_by`: a lookup still running then is left to
// finish on its own and fails the setup as a passed deadline (timed_out), as
// do a wait for a slot and a deadline that passes before an attempt; an attempt
// cut short by it fails to connect with "connection timed out". A call
// `watch` gives up during the lookup fails as abandoned.
// On success TCP_NODELAY is on and the socket is non-blocking: every later
// wait on it goes through wait_ready, which also serves `watch` when there
// is one. Failures carry no URL.
base::result<unique_fd, connect_error> connect_tcp(std::string_view host, std::uint16_t port,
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
