// The outbox writes progress lines only as the output takes them: a host
// that stops reading never blocks it, a newer line takes the place of those
// waiting, the line being written is never cut, and a write that fails is
// kept as the loop's failure.
#include "server/outbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace server {
namespace {

using clock_type = outbox::clock;

std::string read_all(int fd) {
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, std::size_t(n));
  return all;
}

TEST(outbox, a_full_output_keeps_the_newest_lines_and_never_blocks) {
  // As the program does: a write to a pipe whose reader has gone fails.
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
  // The host's descriptor as it gives it: blocking.
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, 0), 0);
  outbox out(fds[1], 1024);
  const auto now = clock_type::now();
  const std::string line(1000, 'x');
  for (int i = 0; i < 10; ++i) out.put(line + std::to_string(i) + "\n", std::uint64_t(i), now);
  EXPECT_FALSE(out.empty());
  EXPECT_FALSE(out.error());
  // What fitted in the pipe went out whole; of the rest, the newest waits.
  const std::string first = read_all(fds[0]);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.size() % (line.size() + 2), 0u);
  EXPECT_TRUE(out.last_written(0).has_value());
  EXPECT_FALSE(out.last_written(8).has_value());
  out.flush_ready(now);
  const std::string rest = read_all(fds[0]);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(rest.ends_with(line + "9\n")) << rest.size();
  EXPECT_FALSE(out.last_written(8).has_value());  // given way to 9
  EXPECT_EQ(out.last_written(9), now);
  ::close(fds[0]);
  out.put("lost\n", 10, now);
  EXPECT_TRUE(out.error().has_value());
  ::close(fds[1]);
}

}  // namespace
}  // namespace server
