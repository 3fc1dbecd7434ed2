#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_writer.h"

// The output buffer of the writers, local to json_writer.cc, which alone
// includes this header: the compiler sees its every use, as within one file.
namespace json {
namespace {

// Copies `n` bytes, at most 32, without a call and without touching a byte
// outside either range: two copies that overlap in the middle.
[[gnu::always_inline]] inline void copy_short(char* dst, const char* src, std::size_t n) noexcept {
  if (n >= 16) {
    char a[16];
    char b[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + n - 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + n - 16, b, 16);
  } else if (n >= 8) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a;
    std::uint32_t b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// One output buffer, written at a cursor. Short pieces are copied straight
// in once the room for them is there; the buffer grows (or, draining to a
// sink, is handed over and emptied) only when it is not. The string is cut to
// length at the end.
class text_buffer {
 public:
  // Continues `initial`, with room for `expected` more bytes made at once.
  text_buffer(std::string initial, std::size_t expected) : buf_(std::move(initial)) {
    const std::size_t length = buf_.size();
    buf_.resize(length + expected);
    pos_ = buf_.data() + length;
    limit_ = buf_.data() + buf_.size();
  }
  text_buffer(const text_buffer&) = delete;
  text_buffer& operator=(const text_buffer&) = delete;

  // A pointer with room for `n` more bytes; commit() says how many were used.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - pos_) < n) make_room(n);
    return pos_;
  }
  void commit(std::size_t n) { pos_ += n; }

  void put(char c) {
    if (pos_ == limit_) make_room(1);
    *pos_++ = c;
  }
  [[gnu::always_inline]] void put(const char* s, std::size_t n) {
    if (n <= 32 && limit_ - pos_ >= 32) {
      copy_short(pos_, s, n);
      pos_ += n;
      return;
    }
    put_long(s, n);
  }
  [[gnu::always_inline]] void put(std::string_view s) { put(s.data(), s.size()); }

  // Room beyond a text's size worked out beforehand: the fixed-size stores
  // of the writers ask for at most this much at once, so that asking near the
  // end of the text does not grow the buffer.
  static constexpr std::size_t slack = 72;

  std::string take() && {
    buf_.resize(static_cast<std::size_t>(pos_ - buf_.data()));
    return std::move(buf_);
  }

  // From now on, a full buffer is handed to `sink` and emptied instead of
  // grown.
  void drain_to(text_sink& sink) { sink_ = &sink; }

  // Hands what is buffered to the sink; false once the sink has refused.
  bool flush() {
    const auto length = static_cast<std::size_t>(pos_ - buf_.data());
    if (sink_ != nullptr && length > 0 && !failed_) failed_ = !sink_->put({buf_.data(), length});
    pos_ = buf_.data();
    return !failed_;
  }

 private:
  [[gnu::noinline]] void put_long(const char* s, std::size_t n) {
    if (static_cast<std::size_t>(limit_ - pos_) < n) {
      if (sink_ != nullptr && n > buf_.size() / 2) {
        // A long run goes to the sink as it is, not through the buffer.
        if (flush()) failed_ = !sink_->put({s, n});
        return;
      }
      make_room(n);
    }
    std::memcpy(pos_, s, n);
    pos_ += n;
  }

  [[gnu::noinline]] void make_room(std::size_t n) {
    if (sink_ != nullptr) {
      flush();
      if (buf_.size() >= n) return;
    }
    const auto length = static_cast<std::size_t>(pos_ - buf_.data());
    std::size_t size = buf_.size() < 256 ? 256 : buf_.size() * 2;
    while (size - length < n) size *= 2;
    buf_.resize(size);
    pos_ = buf_.data() + length;
    limit_ = buf_.data() + buf_.size();
  }

  std::string buf_;
  char* pos_;
  char* limit_;
  text_sink* sink_ = nullptr;
  bool failed_ = false;
};

}  // namespace
}  // namespace json
