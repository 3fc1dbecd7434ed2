#include "net/wait_ready.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace net {
namespace {

// The longest one ppoll may sleep before the clock is read again. Linux
// restarts a ppoll that a stop signal interrupted with the timeout it had
// left when the process stopped, so a process stopped for a minute would
// otherwise wait that much longer after it continues. Every wake-up compares
// the clock with the deadline instead: a wait whose deadline passed while the
// process was stopped ends at most one slice after it continues. Waits
// shorter than a slice, as nearly all are, cost no extra system call; a long
// idle wait wakes four times a second.
constexpr std::chrono::nanoseconds longest_sleep = std::chrono::milliseconds{250};

}  // namespace

base::result<void, error> wait_ready(int fd, short events, const deadline& until,
                                     side_watch* also) {
  for (;;) {
    if (also != nullptr && also->abandoned()) return base::unexpected(call_abandoned());
    if (until.expired()) return base::unexpected(socket_timed_out());
    // ppoll takes the time left to the nanosecond: the wait ends when the
    // deadline does, not at the next whole millisecond or later, unless the
    // slice or the watch's tick comes first.
    auto left = std::min(std::chrono::duration_cast<std::chrono::nanoseconds>(until.remaining()),
                         longest_sleep);
    if (also != nullptr) {
      const auto tick = also->next_tick();
      const auto now = deadline::clock::now();
      if (tick <= now) {
        also->on_tick();
        continue;
      }
      if (tick - now < left)
        left = std::chrono::duration_cast<std::chrono::nanoseconds>(tick - now);
    }
    const timespec timeout{.tv_sec = time_t(left.count() / 1'000'000'000),
                           .tv_nsec = long(left.count() % 1'000'000'000)};
    pollfd p[2] = {{.fd = fd, .events = events, .revents = 0},
                   {.fd = also != nullptr ? also->fd() : -1, .events = POLLIN, .revents = 0}};
    const int n = ::ppoll(p, p[1].fd >= 0 ? 2 : 1, &timeout, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return base::unexpected(error{.failed = error::what::os, .code = errno});
    }
    if (p[1].fd >= 0 && p[1].revents != 0) {
      if (also->on_readable()) return base::unexpected(call_abandoned());
      continue;
    }
    if (n > 0) return {};
    // n == 0: the slice or the time left ran out; the loop head decides which.
  }
}

}  // namespace net
