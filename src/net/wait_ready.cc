#include "net/wait_ready.h"

#include <cerrno>
#include <ctime>

namespace net {

base::result<void, wait_failure> wait_ready(int fd, short events, const deadline& until,
                                            side_watch* also) {
  const wait_failure abandoned{.why = wait_failure::reason::abandoned, .os_code = 0};
  for (;;) {
    if (also != nullptr && also->abandoned()) return base::unexpected(abandoned);
    if (until.expired()) return base::unexpected(wait_failure{});
    // ppoll takes the time left to the nanosecond: the wait ends when the
    // deadline does, not at the next whole millisecond or later.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until.remaining());
    const timespec timeout{.tv_sec = time_t(left.count() / 1'000'000'000),
                           .tv_nsec = long(left.count() % 1'000'000'000)};
    pollfd p[2] = {{.fd = fd, .events = events, .revents = 0},
                   {.fd = also != nullptr ? also->fd() : -1, .events = POLLIN, .revents = 0}};
    const int n = ::ppoll(p, p[1].fd >= 0 ? 2 : 1, &timeout, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return base::unexpected(wait_failure{.why = wait_failure::reason::os, .os_code = errno});
    }
    if (p[1].fd >= 0 && p[1].revents != 0) {
      if (also->on_readable()) return base::unexpected(abandoned);
      continue;
    }
    if (n > 0) return {};
    // n == 0: the loop head decides whether time is left.
  }
}

}  // namespace net
