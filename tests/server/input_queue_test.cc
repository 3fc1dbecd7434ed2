#include "server/input_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace server {
namespace {

// The compact text of the id written `text`.
std::string id(std::string_view text) { return json::to_compact_text(*json::parse_json(text)); }

std::string cancel(std::string_view request_id) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
         std::string(request_id) + "}}\n";
}

// Standard input as a pipe the test writes to, read through an input_queue.
struct piped_input {
  piped_input() {
    EXPECT_EQ(::pipe(fds), 0);
    reader = std::make_unique<line_reader>(fds[0]);
    queue = std::make_unique<input_queue>(*reader, fds[0]);
  }
  ~piped_input() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }

  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void close_input() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  // What a wait of the call does when standard input is readable.
  bool arrive(std::string_view bytes) {
    write(bytes);
    return queue->on_readable();
  }
  // Every line until the end of input.
  std::vector<std::string> rest() {
    close_input();
    std::vector<std::string> lines;
    std::string line;
    while (queue->read_line(line) == line_reader::outcome::line) lines.push_back(line);
    return lines;
  }

  int fds[2] = {-1, -1};
  std::unique_ptr<line_reader> reader;
  std::unique_ptr<input_queue> queue;
};

TEST(input_queue, lines_that_arrive_during_a_call_come_after_it_in_order) {
  piped_input in;
  in.queue->begin_call(id("1"));
  EXPECT_EQ(in.queue->fd(), in.fds[0]);
  EXPECT_FALSE(in.arrive("a\r\nb"));
  EXPECT_FALSE(in.arrive("c\r"));  // an unfinished line goes back to the reader
  EXPECT_FALSE(in.queue->end_call());
  EXPECT_EQ(in.queue->fd(), -1);  // watched only during a call
  in.write("\nd\n");
  EXPECT_EQ(in.rest(), (std::vector<std::string>{"a", "bc", "d"}));
}

