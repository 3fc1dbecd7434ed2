#include "server/host_side.h"

#include <poll.h>

#include <algorithm>

namespace server {

std::array<net::watched_fd, host_side::max_watched> host_side::watched() const {
  return {net::watched_fd{.fd = in_.fd(), .events = POLLIN},
          net::watched_fd{.fd = out_.empty() || out_.error() ? -1 : out_.fd(), .events = POLLOUT}};
}

bool host_side::on_ready(int fd, short /*revents*/) {
  if (fd == out_.fd() && !out_.empty()) {
    out_.flush_ready(settings_.now());
    return false;
  }
  const bool give_up = in_.on_readable(settings_.now());
  // A call queued just now may be due to hear already (a first report of
  // zero); a cancelled call reports nothing more.
  if (give_up && call_ != nullptr) call_->stop();
  return give_up;
}

host_side::clock::time_point host_side::wake_at() const {
  auto at = in_.waiting().next_report(settings_);
  if (call_ != nullptr) at = std::min(at, call_->wake_at());
  return at;
}

void host_side::on_wake() {
  const auto now = settings_.now();
  if (call_ != nullptr && !in_.abandoned()) call_->on_wake();
  in_.waiting().report_due(out_, settings_, now,
                           [this](std::string_view id) { return in_.cancelled_later(id); });
}

}  // namespace server
