/*
 * Works out where a response body ends and gathers it into one buffer, stripping chunked framing
 * and holding it to a size limit, without reading a stream itself. The framing chosen from the
 * head configures a reader, which the caller feeds first with the bytes that came along with the
 * head, then by reading into the room offered and reporting the count until the state leaves
 * reading. Once the state is done or failed, further bytes are ignored. The finished bytes can
 * then be turned into valid UTF-8.
 */
#include "http/http_body.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/ascii.h"
#include "base/memory_policy.h"
#include "base/utf8.h"

namespace http {
namespace {

using read_reason = read_error::reason;

// A plain decimal number: digits only, no sign, no overflow.
bool parse_decimal(std::string_view s, std::uint64_t& out) {
  // Without this check an empty value would pass the loop and count as zero.
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!base::is_digit(c)) return false;
    const std::uint64_t d = std::uint64_t(c - '0');
    // Tested before multiplying, so v never wraps: with v at 1844674407370955161 a digit 5 still
    // fits UINT64_MAX, a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

body_framing choose_framing(std::string_view method, const response_head& head) {
  const std::uint16_t code = head.status.code;
  // Comes before the headers are looked at, because an answer to HEAD may state the length of a
  // body that is not sent.
  if (method == "HEAD" || code == 204 || code == 304) return {body_framing::kind::none, 0};
  const bool http10 = base::iequals(head.status.version, "HTTP/1.0");
  if (const std::string* te = head.find("Transfer-Encoding");
      te != nullptr && !te->empty() && !http10) {
    return {body_framing::kind::chunked, 0};
  }
  if (const std::string* cl = head.find("Content-Length")) {
    std::uint64_t n = 0;
    if (parse_decimal(*cl, n)) return {body_framing::kind::length, n};
  }
  return {body_framing::kind::until_close, 0};
}

bool allows_reuse(const response_head& head) {
  const std::string* connection = head.find("Connection");
  // HTTP/1.0 closes unless told otherwise and later versions stay open, so a missing Connection
  // header gives opposite answers.
  if (base::iequals(head.status.version, "HTTP/1.0")) {
    return connection != nullptr && base::iequals(*connection, "keep-alive");
  }
  return connection == nullptr || !base::iequals(*connection, "close");
}

body_reader::body_reader(const body_framing& framing, std::size_t limit)
    : framing_(framing), limit_(limit) {
  switch (framing.how) {
    case body_framing::kind::none:
      state_ = status::done;
      break;
    case body_framing::kind::length:
      // Never more than limit + 1 bytes, whatever the header promises, and
      // room for all of them at once rather than a buffer that doubles. The
      // room is only reserved, not written.
      want_ = std::size_t(std::min<std::uint64_t>(framing.length, limit + 1));
      out_.reserve(want_);
      if (want_ == 0) state_ = status::done;
      break;
    case body_framing::kind::chunked:
    case body_framing::kind::until_close:
      break;
  }
}

std::optional<std::uint64_t> body_reader::total() const {
  if (framing_.how == body_framing::kind::length) return framing_.length;
  return std::nullopt;
}

void body_reader::fail(read_error::reason why) {
  state_ = status::failed;
  error_ = read_error{why};
}

void body_reader::make_room(std::size_t n) {
  if (out_.capacity() - out_.size() >= n) return;
  // With a limit of 100, a full capacity of 40 doubles to 80, and the next step stops at 101.
  // Callers ask for no more than limit_ + 1 allows, so the cap still leaves room for n.
  out_.reserve(std::min(std::max(out_.capacity() * 2, out_.size() + n), limit_ + 1));
}

std::span<char> body_reader::room() {
  if (framing_.how == body_framing::kind::length) {
    // The constructor reserved want_ bytes, so nothing has to grow here.
    return {out_.data() + out_.size(), want_ - out_.size()};
  }
  make_room(std::min(base::memory().body_read_bytes, limit_ + 1 - out_.size()));
  // Chunked framing may use all of the room: its data, which is what the
  // limit counts, is never more than the bytes read.
  const std::size_t end = framing_.how == body_framing::kind::chunked
                              ? out_.capacity()
                              : std::min(out_.capacity(), limit_ + 1);
  return {out_.data() + out_.size(), end - out_.size()};
}

std::size_t body_reader::take(std::string_view bytes) {
  // Empty input must not reach add(), where zero means the peer ended the stream.
  if (state_ != status::reading || bytes.empty()) return 0;
  switch (framing_.how) {
    case body_framing::kind::none:
      return 0;
    case body_framing::kind::chunked:
      return decode(bytes);
    case body_framing::kind::length:
    case body_framing::kind::until_close: {
      const std::size_t end = framing_.how == body_framing::kind::length ? want_ : limit_ + 1;
      const std::size_t n = std::min(bytes.size(), end - out_.size());
      make_room(n);
      std::memcpy(out_.data() + out_.size(), bytes.data(), n);
      add(n);
      return n;
    }
  }
  return 0;
}

void body_reader::add(std::size_t n) {
  if (state_ != status::reading) return;
  switch (framing_.how) {
    case body_framing::kind::none:
      return;
    case body_framing::kind::length:
      out_.commit(n);
      if (n == 0 && out_.size() < want_) return fail(read_reason::closed_early);
      if (out_.size() < want_) return;
      // Reached only when the announced length exceeds the limit: for limit 10 and length 25,
      // want_ is 11 and the eleventh byte fails the body.
      if (out_.size() > limit_) return fail(read_reason::too_big);
      state_ = status::done;
      return;
    case body_framing::kind::until_close:
      out_.commit(n);
      if (out_.size() > limit_) return fail(read_reason::too_big);
      if (n == 0) state_ = status::done;
      return;
    case body_framing::kind::chunked:
      if (n == 0) return fail(read_reason::bad_chunks);
      // The new bytes lie past the committed size; decode() commits only the data among them.
      decode({out_.data() + out_.size(), n});
      return;
  }
}

std::size_t body_reader::decode(std::string_view bytes) {
  std::size_t taken = 0;
  while (state_ == status::reading) {
    const chunk_decoder::step s = chunks_.next(bytes.substr(taken));
    taken += s.used;
    switch (s.what) {
      case chunk_decoder::step::status::data:
        // More data than the limit allows is too big as soon as it is seen.
        if (s.data.size() > limit_ - out_.size()) {
          fail(read_reason::too_big);
          break;
        }
        // The data moves down over the framing before it, in the buffer or
        // from elsewhere.
        make_room(s.data.size());
        // The ranges may overlap, hence memmove. Data already in the buffer fits its capacity, so
        // make_room() did not reallocate and the view stays valid.
        std::memmove(out_.data() + out_.size(), s.data.data(), s.data.size());
        out_.commit(s.data.size());
        break;
      case chunk_decoder::step::status::need_more:
        return taken;
      case chunk_decoder::step::status::done:
        state_ = status::done;
        break;
      case chunk_decoder::step::status::bad:
        fail(read_reason::bad_chunks);
        break;
    }
  }
  return taken;
}

base::big_array<char> as_body_text(base::big_array<char> bytes) {
  // Checked first so that valid text keeps its buffer.
  if (base::is_valid_utf8(base::as_text(bytes))) return bytes;
  return base::decode_lossy_buffer(base::as_text(bytes));
}

}  // namespace http
