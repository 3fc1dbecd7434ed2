#include "http/chunk_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/splits.h"

namespace http {
namespace {

using status = chunk_decoder::step::status;

// What the decoder makes of `pieces`, each fed until it is all taken: "ok:"
// with the data, then "+" and the bytes after the body; "bad"; or "cut:" with
// the data so far when the pieces end before the body does.
std::string decode(const std::vector<std::string_view>& pieces) {
  chunk_decoder decoder;
  std::string data;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    for (;;) {
      const chunk_decoder::step s = decoder.next(piece);
      EXPECT_LE(s.used, piece.size());
      if (s.what == status::bad) return "bad";
      if (s.what == status::done) {
        std::string rest(piece.substr(s.used));
        for (++i; i < pieces.size(); ++i) rest += pieces[i];
        return "ok:" + data + "+" + rest;
      }
      piece.remove_prefix(s.used);
      if (s.what == status::need_more) {
        EXPECT_TRUE(piece.empty());
        break;
      }
      EXPECT_FALSE(s.data.empty());
      data += s.data;
    }
  }
  return "cut:" + data;
}

void check_rows(const std::vector<test_support::split_row>& rows) {
  test_support::check_split_rows(rows, [](const auto& pieces) { return decode(pieces); });
}

TEST(chunk_decoder, chunks_extensions_and_trailers) {
  check_rows({
      {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "ok:hello world+"},
      {"0\r\n\r\n", "ok:+"},
      // Either case of hex, leading zeros, white space and extensions after
      // the size; CR LF inside the data is data.
      {"A;name=value\r\n0123456789\r\n00002 \t;x\r\n\r\n\r\n0\r\n\r\n", "ok:0123456789\r\n+"},
      {"a \r\n0123456789\r\n0;last\r\nTrailer: x\r\nMore: y\r\n\r\n", "ok:0123456789+"},
      // The bytes after the last empty line are not the body's.
      {"3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "ok:abc+HTTP/1.1 200 OK\r\n"},
      // The largest size that fits 64 bits is a size.
      {"ffffffffffffffff\r\nab", "cut:ab"},
  });
}

TEST(chunk_decoder, bad_framing) {
  check_rows({
      {"x\r\nhello\r\n0\r\n\r\n", "bad"},
      {"\r\n", "bad"},
      {" 5\r\nhello\r\n0\r\n\r\n", "bad"},
      {"5 x\r\nhello\r\n0\r\n\r\n", "bad"},
      {"10000000000000000\r\n", "bad"},
      // Every line ends in CR LF: not a bare LF, not a CR alone.
      {"5\nhello\r\n0\r\n\r\n", "bad"},
      {"5\r\nhello\n0\r\n\r\n", "bad"},
      {"5\r\nhello\r\n0\r\n\n", "bad"},
      {"5\r\r\nhello\r\n0\r\n\r\n", "bad"},
      // Nothing but the empty line after the data.
      {"5\r\nhelloX\r\n0\r\n\r\n", "bad"},
      {"5\r\nhello \r\n0\r\n\r\n", "bad"},
  });
}

TEST(chunk_decoder, bodies_cut_short) {
  check_rows({
      {"", "cut:"},
      {"5\r\nhel", "cut:hel"},
      {"5\r\nhello\r", "cut:hello"},
      {"5\r\nhello\r\n", "cut:hello"},
      {"5\r\nhello\r\n0\r\n", "cut:hello"},
      {"5\r\nhello\r\n0\r\nTrailer: x\r\n", "cut:hello"},
  });
}

TEST(chunk_decoder, a_line_holds_at_most_4096_bytes_before_its_line_feed) {
  const std::string ext(4096 - 3, 'x');  // "1;" + ext + CR is 4096 bytes
  check_rows({
      {"1;" + ext + "\r\na\r\n0\r\n\r\n", "ok:a+"},
      {"1;" + ext + "x\r\na\r\n0\r\n\r\n", "bad"},
      {"0\r\nT: " + ext + "\r\n\r\n", "bad"},
      {"0\r\nT: " + ext.substr(1) + "\r\n\r\n", "ok:+"},
  });
  // Without a line feed, a line fails as soon as it is too long.
  chunk_decoder decoder;
  EXPECT_EQ(decoder.next(std::string(4096, '1')).what, status::need_more);
  EXPECT_EQ(decoder.next("1").what, status::bad);
}

}  // namespace
}  // namespace http
