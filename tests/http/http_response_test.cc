#include <gtest/gtest.h>

#include "http/http_client.h"
#include "support/scripted_stream.h"

namespace http {
namespace {

using std::chrono::seconds;
using test_support::scripted_stream;

// The head of `bytes` (served `chunk` bytes per read), or its failure text.
std::string head_outcome(std::string bytes, std::size_t chunk = 1 << 20,
                         std::optional<net::error> then = std::nullopt) {
  auto stream = std::make_unique<scripted_stream>(std::move(bytes), chunk);
  if (then) stream->then_fail(*then);
  net::buffered_stream in(std::move(stream), net::deadline::after(seconds{30}));
  auto head = read_response_head(in);
  if (!head) return head.error().fail.display_text();
  std::string out =
      head->status.version + "|" + std::to_string(head->status.code) + "|" + head->status.text;
  for (const header_field& h : head->headers) out += "|" + h.name + "=" + h.value;
  return out;
}

TEST(http_response, status_lines) {
  struct row {
    std::string_view line, outcome;
  };
  const row rows[] = {
      {"HTTP/1.1 200 OK", "HTTP/1.1|200|OK"},
      {"HTTP/1.1 200", "HTTP/1.1|200|"},
      {"HTTP/1.0 404 Not  Found ", "HTTP/1.0|404|Not  Found "},
      {"HTTP/2.0 599 x", "HTTP/2.0|599|x"},
      {"HTTP/1.1 200 caf\xc3\xa9", "Bad Status: Status line not ASCII"},
      {"HTTP/1.1 200 \xff", "Bad Status: Status line not ASCII"},
      {"HTTP/1.1", "Bad Status: Wrong number of tokens in status line"},
      {"", "Bad Status: Wrong number of tokens in status line"},
      {"HTTQ/1.1 200 OK", "Bad Status: HTTP version did not start with HTTP/"},
      {"HTTP/1.10 200 OK", "Bad Status: HTTP version was wrong length"},
      {"HTTP/1 200 OK", "Bad Status: HTTP version was wrong length"},
      {"HTTP/x.1 200 OK", "Bad Status: HTTP version did not match format"},
      {"HTTP/1.1 2000 OK", "Bad Status: Status code was wrong length"},
      {"HTTP/1.1  200 OK", "Bad Status: Status code was wrong length"},
      {"HTTP/1.1 20x OK", "Bad Status: unable to parse status as u16 (20x)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(head_outcome(std::string(r.line) + "\r\n\r\n"), r.outcome);
  }
}

TEST(http_response, header_lines) {
  EXPECT_EQ(head_outcome("HTTP/1.1 200 OK\r\nContent-Length:  5 \r\nX-A:b:c\n\r\n"),
            "HTTP/1.1|200|OK|Content-Length=5|X-A=b:c");
  // Lines without a colon or with a name that is not a token are skipped.
  EXPECT_EQ(head_outcome("HTTP/1.1 200 OK\r\nno colon\r\nbad name: 1\r\n: empty\r\nOk: 1\r\n\r\n"),
            "HTTP/1.1|200|OK|Ok=1");
}

TEST(http_response, at_most_100_header_lines) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 100; ++i) head += "H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(head_outcome(head + "\r\n").substr(0, 20), "HTTP/1.1|200|OK|H0=v");
  // Skipped lines do not count.
  EXPECT_FALSE(head_outcome(head + "bad line\r\n\r\n").starts_with("Bad"));
  EXPECT_EQ(head_outcome(head + "H100: v\r\n\r\n"),
            "Bad Header: more than 100 header fields in response");
}

TEST(http_response, line_length_limit_counts_the_line_feed) {
  const std::string prefix = "HTTP/1.1 200 OK\r\nX: ";
  // A header line of exactly 102400 bytes, LF included, is read.
  const std::string fits = prefix + std::string(102400 - 4, 'a') + "\n\r\n";
  EXPECT_EQ(head_outcome(fits, 1000).substr(0, 20), "HTTP/1.1|200|OK|X=aa");
  const std::string too_long = prefix + std::string(102400 - 3, 'a') + "\n\r\n";
  EXPECT_EQ(head_outcome(too_long, 1000).substr(0, 100),
            "Network Error: header field longer than 102400 bytes");
  // No line feed at all: fails once 102401 bytes are in, without reading on.
  EXPECT_EQ(head_outcome(std::string(200000, 'a'), 4096).substr(0, 100),
            "Network Error: header field longer than 102400 bytes");
}

TEST(http_response, connection_ending_in_the_head) {
  struct row {
    std::string_view bytes, outcome;
  };
  const row rows[] = {
      {"", "Network Error: Unexpected EOF"},
      {"HTTP/1.1 200 OK\r\n", "Network Error: Unexpected EOF"},
      {"HTTP/1.", "Network Error: Header field didn't end with \\n: [72, 84, 84, 80, 47, 49, 46]"},
      {"HTTP/1.1 200 OK\r\nA: \xff\r",
       "Network Error: Header field didn't end with \\n: [65, 58, 32, 255, 13]"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(head_outcome(std::string(r.bytes), 3), r.outcome);
  }
}

TEST(http_response, connection_errors_name_the_part_of_the_head) {
  const net::error reset{.failed = net::error::what::os, .code = 104};
  const net::error timed_out{.failed = net::error::what::timed_out, .code = 11};
  EXPECT_EQ(head_outcome("HTTP/1.1 2", 4, reset),
            "Network Error: Network Error: Error encountered in the status line: "
            "Connection reset by peer (os error 104)");
  EXPECT_EQ(head_outcome("HTTP/1.1 200 OK\r\nA: b", 4, timed_out),
            "Network Error: Network Error: Error encountered in a header: "
            "timed out reading response");
}

TEST(http_response, a_passed_deadline_fails_before_reading) {
  auto stream = std::make_unique<scripted_stream>("HTTP/1.1 200 OK\r\n\r\n");
  scripted_stream& raw = *stream;
  net::buffered_stream in(std::move(stream),
                          net::deadline(net::deadline::clock::now() - seconds{1}));
  auto head = read_response_head(in);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().fail.display_text(),
            "Network Error: Network Error: Error encountered in the status line: "
            "timed out reading response");
  EXPECT_EQ(raw.reads(), 0u);
  EXPECT_TRUE(raw.deadlines().empty());
}

TEST(http_response, the_stream_gets_the_overall_deadline_before_every_refill) {
  auto stream = std::make_unique<scripted_stream>("HTTP/1.1 200 OK\r\n\r\n", 5);
  scripted_stream& raw = *stream;
  const net::deadline overall = net::deadline::after(seconds{30});
  net::buffered_stream in(std::move(stream), overall);
  ASSERT_TRUE(read_response_head(in));
  ASSERT_EQ(raw.deadlines().size(), raw.reads());
  for (auto at : raw.deadlines()) EXPECT_EQ(at, overall.at());
}

}  // namespace
}  // namespace http
