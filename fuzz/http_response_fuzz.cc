// Feeds arbitrary bytes, as a peer's response, through the head reader and the
// body reader, served in reads of a size the first byte picks. Beyond not
// crashing: an accepted head has a three-digit status that is not interim
// (1xx other than 101) and at most 100 header fields; a body that is read is
// never longer than the limit, and a length-framed body is exactly its length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "http/http_client.h"
#include "support/scripted_stream.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "http_response_fuzz: %s\n", what);
    std::abort();
  }
}

constexpr std::size_t body_limit = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t(data[0] & 0x7f) + 1;
  const bool head_request = (data[0] & 0x80) != 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  using namespace net;
  using namespace http;
  net::buffered_stream in(std::make_unique<test_support::scripted_stream>(std::move(bytes), chunk),
                          net::deadline::after(std::chrono::seconds{60}));
  auto head = http::read_response_head(in);
  if (!head) {
    check(!head.error().fail.display_text().empty(), "empty failure text");
    return 0;
  }
  check(head->status.code <= 999, "status code of more than three digits");
  check(head->headers.size() <= http::max_header_count, "more than 100 header fields");
  check(!http::is_interim_status(head->status.code), "an interim head taken as the final one");

  const http::body_framing framing = http::choose_framing(head_request ? "HEAD" : "POST", *head);
  auto body = http::read_body_bytes(in, framing, body_limit);
  if (!body) {
    check(!body.error().text().empty(), "empty read error");
    return 0;
  }
  check(body->size() <= body_limit, "body longer than the limit");
  if (framing.how == http::body_framing::kind::length) {
    check(body->size() == framing.length, "length-framed body of another length");
  }
  if (framing.how == http::body_framing::kind::none) check(body->empty(), "body where none is");
  return 0;
}
