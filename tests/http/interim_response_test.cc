// Interim responses (1xx other than 101) before the final one, served through
// the client's open_stream seam: they are read under the limits of any head
// and dropped, and the response after them is the one the send returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <variant>

#include "http/failure.h"
#include "http/http_client.h"
#include "support/scripted_stream.h"
#include "support/send_outcome.h"

// Live heap bytes of this test program and their peak, so that a test can see
// what a send holds while a peer streams at it. Every form of operator new
// and delete goes through here (the sanitizers bring their own of each).
namespace {

std::atomic<std::size_t> live_heap_bytes{0};
std::atomic<std::size_t> peak_heap_bytes{0};
constexpr std::size_t size_slot = alignof(std::max_align_t);

void* counted_new(std::size_t n) noexcept {
  auto* p = static_cast<unsigned char*>(std::malloc(n + size_slot));
  if (p == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(p) = n;
  const std::size_t now = live_heap_bytes.fetch_add(n) + n;
  std::size_t peak = peak_heap_bytes.load();
  while (now > peak && !peak_heap_bytes.compare_exchange_weak(peak, now)) {
  }
  return p + size_slot;
}

void counted_delete(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = static_cast<unsigned char*>(q) - size_slot;
  live_heap_bytes.fetch_sub(*reinterpret_cast<std::size_t*>(p));
  std::free(p);
}

void* counted_new_or_throw(std::size_t n) {
  void* p = counted_new(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return counted_new_or_throw(n); }
void* operator new[](std::size_t n) { return counted_new_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace http {
namespace {

using namespace std::chrono_literals;
using test_support::describe;
using test_support::scripted_stream;

const std::string url = "http://service.test/verify";

// A POST to `url` whose connections are made by `open`.
std::string post(decltype(client_settings::open_stream) open,
                 std::chrono::nanoseconds overall_limit = 10s) {
  const client_settings settings{.connect_limit = 10s,
                                 .overall_limit = overall_limit,
                                 .user_agent = "ua",
                                 .open_stream = std::move(open)};
  client c(settings);
  request req = c.make_request("POST", url);
  return describe(c.send(req, "{}"));
}

// A POST answered with `bytes`, `chunk` bytes per read, on the first
// connection; `opened` counts the connections the send made.
std::string post_scripted(const std::string& bytes, std::size_t chunk, int* opened = nullptr) {
  return post([&](const http::connection_target&)
                  -> base::result<std::unique_ptr<net::byte_stream>, http::failure> {
    if (opened != nullptr) ++*opened;
    return std::unique_ptr<net::byte_stream>(std::make_unique<scripted_stream>(bytes, chunk));
  });
}

std::string headers(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "Link: </r" + std::to_string(i) + ">; rel=preload\r\n";
  return out;
}

TEST(interim_responses, are_skipped_and_the_final_response_counts) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string early_hints = "HTTP/1.1 103 Early Hints\r\n" + headers(2) + "\r\n";
  struct row {
    std::string name, bytes, outcome;
  };
  const row rows[] = {
      {"100", "HTTP/1.1 100 Continue\r\n\r\n" + ok, "response 200: ok"},
      {"102", "HTTP/1.1 102 Processing\r\n\r\n" + ok, "response 200: ok"},
      {"103 with headers", early_hints + ok, "response 200: ok"},
      {"several in a row, then a chunked body",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + early_hints +
           "HTTP/1.1 199\r\n\r\n"
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
           "chunked\r\n\r\n3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n",
       "response 200: {\"a\":1}"},
      {"bare line feeds, no status text",
       "HTTP/1.0 100\n\nHTTP/1.1 200 OK\nContent-Length: 2\n\nok", "response 200: ok"},
      // An interim response has no body, whatever its headers say.
      {"with a Content-Length", "HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\n" + ok,
       "response 200: ok"},
      // The header limit is for each head, not for all of them together.
      {"100 headers in each",
       "HTTP/1.1 103 Early Hints\r\n" + headers(100) +
           "\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + headers(98) + "\r\nok",
       "response 200: ok"},
      {"before a status failure",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
       "status 404: gone"},
      // 101 is final: what follows its head is its body.
      {"101 is final", "HTTP/1.1 101 Switching Protocols\r\n\r\n" + ok, "response 101: " + ok},

      // An interim head fails as any head would.
      {"the connection ends after it", "HTTP/1.1 100 Continue\r\n\r\n",
       "failure: " + url + ": Network Error: Unexpected EOF"},
      {"the connection ends inside it", "HTTP/1.1 103 Early Hints\r\nLink: <",
       "failure: " + url +
           ": Network Error: Header field didn't end with \\n: [76, 105, 110, 107, 58, 32, 60]"},
      {"a bad status line after it", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 20x OK\r\n\r\n",
       "failure: " + url + ": Bad Status: unable to parse status as u16 (20x)"},
      {"a line too long in it",
       "HTTP/1.1 103 Early Hints\r\nLink: " + std::string(102400, 'a') + "\r\n\r\n" + ok,
       "failure: " + url + ": Network Error: header field longer than 102400 bytes"},
      {"101 header fields in it", "HTTP/1.1 103 Early Hints\r\n" + headers(101) + "\r\n" + ok,
       "failure: " + url + ": Bad Header: more than 100 header fields in response"},
  };
  for (const row& r : rows) {
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{3}}) {
      SCOPED_TRACE(r.name + ", " + std::to_string(chunk) + " bytes per read");
      EXPECT_EQ(post_scripted(r.bytes, chunk), r.outcome);
    }
  }
}

TEST(interim_responses, before_a_redirect_and_its_answer_on_the_same_connection) {
  int opened = 0;
  EXPECT_EQ(post_scripted("HTTP/1.1 100 Continue\r\n\r\n"
                          "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"
                          "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                          64, &opened),
            "response 200: ok");
  EXPECT_EQ(opened, 1);
}

// A peer that sends `unit` (one whole head) again and again, only whole units
// per read. With a `limit`, after that many bytes its reads fail as a socket
// read does when the deadline passes; without one it goes on for ever.
class repeating_stream final : public net::byte_stream {
 public:
  repeating_stream(std::string unit, std::size_t limit, std::size_t* served)
      : unit_(std::move(unit)), limit_(limit), served_(served) {}

  base::result<std::size_t, net::error> read_some(char* buf, std::size_t len) override {
    if (len < unit_.size()) {
      ADD_FAILURE() << "a read of " << len << " bytes, less than one head";
      return std::size_t{0};
    }
    if (*served_ + unit_.size() > limit_) {
      return base::unexpected(net::socket_timed_out());
    }
    const std::size_t units = std::min(len, limit_ - *served_) / unit_.size();
    for (std::size_t i = 0; i < units; ++i) {
      std::copy(unit_.begin(), unit_.end(), buf + i * unit_.size());
    }
    *served_ += units * unit_.size();
    return units * unit_.size();
  }
  base::result<void, net::error> write_all(std::string_view) override { return {}; }
  void set_deadline(const net::deadline&) override {}

 private:
  std::string unit_;
  std::size_t limit_;
  std::size_t* served_;
};

TEST(interim_responses, a_peer_that_sends_them_without_end) {
  const std::string unit = "HTTP/1.1 103 Early Hints\r\n" + headers(3) + "\r\n";
  const std::string timed_out = "failure: " + url +
                                ": Network Error: Network Error: Error encountered in the status "
                                "line: timed out reading response";
  auto endless = [&](std::size_t limit, std::size_t* served) {
    return [=](const http::connection_target&)
               -> base::result<std::unique_ptr<net::byte_stream>, http::failure> {
      return std::unique_ptr<net::byte_stream>(
          std::make_unique<repeating_stream>(unit, limit, served));
    };
  };
  {
    SCOPED_TRACE("until the overall deadline");
    std::size_t served = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(post(endless(std::size_t(-1), &served), 300ms), timed_out);
    // The peer never stops: only the deadline ended the send.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_GT(served, unit.size());
  }
  {
    SCOPED_TRACE("what the send holds meanwhile");
    constexpr std::size_t streamed = 8 << 20;
    std::size_t served = 0;
    const std::size_t before = live_heap_bytes.load();
    peak_heap_bytes.store(before);
    EXPECT_EQ(post(endless(streamed, &served)), timed_out);
    EXPECT_GT(served, streamed - unit.size());
    // One head and one read buffer at a time, however many heads came.
    EXPECT_LT(peak_heap_bytes.load() - before, std::size_t{1} << 20);
  }
}

}  // namespace
}  // namespace http
