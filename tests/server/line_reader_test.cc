#include "server/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

std::vector<std::string> read_all(const std::string& input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
    ::close(fds[1]);
  });
  server::line_reader reader(fds[0]);
  std::vector<std::string> lines;
  std::string line;
  while (reader.read_line(line) == server::line_reader::outcome::line) lines.push_back(line);
  writer.join();
  ::close(fds[0]);
  return lines;
}

}  // namespace

TEST(line_reader, splits_on_lf_and_drops_one_cr_before_it) {
  using lines = std::vector<std::string>;
  EXPECT_EQ(read_all(""), lines{});
  EXPECT_EQ(read_all("a\nb"), (lines{"a", "b"}));
  EXPECT_EQ(read_all("a\r\n\r\r\n\n"), (lines{"a", "\r", ""}));
  EXPECT_EQ(read_all("x\ry\r"), (lines{"x\ry\r"}));
}

TEST(line_reader, lines_longer_than_the_buffer_arrive_whole) {
  const std::string big(1 << 20, 'x');
  const auto lines = read_all(big + "\n" + big);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], big);
  EXPECT_EQ(lines[1], big);
}
