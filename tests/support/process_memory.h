#pragma once

// What process tests that measure the server's memory share: its figures
// from /proc, and a writer that feeds its standard input from a thread of its
// own while the test goes on.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace test_support {

// A field of /proc/PID/status in bytes ("VmRSS", "VmHWM"), or 0 if missing.
inline std::size_t status_bytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  std::size_t kib = 0;
  while (status >> name) {
    if (name == field + ":" && status >> kib) return kib * 1024;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// Writes `head`, then `piece` `count` times, then `tail`, on a thread of its
// own: the server may leave the rest in the pipe while its call waits, and
// the test goes on meanwhile. Ended early, it ends the server too, so that
// its write returns.
class background_writer {
  // Only keeps a broken test from hanging.
  static constexpr auto writer_patience = std::chrono::seconds{120};

 public:
  background_writer(child_process& host, std::string head, std::string piece, std::size_t count,
                    std::string tail)
      : host_(host), thread_([=, this, &host] {
          host.write(head);
          for (std::size_t i = 0; i < count; ++i) {
            host.write(piece);
            written_ += piece.size();
          }
          host.write(tail);
          done_ = true;
        }) {}
  // Writes each of `pieces` in turn.
  background_writer(child_process& host, std::vector<std::string> pieces)
      : host_(host), thread_([pieces = std::move(pieces), this, &host] {
          for (const std::string& piece : pieces) {
            host.write(piece);
            written_ += piece.size();
          }
          done_ = true;
        }) {}
  ~background_writer() {
    if (!done_) ::kill(host_.pid(), SIGKILL);
    thread_.join();
  }

  // Waits until at least `n` bytes of the pieces are in the pipe or read by
  // the server; with n = -1, until everything is.
  bool wait_written(std::size_t n = std::size_t(-1)) const {
    const auto until = std::chrono::steady_clock::now() + writer_patience;
    while (n == std::size_t(-1) ? !done_ : written_ < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return true;
  }

 private:
  child_process& host_;
  std::atomic<std::size_t> written_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace test_support