TEST(input_queue, blank_lines_that_arrive_during_a_call_are_dropped) {
  piped_input in;
  in.queue->begin_call(id("1"));
  // Blank as the loop sees it: Unicode white space, whatever the line end,
  // and wherever the reads split the line.
  EXPECT_FALSE(in.arrive("\na\n  \t\r\n\xC2"));
  EXPECT_FALSE(in.arrive("\xA0\nb\r"));
  EXPECT_FALSE(in.arrive("\n\xE3\x80\x80\r\n\f\n\r\nc\n\n"));
  EXPECT_EQ(in.queue->queued_bytes(), std::string("a\nb\nc\n").size());
  in.queue->end_call();
  EXPECT_EQ(in.rest(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(input_queue, a_line_that_is_not_utf8_is_kept_in_its_place_and_ends_the_reading) {
  struct row {
    std::string arriving;
    std::vector<std::string> first_lines;  // up to the line that is not UTF-8
  };
  const row rows[] = {
      // A lone continuation byte: the Latin-1 no-break space is not blank here.
      {"\n\xA0\n", {"\xA0"}},
      {"a\n \n\xFF\xFE\r\n\n", {"a", "\xFF\xFE"}},
      // A no-break space cut short by the end of the line.
      {"\xC2\n", {"\xC2"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.arriving);
    piped_input in;
    in.queue->begin_call(id("1"));
    EXPECT_FALSE(in.arrive(r.arriving));
    EXPECT_EQ(in.queue->fd(), -1);  // nothing is read past it
    in.queue->end_call();
    std::vector<std::string> lines = in.rest();
    lines.resize(std::min(lines.size(), r.first_lines.size()));
    EXPECT_EQ(lines, r.first_lines);
  }
}

// Past its limit the queue reads no more during the call: the rest, a
// cancellation of the call too, waits in the pipe until the call is over.
TEST(input_queue, the_queue_stops_reading_past_its_limit_and_reads_on_after_the_call) {
  const queue_limits limits;
  constexpr std::size_t line_bytes = 1024;
  const std::size_t line_count = (limits.max_queued_bytes + (1 << 20)) / line_bytes;
  piped_input in;
  const int write_fd = std::exchange(in.fds[1], -1);
  std::thread writer([&] {
    std::string lines;
    for (std::size_t i = 0; i < line_count; ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%09zu", i);
      lines += std::string(number) + std::string(line_bytes - 10, 'x') + "\n";
    }
    lines += cancel("1") + "last\n";
    for (std::string_view rest = lines; !rest.empty();) {
      const ssize_t n = ::write(write_fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(std::size_t(n));
    }
    ::close(write_fd);
  });

  in.queue->begin_call(id("1"));
  while (in.queue->fd() != -1) in.queue->on_readable();
  EXPECT_GT(in.queue->queued_bytes(), limits.max_queued_bytes);
  EXPECT_LE(in.queue->queued_bytes(), limits.max_queued_bytes + limits.read_bytes);
  EXPECT_FALSE(in.queue->end_call());  // the cancellation came too late

  // Once the queue is below its limit again, the next call reads on.
  std::vector<std::string> lines;
  std::string line;
  while (in.queue->queued_bytes() > limits.max_queued_bytes) {
    ASSERT_EQ(in.queue->read_line(line), line_reader::outcome::line);
    lines.push_back(line);
  }
  in.queue->begin_call(id("2"));
  EXPECT_EQ(in.queue->fd(), in.fds[0]);
  EXPECT_FALSE(in.queue->on_readable());
  in.queue->end_call();
  while (in.queue->read_line(line) == line_reader::outcome::line) lines.push_back(line);
  writer.join();

  ASSERT_EQ(lines.size(), line_count + 2);
  for (std::size_t i = 0; i < line_count; ++i) {
    ASSERT_EQ(std::stoul(lines[i].substr(0, 9)), i);
    ASSERT_EQ(lines[i].size(), line_bytes - 1);
  }
  EXPECT_EQ(lines[line_count] + "\n", cancel("1"));
  EXPECT_EQ(lines[line_count + 1], "last");
}

TEST(input_queue, only_a_cancellation_of_the_call_in_flight_gives_it_up) {
  struct row {
    std::string call_id, line;
    bool gives_up;
  };
  const row rows[] = {
      {"5", cancel("5"), true},
      {"\"a\"", cancel("\"a\""), true},
      {"5", cancel("\"5\""), false},
      {"5", cancel("6"), false},
      {"5",
       R"({"method":"notifications\/cancelled","params":{"requestId":5}})"
       "\n",
       true},
      {"5",
       R"({"method":"notifications/progress","params":{"requestId":5}})"
       "\n",
       false},
      {"5", "not json notifications/cancelled\n", false},
      // The input ends at a line that is not UTF-8: nothing after it counts.
      {"5", "\xff\n" + cancel("5"), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    piped_input in;
    in.queue->begin_call(id(r.call_id));
    EXPECT_EQ(in.arrive(r.line), r.gives_up);
    EXPECT_EQ(in.queue->end_call(), r.gives_up);
  }
}

TEST(input_queue, a_cancellation_read_with_the_call_is_seen_at_its_start) {
  piped_input in;
  in.write("{\"id\":5}\n" + cancel("5") + "{\"id\":6}\n");
  std::string line;
  ASSERT_EQ(in.queue->read_line(line), line_reader::outcome::line);
  in.queue->begin_call(id("5"));
  EXPECT_TRUE(in.queue->abandoned());
  EXPECT_TRUE(in.queue->end_call());
  // The cancellation stays in the queue as a notification; it cancels nothing more.
  EXPECT_EQ(in.rest(), (std::vector<std::string>{cancel("5").substr(0, cancel("5").size() - 1),
                                                 "{\"id\":6}"}));
  EXPECT_FALSE(in.queue->cancelled_later(id("5")));
}

TEST(input_queue, a_queued_cancellation_marks_the_requests_before_it) {
  piped_input in;
  in.queue->begin_call(id("1"));
  // Blank lines around the cancellation are dropped; it still marks the
  // request before it and only that one.
  EXPECT_FALSE(in.arrive("{\"id\":7}\n\n" + cancel("7") + " \r\n{\"id\":7}\n"));
  in.queue->end_call();
  std::string line;
  ASSERT_EQ(in.queue->read_line(line), line_reader::outcome::line);
  EXPECT_TRUE(in.queue->cancelled_later(id("7")));
  ASSERT_EQ(in.queue->read_line(line), line_reader::outcome::line);
  EXPECT_EQ(line + "\n", cancel("7"));
  ASSERT_EQ(in.queue->read_line(line), line_reader::outcome::line);
  EXPECT_EQ(line, "{\"id\":7}");
  EXPECT_FALSE(in.queue->cancelled_later(id("7")));  // a request after it is not cancelled
}

TEST(input_queue, the_end_of_input_during_a_call_ends_the_lines_after_the_queue) {
  piped_input in;
  in.queue->begin_call(id("1"));
  in.write("a\nlast");
  in.close_input();
  EXPECT_FALSE(in.queue->on_readable());
  EXPECT_FALSE(in.queue->on_readable());  // the end itself
  EXPECT_EQ(in.queue->fd(), -1);
  in.queue->end_call();
  std::vector<std::string> lines;
  std::string line;
  while (in.queue->read_line(line) == line_reader::outcome::line) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "last"}));
}

}  // namespace
}  // namespace server
