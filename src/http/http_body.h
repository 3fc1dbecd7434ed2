#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/big_buffer.h"
#include "base/result.h"
#include "http/http_response.h"
#include "net/buffered_stream.h"
#include "net/wait_ready.h"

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

// Reads a body framed as `framing` from `in`, stopping after `limit` + 1
// bytes. More than `limit` bytes fail as too big.
// The bytes are in a big buffer: a large body is given back to the system as
// soon as its owner lets it go. `watch`, when there is one, hears of the
// bytes as they arrive (on_body_bytes, with Content-Length as the total).
base::result<base::big_array<char>, read_error> read_body_bytes(net::buffered_stream& in,
                                                                const body_framing& framing,
                                                                std::size_t limit,
                                                                net::side_watch* watch = nullptr);

// read_body_bytes with the 10 MiB limit, decoded as UTF-8 with U+FFFD for
// every invalid sequence.
base::result<base::big_array<char>, read_error> read_body_buffer(net::buffered_stream& in,
                                                                 const body_framing& framing,
                                                                 net::side_watch* watch = nullptr);

// The same as a string, for a short text.
base::result<std::string, read_error> read_body_text(net::buffered_stream& in,
                                                     const body_framing& framing);

}  // namespace http
