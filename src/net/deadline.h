#pragma once

#include <chrono>

namespace net {

// A moment on the monotonic clock by which something must be done. Every time
// limit of the client is one of these; nothing reads the wall clock.
class deadline {
 public:
  using clock = std::chrono::steady_clock;

  explicit deadline(clock::time_point at) : at_(at) {}
  static deadline after(clock::duration d) { return deadline(clock::now() + d); }

  clock::time_point at() const { return at_; }
  // Time left, never negative.
  clock::duration remaining() const {
    auto left = at_ - clock::now();
    return left > clock::duration::zero() ? left : clock::duration::zero();
  }
  // Whether the deadline has passed; a wait is never begun then.
  bool expired() const { return clock::now() >= at_; }

 private:
  clock::time_point at_;
};

}  // namespace net
