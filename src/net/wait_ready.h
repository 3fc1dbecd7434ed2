#pragma once

#include <poll.h>

#include "base/result.h"
#include "net/deadline.h"

namespace net {

// Why a wait for a socket ended without the socket becoming ready.
struct wait_failure {
  enum class reason {
    timed_out,  // the deadline passed first
    os,         // poll itself failed: os_code holds errno
    abandoned,  // the side watch gave the call up
  };
  reason why = reason::timed_out;
  int os_code = 0;
};

// A second descriptor a call watches while it waits on its connection: the
// server's standard input, so that a host can cancel a call in flight.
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
};

// The one place the client blocks on a connection. Its sockets are
// non-blocking; before each retry of a connect, recv or send that could not go
// on (EINPROGRESS, EAGAIN, or OpenSSL's WANT_READ / WANT_WRITE) the caller
// waits here until `fd` is ready for `events` (POLLIN or POLLOUT) or `until`
// passes, so no wait outlasts the time left, however the peer trickles. An
// error or hang-up on `fd` counts as ready: the retried call reports it.
// A deadline that has already passed fails at once, before any wait. The
// wait sleeps in slices of at most a quarter second and reads the clock at
// every wake-up, so a process stopped (SIGSTOP) past the deadline fails as
// timed out within a slice of continuing, not after the time it had left.
// With `also`, the same poll watches also->fd() and hands its input to
// also->on_readable(); the wait fails as abandoned as soon as the watch gives
// the call up (a readable `also` is served before a ready `fd`).
base::result<void, wait_failure> wait_ready(int fd, short events, const deadline& until,
                                            side_watch* also = nullptr);

}  // namespace net
