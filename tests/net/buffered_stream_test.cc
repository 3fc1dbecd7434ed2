// The buffered connection: bytes read stay until consumed, the exchange's
// deadline is handed to the stream and checked before every read and write,
// and a stream's own errors keep their text.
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
  EXPECT_EQ(n.error().why, stream_error::reason::timed_out);
  EXPECT_EQ(n.error().text, "timed out reading response");
  auto w = c.conn.write_all("x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text, "timed out reading response");
  EXPECT_EQ(c.stream->reads(), 0u);
  EXPECT_EQ(c.stream->written(), "");
}

TEST(buffered_stream, stream_errors_keep_their_text_and_a_stream_time_out_reads_as_the_deadline) {
  const stream_error reset{.why = stream_error::reason::os,
                           .os_code = 104,
                           .text = "Connection reset by peer (os error 104)"};
  const stream_error timed_out{
      .why = stream_error::reason::timed_out, .os_code = 11, .text = "the stream's own words"};
  struct row {
    stream_error from_stream;
    std::string text;
  };
  for (const row& r : {row{reset, reset.text}, row{timed_out, "timed out reading response"}}) {
    SCOPED_TRACE(r.text);
    auto s = std::make_unique<scripted_stream>("");
    s->then_fail(r.from_stream).fail_writes(r.from_stream);
    scripted_connection c(std::move(s));
    auto n = c.conn.fill();
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text, r.text);
    auto w = c.conn.write_all("x");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text, r.from_stream.text);
  }
}

}  // namespace
}  // namespace net
