#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/byte_stream.h"
#include "net/deadline.h"
#include "net/name_lookup.h"
#include "net/unique_fd.h"
#include "net/wait_ready.h"

namespace net {

// How long one connect attempt may take when `time_left` remains before the
// connect deadline and the name gave `address_count` addresses: all of it for
// a single address, half of it when there are more, so that a first address
// that drops SYNs leaves time for the next one.
std::chrono::nanoseconds attempt_time(std::chrono::nanoseconds time_left,
                                      std::size_t address_count);

// `host` as a URL serialises it, without the square brackets of an IPv6
// address.
std::string_view bare_host(std::string_view host);

// Whether connecting to `host` looks its name up: false for an IP address.
bool needs_lookup(std::string_view host);

// One TCP connection setup is two halves, resolve_host then connect_to: it
// resolves "host:port" with `resolve` (the system
// resolver when empty; `host` as a URL serialises it, IPv6 in square brackets)
// and tries the addresses in the resolver's order until one accepts. An IP
// address is its own answer: no resolver is asked, no lookup slot waited for
// and no thread started. The lookup (with its wait for a slot) and the
// attempts all end by `connect_by`: a lookup still running then is left to
// finish on its own and fails the setup as deadline_passed(), as do a wait for
// a slot and a deadline that passes before an attempt; an attempt cut short
// by it fails as connect_timed_out. A call `watch` gives up during the lookup
// fails as abandoned, during an attempt as connect_abandoned.
// A lookup that fails is lookup or lookup_os with "host:port" as detail; a
// name without addresses is no_address with the host; no address accepting
// is connect with the last attempt's errno.
// On success TCP_NODELAY is on and the socket is non-blocking: every later
// wait on it goes through wait_ready, which also serves `watch` when there
// is one.

// The first half of a connection setup: the addresses to try for
// "host:port". An IP address is its own answer; a name is looked up with
// `resolve` (see lookup_name), by `connect_by` and beside `watch`. Fails as said
// above for its lookup.
base::result<std::vector<resolved_address>, error> resolve_host(std::string_view host,
                                                                std::uint16_t port,
                                                                const deadline& connect_by,
                                                                const resolver& resolve,
                                                                side_watch* watch);

// The second half: tries `addresses` in order until one accepts, each
// attempt given attempt_time() of what is left before `connect_by`. Fails as said
// above for its attempts.
base::result<unique_fd, error> connect_to(std::span<const resolved_address> addresses,
                                          const deadline& connect_by, side_watch* watch);

// A connected non-blocking TCP socket as a byte_stream. Owns the socket.
// Reads and writes wait for the socket, through wait_ready, until the deadline
// last set; before one is set they may wait without end. Every wait also
// serves `watch` when there is one, and fails as abandoned when it says so.
class tcp_stream final : public byte_stream {
 public:
  explicit tcp_stream(unique_fd fd, side_watch* watch = nullptr)
      : fd_(std::move(fd)), watch_(watch) {}

  base::result<std::size_t, error> read_some(char* buf, std::size_t len) override;
  base::result<void, error> write_all(std::string_view bytes) override;
  void set_deadline(const deadline& until) override { deadline_ = until; }

  int fd() const { return fd_.get(); }
  // Hands the socket over (to the TLS layer, after a proxy's tunnel is set
  // up on it); the stream is of no further use.
  unique_fd release() { return std::move(fd_); }

 private:
  unique_fd fd_;
  side_watch* watch_;
  deadline deadline_{deadline::clock::time_point::max()};
};

}  // namespace net
