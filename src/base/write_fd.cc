/*
 * Loops over write until the view is empty, so empty input makes no system call and succeeds.
 */
#include "base/write_fd.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/wait_fd.h"

namespace base {

result<void, os_error> write_fd(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only this errno decides between waiting for room and giving up.
      if (auto waited = wait_if_would_block(fd, POLLOUT, errno); !waited) return waited;
      continue;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return {};
}

}  // namespace base
