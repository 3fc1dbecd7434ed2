#pragma once

#include <poll.h>

#include <array>
#include <cstddef>

#include "base/result.h"
#include "net/deadline.h"
#include "net/error.h"

namespace net {

// A descriptor a call's waits watch beside its connection, and what for
// (POLLIN, POLLOUT or both); fd -1 for none.
struct watched_fd {
  int fd = -1;
  short events = 0;
};

// The other side of a call, which its waits serve while they wait on the
// connection: for the server, the host's standard input (a cancellation can
// give the call up) and standard output (lines waiting to go out). A watch
// also names a moment when it wants to be woken, so that it can act while
// the connection is quiet. The net layer knows nothing of what the watch
// does with its descriptors; none of its hooks may block.
class side_watch {
 public:
  static constexpr std::size_t max_watched = 2;

  virtual ~side_watch() = default;
  // The descriptors to poll beside the connection, looked at before every
  // poll.
  virtual std::array<watched_fd, max_watched> watched() const = 0;
  // `fd`, one of watched(), is ready (or hung up, or in error: `revents`
  // says): serves it. True when the call is to be given up.
  virtual bool on_ready(int fd, short revents) = 0;
  // Whether the call has been given up; every later wait then fails at once.
  virtual bool abandoned() const = 0;
  // When a wait should call on_wake() if nothing else has ended it by then;
  // time_point::max() for never. on_wake() moves it on.
  virtual deadline::clock::time_point wake_at() const { return deadline::clock::time_point::max(); }
  virtual void on_wake() {}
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
// With `also`, the same poll watches also->watched() and hands each ready one
// to also->on_ready(); the wait fails as abandoned as soon as the watch gives
// the call up (a ready watched descriptor is served before a ready `fd`).
// Once also->wake_at() has come, the wait calls also->on_wake() and goes on.
// With `fd` -1 the wait serves `also` alone until `until` passes (timed_out)
// or the watch gives the call up.
base::result<void, error> wait_ready(int fd, short events, const deadline& until,
                                     side_watch* also = nullptr);

}  // namespace net
