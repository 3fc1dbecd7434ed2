#include "base/write_fd.h"

#include <unistd.h>

#include <cerrno>

namespace base {

int write_fd(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return 0;
}

}  // namespace base
