#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/http_response.h"
#include "support/splits.h"

namespace http {
namespace {

// What the parser makes of `pieces`, fed as a client feeds it: the bytes not
// yet taken, with each piece appended, until a step completes or fails; the
// end of input after the last piece. A head reads "version|code|text" and
// its fields, then "+" and the bytes after it; a failure, its display text.
std::string parse(const std::vector<std::string_view>& pieces) {
  head_parser parser;
  std::string pending;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pending += pieces[i];
    head_parser::step step = parser.feed(pending);
    EXPECT_LE(step.used, pending.size());
    pending.erase(0, step.used);
    if (step.what == head_parser::step::status::error) return step.error.fail.display_text();
    if (step.what == head_parser::step::status::complete) {
      const response_head& h = step.head;
      std::string out =
          h.status.version + "|" + std::to_string(h.status.code) + "|" + h.status.text;
      for (const header_field& f : h.headers) out += "|" + f.name + "=" + f.value;
      for (++i; i < pieces.size(); ++i) pending += pieces[i];
      return out + "+" + pending;
    }
  }
  return parser.end_of_input(pending).fail.display_text();
}

// Every row is parsed whole, byte by byte and split in two at every byte;
// all must agree.
void check_rows(const std::vector<test_support::split_row>& rows) {
  test_support::check_split_rows(rows, [](const auto& pieces) { return parse(pieces); });
}

TEST(head_parser, heads_and_what_follows_them) {
  check_rows({
      {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1|200|OK+"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1|200|OK|Content-Length=5+hello"},
      // Bare LFs end lines too; white space around a value goes, a colon in
      // it stays; the first two spaces split the status line.
      {"HTTP/1.0 404 Not  Found \nX-A:b:c\nY:  \t v \t\r\n\nrest\r\n",
       "HTTP/1.0|404|Not  Found |X-A=b:c|Y=v+rest\r\n"},
      {"HTTP/1.1 200\r\n\r\n", "HTTP/1.1|200|+"},
      // Lines without a colon, or whose name is empty or no token, are skipped.
      {"HTTP/1.1 200 OK\r\nno colon\r\nbad name: 1\r\n: empty\r\nOk: 1\r\n\r\n",
       "HTTP/1.1|200|OK|Ok=1+"},
      // A CR not before the LF stays where it is.
      {"HTTP/1.1 200 OK\r\nA: b\rc\r\r\n\r\n", "HTTP/1.1|200|OK|A=b\rc+"},
  });
}

TEST(head_parser, interim_heads_are_read_and_dropped) {
  check_rows({
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody",
       "HTTP/1.1|200|OK|A=1+body"},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 102 x\r\n\r\n"
       "HTTP/1.1 204 No Content\r\n\r\n",
       "HTTP/1.1|204|No Content+"},
      // 101 is final; an interim head's own fields are not kept.
      {"HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n", "HTTP/1.1|101|Switching|Upgrade=x+"},
      {"HTTP/1.1 100 Continue\r\n\r\n", "Network Error: Unexpected EOF"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 2x0 OK\r\n\r\n",
       "Bad Status: unable to parse status as u16 (2x0)"},
  });
}

TEST(head_parser, bad_status_lines) {
  check_rows({
      {"HTTP/1.1 200 caf\xc3\xa9\r\n\r\n", "Bad Status: Status line not ASCII"},
      {"HTTP/1.1 200 \xff\r\n\r\n", "Bad Status: Status line not ASCII"},
      {"HTTP/1.1\r\n\r\n", "Bad Status: Wrong number of tokens in status line"},
      {"\r\n", "Bad Status: Wrong number of tokens in status line"},
      {"HTTQ/1.1 200 OK\r\n", "Bad Status: HTTP version did not start with HTTP/"},
      {"HTTP/1.10 200 OK\r\n", "Bad Status: HTTP version was wrong length"},
      {"HTTP/x.1 200 OK\r\n", "Bad Status: HTTP version did not match format"},
      {"HTTP/1.1 2000 OK\r\n", "Bad Status: Status code was wrong length"},
      {"HTTP/1.1  200 OK\r\n", "Bad Status: Status code was wrong length"},
      {"HTTP/1.1 20x OK\r\n", "Bad Status: unable to parse status as u16 (20x)"},
  });
}

TEST(head_parser, the_end_of_input_inside_a_head) {
  check_rows({
      {"", "Network Error: Unexpected EOF"},
      {"HTTP/1.1 200 OK\r\n", "Network Error: Unexpected EOF"},
      {"HTTP/1.1 200 OK\r\nA: b\r\n", "Network Error: Unexpected EOF"},
      {"HTTP/1.", "Network Error: Header field didn't end with \\n: [72, 84, 84, 80, 47, 49, 46]"},
      {"HTTP/1.1 200 OK\r\nA: \xff\r",
       "Network Error: Header field didn't end with \\n: [65, 58, 32, 255, 13]"},
  });
}

TEST(head_parser, the_end_of_input_before_any_byte_is_a_closed_connection) {
  head_parser parser;
  EXPECT_TRUE(parser.end_of_input("").connection_closed);
  EXPECT_FALSE(parser.end_of_input("H").connection_closed);
}

TEST(head_parser, at_most_100_header_fields) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  std::string fields = "HTTP/1.1|200|OK";
  for (int i = 0; i < 100; ++i) {
    head += "H" + std::to_string(i) + ": v\r\n";
    fields += "|H" + std::to_string(i) + "=v";
  }
  check_rows({
      {head + "\r\n", fields + "+"},
      // Skipped lines do not count.
      {head + "bad line\r\n\r\n", fields + "+"},
      {head + "H100: v\r\n\r\n", "Bad Header: more than 100 header fields in response"},
      // The 101st field fails as it is read, before the head ends.
      {head + "H100: v\r\n", "Bad Header: more than 100 header fields in response"},
  });
}

TEST(head_parser, a_line_holds_at_most_102400_bytes_with_its_line_feed) {
  const std::string prefix = "HTTP/1.1 200 OK\r\nX: ";
  const std::string value(102400 - 4, 'a');
  check_rows({
      {prefix + value + "\n\r\n", "HTTP/1.1|200|OK|X=" + value + "+"},
      {prefix + value + "a\n\r\n", "Network Error: header field longer than 102400 bytes"},
      {std::string(102400, 'a') + "\n", "Network Error: header field longer than 102400 bytes"},
  });
  // Without a line feed, a line fails as soon as one byte more than it may
  // hold is in hand.
  head_parser parser;
  EXPECT_EQ(parser.feed(std::string(102400, 'a')).what, head_parser::step::status::need_more);
  EXPECT_EQ(parser.feed(std::string(102401, 'a')).what, head_parser::step::status::error);
}

}  // namespace
}  // namespace http
