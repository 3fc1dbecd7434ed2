/*
 * Checks how a response's body is delimited, read and decoded, with scripted streams in place of a
 * network. The framing and reuse tests pass heads from head_of straight to the choosing functions.
 * Most others go through body_outcome, which turns a read into one "ok:" or "error:" string that a
 * table row can state. Tests that look at the reads themselves build the stream on their own and
 * keep a reference to it, taken before the buffered_stream becomes its owner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "http/http_client.h"
#include "support/scripted_stream.h"

namespace http {
namespace {

using std::chrono::seconds;
using test_support::scripted_stream;

// The status text stays empty: the rows vary only the version, the code and the fields.
http::response_head head_of(std::string version, std::uint16_t code,
                            std::vector<header_field> headers = {}) {
  return response_head{.status = {std::move(version), code, ""}, .headers = std::move(headers)};
}

// read_body_buffer's text as a string, for a short body.
base::result<std::string, read_error> read_body_text(net::buffered_stream& in,
                                                     const body_framing& framing) {
  auto text = read_body_buffer(in, framing);
  if (!text) return base::unexpected(std::move(text.error()));
  // The copy owns its bytes, so it outlives the buffer, which goes when this function returns.
  return std::string(base::as_text(*text));
}

// The rows pin an order of precedence. HEAD, 204 and 304 have no body whatever the fields say;
// then a non-empty Transfer-Encoding on HTTP/1.1 means chunked, even "gzip" and even beside a
// Content-Length; then a Content-Length counts. A length with a sign, with trailing characters or
// past 64 bits is no error: the body then runs until the connection closes.
TEST(http_body, framing) {
  using k = http::body_framing::kind;
  struct row {
    std::string_view method;
    http::response_head head;
    k how;
    // Stays 0 for every kind but k::length.
    std::uint64_t length;
  };
  const row rows[] = {
      {"HEAD", head_of("HTTP/1.1", 200, {{"Content-Length", "5"}}), k::none, 0},
      {"GET", head_of("HTTP/1.1", 204, {{"Content-Length", "5"}}), k::none, 0},
      {"GET", head_of("HTTP/1.1", 304, {}), k::none, 0},
      {"POST", head_of("HTTP/1.1", 200, {{"Transfer-Encoding", "gzip"}, {"Content-Length", "5"}}),
       k::chunked, 0},
      {"POST", head_of("HTTP/1.0", 200, {{"Transfer-Encoding", "chunked"}}), k::until_close, 0},
      {"POST", head_of("HTTP/1.1", 200, {{"Transfer-Encoding", ""}, {"Content-Length", "5"}}),
       k::length, 5},
      {"POST", head_of("HTTP/1.1", 200, {{"content-length", "0"}}), k::length, 0},
      {"POST", head_of("HTTP/1.1", 200, {{"Content-Length", "+5"}}), k::until_close, 0},
      {"POST", head_of("HTTP/1.1", 200, {{"Content-Length", "5x"}}), k::until_close, 0},
      {"POST", head_of("HTTP/1.1", 200, {{"Content-Length", "99999999999999999999999"}}),
       k::until_close, 0},
      {"POST", head_of("HTTP/1.1", 200, {}), k::until_close, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.method) + " " + std::to_string(r.head.status.code));
    const http::body_framing f = choose_framing(r.method, r.head);
    EXPECT_EQ(f.how, r.how);
    EXPECT_EQ(f.length, r.length);
  }
}

// HTTP/1.1 allows reuse unless the field says close, HTTP/1.0 refuses it unless the field says
// keep-alive. The values carry capitals, so comparing them with lower-case words byte for byte
// would fail here.
TEST(http_body, reuse_follows_version_and_connection_header) {
  EXPECT_TRUE(http::allows_reuse(head_of("HTTP/1.1", 200)));
  EXPECT_FALSE(http::allows_reuse(head_of("HTTP/1.1", 200, {{"Connection", "Close"}})));
  EXPECT_FALSE(http::allows_reuse(head_of("HTTP/1.0", 200)));
  EXPECT_TRUE(http::allows_reuse(head_of("HTTP/1.0", 200, {{"Connection", "Keep-Alive"}})));
}

// A chunk size as the wire has it, hex without a prefix: 2100 gives "834". A 64-bit size takes at
// most 16 digits, so 32 bytes leave room for the terminator.
std::string fill_hex(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// The body text read from `bytes` with `framing`, or the read error's text.
std::string body_outcome(const http::body_framing& framing, std::string bytes,
                         std::size_t chunk = 7, std::optional<net::error> then = std::nullopt) {
  auto stream = std::make_unique<scripted_stream>(std::move(bytes), chunk);
  // The failure has to be scripted before the stream is moved into the buffered_stream below. It
  // comes after the bytes, where the input would otherwise just end.
  if (then) stream->then_fail(*then);
  net::buffered_stream in(std::move(stream), net::deadline::after(seconds{30}));
  auto text = read_body_text(in, framing);
  // The prefix keeps a body that happens to read like an error apart from a real failure. Size
  // checks must allow for its 3 bytes.
  return text ? "ok:" + *text : "error:" + text.error().text();
}

// A known length leaves later bytes alone and fails when the input ends early, while
// k::until_close takes the end of input as the body's normal end.
TEST(http_body, length_and_until_close) {
  using k = http::body_framing::kind;
  EXPECT_EQ(body_outcome({k::length, 5}, "hello, and more"), "ok:hello");
  EXPECT_EQ(body_outcome({k::length, 0}, "ignored"), "ok:");
  EXPECT_EQ(body_outcome({k::length, 10}, "abcd"),
            "error:response body closed before all bytes were read");
  EXPECT_EQ(body_outcome({k::until_close, 0}, "all of it"), "ok:all of it");
  EXPECT_EQ(body_outcome({k::none, 0}, "ignored"), "ok:");
  // A failed read is not the end of the body: the "abc" already received is dropped and the error
  // reported.
  const net::error reset{.failed = net::error::what::os, .code = 104};
  EXPECT_EQ(body_outcome({k::until_close, 0}, "abc", 7, reset),
            "error:Connection reset by peer (os error 104)");
  const net::error timed_out{.failed = net::error::what::timed_out, .code = 11};
  EXPECT_EQ(body_outcome({k::length, 9}, "abc", 7, timed_out), "error:timed out reading response");
}

// The lone ff and the unfinished e2 82 at the end each become one U+FFFD, so the cut sequence
// gives one mark, not one per byte. The literals are split before "b" because it is a hex digit
// and would be taken into the escape.
TEST(http_body, invalid_utf8_becomes_replacement_characters) {
  EXPECT_EQ(body_outcome({http::body_framing::kind::until_close, 0},
                         "a\xff"
                         "b\xe2\x82"),
            "ok:a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

// Bad framing, an oversized chunk size and input that ends too soon share one error text. Empty
// input fails too, since only the zero-size chunk and its empty line end the body.
TEST(http_body, chunked) {
  const http::body_framing chunked{body_framing::kind::chunked, 0};
  struct row {
    std::string_view bytes, outcome;
  };
  const row rows[] = {
      {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "ok:hello world"},
      {"A;name=value\r\n0123456789\r\n0\r\n\r\n", "ok:0123456789"},
      {"a \r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n", "ok:0123456789"},
      {"0\r\n\r\n", "ok:"},
      {"x\r\nhello\r\n0\r\n\r\n", "error:Error while decoding chunks"},
      {"5\r\nhelloX\r\n0\r\n\r\n", "error:Error while decoding chunks"},
      {"5\nhello\r\n0\r\n\r\n", "error:Error while decoding chunks"},
      {"5\r\nhel", "error:Error while decoding chunks"},
      {"5\r\nhello\r\n", "error:Error while decoding chunks"},
      {"", "error:Error while decoding chunks"},
      {"fffffffffffffffffff\r\n", "error:Error while decoding chunks"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    // Reads of 3 bytes cut across the framing: the first row arrives as "5\r\n", "hel", "lo\r", so
    // a CR and its LF come in different reads.
    EXPECT_EQ(body_outcome(chunked, std::string(r.bytes), 3), r.outcome);
  }
}

TEST(http_body, ten_mebibytes_at_most_and_never_more_read) {
  using k = http::body_framing::kind;
  // A body of exactly the limit is still accepted; the 3 added below is the length of "ok:".
  const std::string exact(http::max_body_bytes, 'a');
  EXPECT_EQ(body_outcome({k::length, http::max_body_bytes}, exact, 1 << 16).size(),
            3 + http::max_body_bytes);
  EXPECT_EQ(body_outcome({k::until_close, 0}, exact, 1 << 16).size(), 3 + http::max_body_bytes);

  const std::string one_more(http::max_body_bytes + 1, 'a');
  const http::body_framing framings[] = {{k::length, max_body_bytes + 1}, {k::until_close, 0}};
  for (const http::body_framing& f : framings) {
    EXPECT_EQ(body_outcome(f, one_more, 1 << 16), "error:response too big for into_string");
  }
  // A huge Content-Length or chunk stops being read one byte past the limit.
  auto stream =
      std::make_unique<scripted_stream>(std::string(http::max_body_bytes + 100000, 'a'), 1000);
  // Valid only as long as `in` lives, since `in` owns the stream from the next line on.
  scripted_stream& raw = *stream;
  net::buffered_stream in(std::move(stream), net::deadline::after(seconds{30}));
  // The declared 2^40 bytes are far more than the stream holds, so the error must come from the
  // limit and not from the input running out.
  auto text = read_body_text(in, {k::length, std::uint64_t(1) << 40});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "response too big for into_string");
  // Total less unread is what was taken. The byte that passes the limit may arrive with a whole
  // read of 1000, hence the slack.
  EXPECT_LE(http::max_body_bytes + 100000 - raw.unread(), http::max_body_bytes + 1000);

  // Hex A00001 is 10485761, ten mebibytes and one byte, the size of one_more.
  std::string chunked = "A00001\r\n" + one_more + "\r\n0\r\n\r\n";
  EXPECT_EQ(body_outcome({k::chunked, 0}, chunked, 1 << 16),
            "error:response too big for into_string");
}

// Chunked bytes read many at a time are decoded where they were read, the
// data moved down over the framing; the verdict is the same whatever the
// reads.
TEST(http_body, chunked_bodies_read_in_large_reads) {
  const http::body_framing chunked{body_framing::kind::chunked, 0};
  std::string many;
  std::string data;
  // Sizes run from 7 to 2100 bytes, 316050 in all, and neighbouring chunks use different letters,
  // so data moved to the wrong place shows up in the comparison.
  for (int i = 1; i <= 300; ++i) {
    const std::string piece(std::size_t(i * 7), char('a' + i % 26));
    many += fill_hex(piece.size()) + ";ext=" + std::to_string(i) + "\r\n" + piece + "\r\n";
    data += piece;
  }
  struct row {
    std::string bytes, outcome;
  };
  // The good row ends with bytes that are not the body's; the others break only after all 300
  // chunks have decoded, and still give an error rather than the data so far.
  const row rows[] = {
      {many + "0\r\nT: 1\r\n\r\nafter", "ok:" + data},
      {many + "0\r\n\r", "error:Error while decoding chunks"},
      {many + "5\r\nhelloX\r\n0\r\n\r\n", "error:Error while decoding chunks"},
  };
  for (const row& r : rows) {
    // One byte at a time splits every framing line; 1 MiB exceeds the whole input, so the stream
    // itself never shortens a read.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(body_outcome(chunked, r.bytes, chunk), r.outcome);
    }
  }
}

// Past what came with the head, a body is read straight into its buffer: a
// known length in reads of all that is left of it, an unknown one in reads
// of 256 KiB and more.
TEST(http_body, large_bodies_take_few_reads) {
  using k = http::body_framing::kind;
  const std::string body(1 << 20, 'a');
  struct row {
    http::body_framing framing;
    std::string bytes;
  };
  const row rows[] = {
      {{k::length, body.size()}, body},
      {{k::until_close, 0}, body},
      {{k::chunked, 0}, "100000\r\n" + body + "\r\n0\r\n\r\n"},
  };
  for (const row& r : rows) {
    // At 4 MiB a read could return any row whole, so the number of reads depends on the reader's
    // buffer sizes alone.
    auto stream = std::make_unique<scripted_stream>(r.bytes, std::size_t{4} << 20);
    scripted_stream& raw = *stream;
    net::buffered_stream in(std::move(stream), net::deadline::after(seconds{30}));
    auto read = http::read_body_bytes(in, r.framing, max_body_bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), body.size());
    // Reads of 16 KiB would take 64.
    EXPECT_LE(raw.reads(), 5u);
  }
}

// The observer hears of the body's bytes as they come, those that came with
// the head first, and of Content-Length as the total.
TEST(http_body, the_observer_hears_of_every_bytes_received) {
  // Keeps both arguments of each call, so the test can check the order of the counts as well as
  // the last one.
  struct recording_watch final : http::exchange_observer {
    void on_step(http::exchange_step /*step*/, std::string_view /*detail*/) override {}
    void on_body_bytes(std::uint64_t received, std::optional<std::uint64_t> total) override {
      heard.push_back(received);
      totals.push_back(total);
    }
    std::vector<std::uint64_t> heard;
    std::vector<std::optional<std::uint64_t>> totals;
  };
  using k = http::body_framing::kind;
  const std::string body(300000, 'b');
  struct row {
    http::body_framing framing;
    std::string bytes;
    std::optional<std::uint64_t> total;
  };
  const row rows[] = {
      {{k::length, body.size()}, body, body.size()},
      {{k::until_close, 0}, body, std::nullopt},
      {{k::chunked, 0}, "493e0\r\n" + body + "\r\n0\r\n\r\n", std::nullopt},
  };
  for (const row& r : rows) {
    recording_watch watch;
    net::buffered_stream in(std::make_unique<scripted_stream>(r.bytes, 100000),
                            net::deadline::after(seconds{30}));
    // Without this the buffer would be empty at the start and the first count would not be that of
    // bytes already in hand.
    ASSERT_TRUE(in.fill());  // as if it came with the head
    auto read = http::read_body_bytes(in, r.framing, max_body_bytes, &watch);
    ASSERT_TRUE(read);
    ASSERT_GE(watch.heard.size(), 3u);
    // The first fill holds 16384 bytes. In the chunked row 7 of them are "493e0\r\n", so 16377 are
    // data: framing is not counted.
    EXPECT_EQ(watch.heard.front(), 16384u - (r.framing.how == k::chunked ? 7 : 0));
    // Each call gives the running count, not the size of the latest read, so the values never fall
    // and the last is the whole body, 300000.
    EXPECT_TRUE(std::is_sorted(watch.heard.begin(), watch.heard.end()));
    EXPECT_EQ(watch.heard.back(), body.size());
    for (const auto& total : watch.totals) EXPECT_EQ(total, r.total);
  }
}

}  // namespace
}  // namespace http
