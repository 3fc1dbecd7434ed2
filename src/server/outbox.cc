#include "server/outbox.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace server {

void outbox::put(std::string text, std::uint64_t owner, clock::time_point now) {
  if (error_) return;
  flush_ready(now);
  // Lines waiting behind the one being written give way, newest first kept.
  const std::size_t keep_front = head_written_ > 0 ? 1 : 0;
  while (lines_.size() > keep_front && bytes_ + text.size() > max_bytes_) {
    bytes_ -= lines_.back().text.size();
    lines_.pop_back();
  }
  bytes_ += text.size();
  lines_.push_back(line{std::move(text), owner});
  flush_ready(now);
}

bool outbox::writable() const {
  pollfd p{.fd = fd_, .events = POLLOUT, .revents = 0};
  int n;
  while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

void outbox::flush_ready(clock::time_point now) {
  while (!lines_.empty() && !error_ && writable()) {
    line& head = lines_.front();
    // A pipe or socket that polls writable takes PIPE_BUF bytes without
    // blocking, even on a descriptor left blocking by the host.
    const std::size_t chunk = std::min<std::size_t>(head.text.size() - head_written_, PIPE_BUF);
    const ssize_t n = ::write(fd_, head.text.data() + head_written_, chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      error_ = base::os_error{errno};
      return;
    }
    head_written_ += std::size_t(n);
    if (head_written_ < head.text.size()) continue;
    written_at_[head.owner] = now;
    bytes_ -= head.text.size();
    head_written_ = 0;
    lines_.pop_front();
  }
}

std::optional<outbox::clock::time_point> outbox::last_written(std::uint64_t owner) const {
  const auto found = written_at_.find(owner);
  if (found == written_at_.end()) return std::nullopt;
  return found->second;
}

}  // namespace server
