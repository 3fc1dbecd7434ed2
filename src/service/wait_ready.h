#pragma once

#include <poll.h>

#include "service/deadline.h"
#include "stdio/result.h"

namespace service {

// Why a wait for a socket ended without the socket becoming ready.
struct wait_failure {
  enum class reason {
    timed_out,  // the deadline passed first
    os,         // poll itself failed: os_code holds errno
  };
  reason why = reason::timed_out;
  int os_code = 0;
};

// The one place the client blocks on a connection. Its sockets are
// non-blocking; before each retry of a connect, recv or send that could not go
// on (EINPROGRESS, EAGAIN, or OpenSSL's WANT_READ / WANT_WRITE) the caller
// waits here until `fd` is ready for `events` (POLLIN or POLLOUT) or `until`
// passes, so no wait outlasts the time left, however the peer trickles. An
// error or hang-up on `fd` counts as ready: the retried call reports it.
// A deadline that has already passed fails at once, before any wait.
stdio::result<void, wait_failure> wait_ready(int fd, short events, const deadline& until);

}  // namespace service
