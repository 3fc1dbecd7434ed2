#include "base/write_fd.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/wait_fd.h"

namespace base {

int write_fd(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (const int code = wait_if_would_block(fd, POLLOUT, errno); code != 0) return code;
      continue;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return 0;
}

}  // namespace base
