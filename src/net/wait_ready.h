#pragma once

#include <poll.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "net/deadline.h"
#include "net/error.h"

namespace net {

// The steps of one exchange, as a call's watcher hears of them.
enum class call_step {
  looking_up,  // the host's name is looked up; detail: the name
  connecting,  // TCP connect attempts begin; detail: "host:port"
  securing,    // the TLS handshake begins; detail: the host
  waiting,     // the request is sent, the answer awaited; detail: empty
  redirected,  // a redirect is followed; detail: its URL, credentials masked
};

// A second descriptor a call watches while it waits on its connection: the
// server's standard input, so that a host can cancel a call in flight. It is
// also the call's watcher: it hears of each step of the exchange and of the
// answer's bytes as they arrive, and a wait calls it back at the moment it
// asks for, so that it can report on a call that is waiting. Those hooks do
// nothing unless a watch overrides them; none of them may block.
class side_watch {
 public:
  virtual ~side_watch() = default;
  // The descriptor to watch for reading, or -1 for none (any more).
  virtual int fd() const = 0;
  // fd() is readable or hung up: takes what is there. True when the call is
  // to be given up.
  virtual bool on_readable() = 0;
  // Whether the call has been given up; every later wait then fails at once.
  virtual bool abandoned() const = 0;

  virtual void on_step(call_step /*step*/, std::string_view /*detail*/) {}
  // The answer's body has `received` bytes so far, of `total` when the
  // service said how long it is.
  virtual void on_body_bytes(std::uint64_t /*received*/, std::optional<std::uint64_t> /*total*/) {}
  // When a wait should call on_tick() if nothing else has ended it by then;
  // time_point::max() for never. on_tick() moves it on.
  virtual deadline::clock::time_point next_tick() const {
    return deadline::clock::time_point::max();
  }
  virtual void on_tick() {}
};

// The one place the client blocks on a connection. Its sockets are
// non-blocking; before each retry of a connect, recv or send that could not go
// on (EINPROGRESS, EAGAIN, or OpenSSL's WANT_READ / WANT_WRITE) the caller
// waits here until `fd` is ready for `events` (POLLIN or POLLOUT) or `until`
// passes, so no wait outlasts the time left, however the peer trickles. An
// error or hang-up on `fd` counts as ready: the retried call reports it.
// A deadline that has already passed fails at once, before any wait. A wait
// that ends without the socket ready fails as timed_out (with EAGAIN, as a
// socket's own time-out says it), as abandoned, or as os with poll's errno. The
// wait sleeps in slices of at most a quarter second and reads the clock at
// every wake-up, so a process stopped (SIGSTOP) past the deadline fails as
// timed out within a slice of continuing, not after the time it had left.
// With `also`, the same poll watches also->fd() and hands its input to
// also->on_readable(); the wait fails as abandoned as soon as the watch gives
// the call up (a readable `also` is served before a ready `fd`). Once
// also->next_tick() has come, the wait calls also->on_tick() and goes on.
base::result<void, error> wait_ready(int fd, short events, const deadline& until,
                                     side_watch* also = nullptr);

}  // namespace net
