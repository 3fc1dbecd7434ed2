#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/big_buffer.h"
#include "base/result.h"
#include "http/chunk_decoder.h"
#include "http/http_response.h"
#include "net/error.h"

namespace http {

// The largest body read as text: 10 MiB.
inline constexpr std::size_t max_body_bytes = 10 * 1024 * 1024;

// How the end of a response body is found, fixed once the head is read.
struct body_framing {
  enum class kind { none, chunked, length, until_close };
  kind how = kind::none;
  std::uint64_t length = 0;  // for kind::length
};

// No body for HEAD or a 204/304; chunked when a non-HTTP/1.0 response has a
// non-empty Transfer-Encoding; length when Content-Length is a plain decimal
// number; else until the peer closes. Content-Encoding is never looked at.
body_framing choose_framing(std::string_view method, const response_head& head);

// False for an HTTP/1.0 response without "Connection: keep-alive" and for a
// response with "Connection: close": its connection may not carry another
// request even once its body is read.
bool allows_reuse(const response_head& head);

// Why a body could not be read. The texts are in failure.cc; a stream error
// is said in the stream's own words (cause_text).
struct read_error {
  enum class reason {
    too_big,       // more bytes than the limit
    closed_early,  // the peer ended the stream before Content-Length bytes
    bad_chunks,    // chunked framing that is wrong or cut off
    stream,        // the stream failed: `stream` says how
    count_
  };
  reason why = reason::stream;
  net::error stream{};

  std::string text() const;
};

// A body framed as `framing`, taken from bytes as they arrive into a big
// buffer, and stopped past `limit` bytes: more than `limit` bytes fail as too
// big. It reads no stream. The client hands it the bytes that came with the
// head (take), then reads straight into room() and says how many bytes came
// (add); the bytes are copied at most once. Chunked bytes are read into the
// buffer as they come and decoded there, the data moved down over the
// framing. The buffer is a big buffer: a large body is given back to the
// system as soon as its owner lets it go.
class body_reader {
 public:
  body_reader(const body_framing& framing, std::size_t limit);

  enum class status { reading, done, failed };
  status state() const { return state_; }
  const read_error& error() const { return error_; }

  // Takes what `bytes`, read before, holds of the body; returns how many
  // bytes it took. While the body is still being read, that is all of them.
  std::size_t take(std::string_view bytes);
  // Where the next read goes: the rest of a known length (never past the
  // limit and one byte), else at least the memory policy's body_read_bytes or what is left of the
  // limit. The buffer grows by doubling, never past the limit and one byte.
  std::span<char> room();
  // `n` bytes were read into room(); 0 means the peer ended the stream.
  void add(std::size_t n);

  // The body's bytes so far, and its length when the service said it.
  std::size_t received() const { return out_.size(); }
  std::optional<std::uint64_t> total() const;
  // The body, once done.
  base::big_array<char> take_body() { return std::move(out_); }

 private:
  // Decodes `bytes` (in the buffer past its end, or elsewhere) as chunked
  // data; returns how many bytes it took.
  std::size_t decode(std::string_view bytes);
  // Makes room for `n` more bytes, doubling but never past the limit and one.
  void make_room(std::size_t n);
  void fail(read_error::reason why);

  body_framing framing_;
  std::size_t limit_;
  std::size_t want_ = 0;  // for a length: the bytes to read, at most limit + 1
  base::big_array<char> out_;
  chunk_decoder chunks_;
  status state_ = status::reading;
  read_error error_;
};

// `bytes` as UTF-8 text, with U+FFFD for every invalid sequence: the body
// itself when it is valid.
base::big_array<char> as_body_text(base::big_array<char> bytes);

}  // namespace http
