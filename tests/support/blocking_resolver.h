#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "net/socket.h"
#include "net/wait_ready.h"

namespace test_support {

// A resolver whose lookups block until the test releases them, as a name
// server that never answers would. So that a client which waits for the
// lookup regardless still lets its test end, a lookup also ends on its own
// after `at_most`; then, or once released, it answers `answer`.
//
// Lookups run on the client's worker threads and may outlast the test's
// call: every copy of get() shares the state, under a mutex, and keeps it
// alive for as long as a lookup runs.
class blocking_resolver {
 public:
  explicit blocking_resolver(net::lookup_result answer,
                             std::chrono::milliseconds at_most = std::chrono::seconds{6})
      : state_(std::make_shared<state>(std::move(answer), at_most)) {}

  net::resolver get() const {
    return [s = state_](const std::string&, const std::string&) {
      std::unique_lock lock(s->mu);
      ++s->started;
      const std::uint64_t one = 1;
      (void)!::write(s->started_fd, &one, sizeof one);
      s->changed.notify_all();
      s->changed.wait_for(lock, s->at_most, [&] { return s->released; });
      ++s->finished;
      s->changed.notify_all();
      return s->answer;
    };
  }

  // Lets every blocked lookup, and every later one, answer at once.
  void release() {
    const std::lock_guard lock(state_->mu);
    state_->released = true;
    state_->changed.notify_all();
  }

  // An eventfd that turns readable once a lookup has begun: a side watch on
  // it gives a call up while its lookup blocks.
  int started_fd() const { return state_->started_fd; }

  std::size_t started() const {
    const std::lock_guard lock(state_->mu);
    return state_->started;
  }

  // Whether every lookup begun has returned and every copy of the resolver
  // handed out (the client's workers hold one each) is gone, waiting up to
  // `limit` for it.
  bool all_done(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        const std::lock_guard lock(state_->mu);
        if (state_->finished == state_->started && state_.use_count() == 1) return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
  }

 private:
  struct state {
    state(net::lookup_result a, std::chrono::milliseconds limit)
        : answer(std::move(a)), at_most(limit), started_fd(::eventfd(0, EFD_CLOEXEC)) {}
    ~state() { ::close(started_fd); }
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    mutable std::mutex mu;
    std::condition_variable changed;
    const net::lookup_result answer;
    const std::chrono::milliseconds at_most;
    const int started_fd;
    bool released = false;
    std::size_t started = 0;
    std::size_t finished = 0;
  };
  std::shared_ptr<state> state_;
};

// A side watch that gives the call up as soon as `fd` turns readable: a
// host's notifications/cancelled arriving at that moment.
class cancel_when_readable final : public net::side_watch {
 public:
  explicit cancel_when_readable(int fd) : fd_(fd) {}
  std::array<net::watched_fd, max_watched> watched() const override {
    return {net::watched_fd{.fd = abandoned_ ? -1 : fd_, .events = POLLIN}, net::watched_fd{}};
  }
  bool on_ready(int /*fd*/, short /*revents*/) override { return abandoned_ = true; }
  bool abandoned() const override { return abandoned_; }

 private:
  int fd_;
  bool abandoned_ = false;
};

}  // namespace test_support
