#include "net/wait_ready.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace net {
namespace {

using std::chrono::nanoseconds;
using clock = deadline::clock;

// The longest one ppoll may sleep before the clock is read again. Linux
// restarts a ppoll that a stop signal interrupted with the timeout it had
// left when the process stopped, so a process stopped for a minute would
// otherwise wait that much longer after it continues. Every wake-up compares
// the clock with the deadline instead: a wait whose deadline passed while the
// process was stopped ends at most one slice after it continues. Waits
// shorter than a slice, as nearly all are, cost no extra system call; a long
// idle wait wakes four times a second.
constexpr nanoseconds longest_sleep = std::chrono::milliseconds{250};

// One poll's descriptors: the connection first (when there is one), then
// the watch's from first_watched on.
struct poll_set {
  std::array<pollfd, 1 + side_watch::max_watched> fds{};
  nfds_t count = 0;
  nfds_t first_watched = 0;

  void add(int fd, short events) {
    if (fd < 0 || events == 0) return;
    fds[count++] = pollfd{.fd = fd, .events = events, .revents = 0};
  }
};

// How long the next poll may sleep: the time left, but no more than a slice,
// nor past the moment the watch wants to be woken.
nanoseconds sleep_time(const deadline& until, clock::time_point wake, clock::time_point now) {
  nanoseconds left =
      std::min(std::chrono::duration_cast<nanoseconds>(until.remaining()), longest_sleep);
  if (wake - now < left) left = std::chrono::duration_cast<nanoseconds>(wake - now);
  return left;
}

// Serves the watch's ready descriptors; true when it gave the call up.
bool serve_watch(side_watch& watch, const poll_set& polled) {
  for (nfds_t i = polled.first_watched; i < polled.count; ++i) {
    const pollfd& p = polled.fds[i];
    if (p.revents != 0 && watch.on_ready(p.fd, p.revents)) return true;
  }
  return false;
}

// Whether any of the watch's descriptors came back ready.
bool watch_ready(const poll_set& polled) {
  for (nfds_t i = polled.first_watched; i < polled.count; ++i) {
    if (polled.fds[i].revents != 0) return true;
  }
  return false;
}

// Calls the watch's wake-up hook when its moment has come; true when it did.
bool wake_if_due(side_watch* watch, clock::time_point now) {
  if (watch == nullptr || watch->wake_at() > now) return false;
  watch->on_wake();
  return true;
}

// What one poll came to.
enum class turn {
  ready,      // the connection is ready
  again,      // the watch was served, or the sleep ran out: the loop goes on
  abandoned,  // the watch gave the call up
};

// One poll of the connection and the watch's descriptors, for as long as
// sleep_time allows.
base::result<turn, error> poll_once(int fd, short events, const deadline& until, side_watch* also,
                                    clock::time_point now) {
  const auto wake = also != nullptr ? also->wake_at() : clock::time_point::max();
  // ppoll takes the time left to the nanosecond: the wait ends when the
  // deadline does, not at the next whole millisecond or later, unless the
  // slice or the watch's wake-up comes first.
  const nanoseconds left = sleep_time(until, wake, now);
  const timespec timeout{.tv_sec = time_t(left.count() / 1'000'000'000),
                         .tv_nsec = long(left.count() % 1'000'000'000)};
  poll_set polled;
  polled.add(fd, events);
  polled.first_watched = polled.count;
  if (also != nullptr) {
    for (const watched_fd& w : also->watched()) polled.add(w.fd, w.events);
  }
  const int n = ::ppoll(polled.fds.data(), polled.count, &timeout, nullptr);
  if (n < 0 && errno == EINTR) return turn::again;
  if (n < 0) return base::unexpected(error{.failed = error::what::os, .code = errno});
  if (also != nullptr && watch_ready(polled)) {
    return serve_watch(*also, polled) ? turn::abandoned : turn::again;
  }
  // n == 0: the slice or the time left ran out; the caller decides which.
  return n > 0 ? turn::ready : turn::again;
}

}  // namespace

base::result<void, error> wait_ready(int fd, short events, const deadline& until,
                                     side_watch* also) {
  for (;;) {
    if (also != nullptr && also->abandoned()) return base::unexpected(call_abandoned());
    if (until.expired()) return base::unexpected(socket_timed_out());
    const auto now = clock::now();
    if (wake_if_due(also, now)) continue;
    auto polled = poll_once(fd, events, until, also, now);
    if (!polled) return base::unexpected(std::move(polled.error()));
    if (*polled == turn::ready) return {};
    if (*polled == turn::abandoned) return base::unexpected(call_abandoned());
  }
}

}  // namespace net
