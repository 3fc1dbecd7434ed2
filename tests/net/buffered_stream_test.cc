// The buffered connection: bytes read stay until consumed, the exchange's
// deadline is handed to the stream and checked before every read and write,
// and a stream's own errors pass through, but for a read's time-out.
#include "net/buffered_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/scripted_stream.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using test_support::scripted_stream;

struct scripted_connection {
  scripted_stream* stream;
  buffered_stream conn;

  explicit scripted_connection(std::unique_ptr<scripted_stream> s,
                               deadline until = deadline::after(60s))
      : stream(s.get()), conn(std::move(s), until) {}
};

TEST(buffered_stream, reads_append_until_consumed_and_end_with_zero) {
  scripted_connection c(std::make_unique<scripted_stream>("abcdef", 4));
  auto n = c.conn.fill();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(c.conn.buffered(), "abcd");
  c.conn.consume(3);
  ASSERT_TRUE(c.conn.fill());
  EXPECT_EQ(c.conn.buffered(), "def");
  c.conn.consume(3);
  n = c.conn.fill();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(c.conn.buffered(), "");
  // Every refill handed the stream the exchange's deadline first.
  EXPECT_EQ(c.stream->deadlines().size(), 3u);
}

TEST(buffered_stream, a_passed_deadline_fails_before_touching_the_stream) {
  scripted_connection c(std::make_unique<scripted_stream>("abc"), deadline::after(-1s));
  auto n = c.conn.fill();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().failed, error::what::timed_out);
  EXPECT_EQ(n.error().code, 0);
  auto w = c.conn.write_all("x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().failed, error::what::timed_out);
  EXPECT_EQ(w.error().code, 0);
  EXPECT_EQ(c.stream->reads(), 0u);
  EXPECT_EQ(c.stream->written(), "");
}

TEST(buffered_stream, stream_errors_pass_through_and_a_read_time_out_is_the_deadline) {
  const error reset{.failed = error::what::os, .code = 104};
  const error timed_out{.failed = error::what::timed_out, .code = 11};
  struct row {
    error from_stream;
    int read_code;  // the code of the read's error
  };
  for (const row& r : {row{reset, 104}, row{timed_out, 0}}) {
    SCOPED_TRACE(r.from_stream.code);
    auto s = std::make_unique<scripted_stream>("");
    s->then_fail(r.from_stream).fail_writes(r.from_stream);
    scripted_connection c(std::move(s));
    auto n = c.conn.fill();
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().failed, r.from_stream.failed);
    EXPECT_EQ(n.error().code, r.read_code);
    auto w = c.conn.write_all("x");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().failed, r.from_stream.failed);
    EXPECT_EQ(w.error().code, r.from_stream.code);
  }
}

}  // namespace
}  // namespace net
