#include "server/line_splitter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "server/input_queue.h"
#include "server/line_reader.h"
#include "support/splits.h"

namespace server {
namespace {

// What the loop makes of an input: the lines it answers, in order, up to and
// including a line that is not UTF-8 (marked "!"), which ends it. Blank lines
// are skipped.
struct row {
  std::string input;
  std::vector<std::string> lines;
};

const std::vector<row>& rows() {
  static const std::vector<row> table = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      // One CR before the LF goes; any other stays, at the end of a last line too.
      {"a\r\nx\ry\r\r\nz\r", {"a", "x\ry\r", "z\r"}},
      // Blank: empty, or only Unicode white space, whatever the line end.
      {"\n\r\n\r\r\n \t\f\v\n\xC2\xA0\r\n\xE3\x80\x80\xE2\x80\xA8\nq\n\r", {"q"}},
      // White space that is not JSON's still makes a line that is not blank.
      {"\xC2\xA0{}\n", {"\xC2\xA0{}"}},
      // Bytes that are not UTF-8 are never blank, and end the lines.
      {"a\n\xC2\n b\n", {"a", "!\xC2"}},
      {"\xFF\r\n\n", {"!\xFF"}},
      {"a\n\xA0", {"a", "!\xA0"}},
  };
  return table;
}

// The loop's view of `line`, appended to `out`; false once the lines end.
bool take(std::string_view line, std::vector<std::string>& out) {
  switch (kind_of_line(line)) {
    case line_kind::blank:
      return true;
    case line_kind::not_utf8:
      out.push_back("!" + std::string(line));
      return false;
    case line_kind::message:
      out.push_back(std::string(line));
      return true;
  }
  return false;
}

TEST(line_splitter, cuts_lines_from_any_split_of_the_bytes) {
  for (const row& r : rows()) {
    SCOPED_TRACE(r.input);
    for (const auto& pieces : test_support::splits_of(r.input)) {
      std::vector<std::string> lines;
      std::string assembled;
      bool goes_on = true;
      for (std::string_view piece : pieces) {
        while (goes_on && !piece.empty()) {
          const line_cut cut = cut_line(piece);
          assembled.append(piece.substr(0, cut.length));
          piece.remove_prefix(cut.used());
          if (cut.ends_line) {
            goes_on = take(ended_line(assembled), lines);
            assembled.clear();
          }
        }
      }
      if (goes_on && !assembled.empty()) take(assembled, lines);
      EXPECT_EQ(lines, r.lines) << test_support::describe(pieces);
    }
  }
}

// A pipe standing in for standard input.
struct pipe_fds {
  pipe_fds() { EXPECT_EQ(::pipe(fds), 0); }
  ~pipe_fds() {
    ::close(fds[0]);
    close_input();
  }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void close_input() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// The loop's view of what `in` gives until the end of input.
template <typename Lines>
std::vector<std::string> loop_view(Lines& in) {
  std::vector<std::string> lines;
  std::string line;
  while (in.read_line(line) == line_reader::outcome::line && take(line, lines)) {
  }
  return lines;
}

TEST(line_splitter, the_line_reader_keeps_the_rule) {
  for (const row& r : rows()) {
    SCOPED_TRACE(r.input);
    pipe_fds input;
    input.write(r.input);
    input.close_input();
    line_reader reader(input.fds[0]);
    EXPECT_EQ(loop_view(reader), r.lines);
  }
}

// Lines that arrive during a call, in any split, are what they would have
// been had the line reader read them after it.
TEST(line_splitter, the_input_queue_keeps_the_rule) {
  for (const row& r : rows()) {
    SCOPED_TRACE(r.input);
    for (const auto& pieces : test_support::splits_of(r.input)) {
      pipe_fds input;
      line_reader reader(input.fds[0]);
      input_queue queue(reader, input.fds[0]);
      queue.begin_call("1");
      for (std::string_view piece : pieces) {
        if (piece.empty()) continue;
        input.write(piece);
        // A wait reads only while the queue watches its input, and only once
        // it is readable.
        if (queue.fd() >= 0) queue.on_readable();
      }
      input.close_input();
      if (queue.fd() >= 0) queue.on_readable();
      queue.end_call();
      EXPECT_EQ(loop_view(queue), r.lines) << test_support::describe(pieces);
    }
  }
}

}  // namespace
}  // namespace server
