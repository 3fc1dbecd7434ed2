// wait_ready, the one place a connection is waited on: readiness, a hang-up,
// a deadline passed before or during the wait (also while the process was
// stopped), and the side watch that is served first and may give the call up.
#include "net/wait_ready.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "net/unique_fd.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// A pipe: the read end is what is waited on, the write end makes it ready.
struct pipe_pair {
  unique_fd read_end;
  unique_fd write_end;

  pipe_pair() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_end = unique_fd(fds[0]);
    write_end = unique_fd(fds[1]);
  }
  void put(std::string_view bytes) const {
    ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
};

// A side watch over a pipe: each readable turn drains it and counts; it gives
// the call up when the bytes it drained contain "cancel".
class pipe_watch final : public side_watch {
 public:
  std::array<watched_fd, max_watched> watched() const override {
    return {watched_fd{.fd = input.read_end.get(), .events = POLLIN}, watched_fd{}};
  }
  bool on_ready(int fd, short /*revents*/) override {
    ++turns;
    char buf[64];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) seen.append(buf, std::size_t(n));
    given_up = given_up || seen.find("cancel") != std::string::npos;
    return given_up;
  }
  bool abandoned() const override { return given_up; }

  pipe_pair input;
  std::string seen;
  int turns = 0;
  bool given_up = false;
};

TEST(wait_ready, readiness_and_a_hang_up_end_the_wait) {
  pipe_pair p;
  p.put("x");
  EXPECT_TRUE(wait_ready(p.read_end.get(), POLLIN, deadline::after(60s)));

  pipe_pair hung_up;
  hung_up.write_end.reset();
  EXPECT_TRUE(wait_ready(hung_up.read_end.get(), POLLIN, deadline::after(60s)));
}

TEST(wait_ready, a_deadline_ends_the_wait_and_a_passed_one_fails_before_it) {
  pipe_pair idle;
  auto waited = wait_ready(idle.read_end.get(), POLLIN, deadline::after(20ms));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().failed, error::what::timed_out);

  // Already passed: fails even though the descriptor is ready.
  pipe_pair ready;
  ready.put("x");
  waited = wait_ready(ready.read_end.get(), POLLIN, deadline::after(0ns));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().failed, error::what::timed_out);
}

// A child process waits on an idle pipe with a deadline 2.5 s away; the test
// stops it early in the wait and lets it continue a second after its deadline.
// The wait must then end at once, timed out, not after the 2 s or so it had
// left when it was stopped.
TEST(wait_ready, a_deadline_that_passes_while_the_process_is_stopped_ends_the_wait) {
  constexpr auto limit = 2500ms;
  pipe_pair idle;
  pipe_pair waiting;  // the child writes a byte when it is about to wait
  const auto started = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    waiting.put("w");
    auto waited = wait_ready(idle.read_end.get(), POLLIN, deadline::after(limit));
    ::_exit(!waited && waited.error().failed == error::what::timed_out ? 0 : 1);
  }
  struct reaper {
    pid_t& pid;
    ~reaper() {  // a child a failed assertion left behind
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  } reap{child};
  pollfd p{.fd = waiting.read_end.get(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  std::this_thread::sleep_for(250ms);  // into the wait
  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the child ended before it could be stopped";

  std::this_thread::sleep_until(started + limit + 1s);
  const auto continued = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  pid_t ended;
  while ((ended = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(ended, child);
  child = -1;
  const auto took = std::chrono::steady_clock::now() - continued;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the wait did not time out";
  EXPECT_LT(took, 1500ms);
}

TEST(wait_ready, the_side_watch_is_served_first_and_can_give_the_call_up) {
  {
    // Both ready: the watch takes its input, then the wait ends as ready.
    pipe_pair conn;
    conn.put("x");
    pipe_watch watch;
    watch.input.put("ping");
    EXPECT_TRUE(wait_ready(conn.read_end.get(), POLLIN, deadline::after(60s), &watch));
    EXPECT_EQ(watch.turns, 1);
    EXPECT_EQ(watch.seen, "ping");
  }
  {
    // The watch gives the call up while the connection is idle.
    pipe_pair idle;
    pipe_watch watch;
    watch.input.put("cancel");
    auto waited = wait_ready(idle.read_end.get(), POLLIN, deadline::after(60s), &watch);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().failed, error::what::abandoned);
  }
  {
    // A call already given up fails at once, before the deadline is looked at.
    pipe_pair ready;
    ready.put("x");
    pipe_watch watch;
    watch.given_up = true;
    auto waited = wait_ready(ready.read_end.get(), POLLIN, deadline::after(0ns), &watch);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().failed, error::what::abandoned);
    EXPECT_EQ(watch.turns, 0);
  }
  {
    // A watch with nothing to watch any more (-1) is not polled.
    pipe_pair conn;
    conn.put("x");
    struct no_fd final : side_watch {
      std::array<watched_fd, max_watched> watched() const override { return {}; }
      bool on_ready(int /*fd*/, short /*revents*/) override { return true; }
      bool abandoned() const override { return false; }
    } none;
    EXPECT_TRUE(wait_ready(conn.read_end.get(), POLLIN, deadline::after(60s), &none));
  }
}

}  // namespace
}  // namespace net
