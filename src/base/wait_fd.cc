#include "base/wait_fd.h"

#include <poll.h>

#include <cerrno>

namespace base {

result<void, os_error> wait_if_would_block(int fd, short events, int code) noexcept {
  if (code != EAGAIN && code != EWOULDBLOCK) return unexpected(os_error{code});
  pollfd p{fd, events, 0};
  // Readiness, a hang-up or an error all end the wait: the next read or
  // write then reports what the stream has come to.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return unexpected(os_error{errno});
  }
  return {};
}

}  // namespace base
