#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/os_error.h"

namespace server {

// The progress lines on their way to standard output: a small bounded queue
// that is written only when the output can take more without blocking, so
// that no host that stops reading can hold a call up. When the host is not
// reading and the queue is full, a newer line takes the place of the lines
// waiting behind the one being written (which is never cut short): progress
// lines report where a call stands, and the newest says most.
//
// Each line belongs to a request (its owner, a number the caller gives):
// the outbox remembers when the last line of each owner went out, so that
// the loop can hold that request's reply for the gap after it.
class outbox {
 public:
  using clock = std::chrono::steady_clock;

  // What the outbox holds at most, besides a line being written.
  static constexpr std::size_t default_max_bytes = 16 * 1024;

  explicit outbox(int fd, std::size_t max_bytes = default_max_bytes)
      : fd_(fd), max_bytes_(max_bytes) {}

  // Queues `line` (a whole line, line feed included) of `owner`, and writes
  // what the output takes at once. Once a write has failed, lines are
  // dropped.
  void put(std::string line, std::uint64_t owner, clock::time_point now);
  // Writes what the output takes without blocking.
  void flush_ready(clock::time_point now);

  bool empty() const { return lines_.empty(); }
  // Whether the output can take a write now, without blocking.
  bool writable() const;
  int fd() const { return fd_; }
  // The failure of a write to the output, which ends the loop as a reply's
  // would.
  const std::optional<base::os_error>& error() const { return error_; }

  // When the last line of `owner` went out, if one did.
  std::optional<clock::time_point> last_written(std::uint64_t owner) const;
  // `owner` is answered: what was kept for it goes.
  void forget(std::uint64_t owner) { written_at_.erase(owner); }

 private:
  struct line {
    std::string text;
    std::uint64_t owner;
  };
  int fd_;
  std::size_t max_bytes_;
  std::deque<line> lines_;
  std::size_t bytes_ = 0;         // of lines_
  std::size_t head_written_ = 0;  // of lines_.front()
  std::unordered_map<std::uint64_t, clock::time_point> written_at_;
  std::optional<base::os_error> error_;
};

}  // namespace server
