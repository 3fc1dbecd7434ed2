#include "http/http_body.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/utf8.h"

namespace http {
namespace {

using read_reason = read_error::reason;

base::unexpected<read_error> fail(read_reason why) { return base::unexpected(read_error{why}); }

base::unexpected<read_error> fail(net::error e) {
  return base::unexpected(read_error{read_reason::stream, std::move(e)});
}

// A plain decimal number: digits only, no sign, no overflow.
bool parse_decimal(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!base::is_digit(c)) return false;
    const std::uint64_t d = std::uint64_t(c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Who hears of a body's bytes as they arrive, and the length the service
// gave it.
struct body_progress {
  net::side_watch* watch = nullptr;
  std::optional<std::uint64_t> total;

  void report(std::size_t received) const {
    if (watch != nullptr) watch->on_body_bytes(received, total);
  }
};

// Takes up to `want` bytes from the buffer, refilling it once when empty.
// 0 means the peer ended the stream. `out` grows by doubling, but never past
// `most` bytes (out.size() + want <= most): a body of unknown length reserves
// no more than the limit lets it hold.
base::result<std::size_t, net::error> take(net::buffered_stream& in, base::big_array<char>& out,
                                           std::size_t want, std::size_t most,
                                           const body_progress& progress) {
  if (in.buffered().empty()) {
    auto n = in.fill();
    if (!n) return base::unexpected(std::move(n.error()));
    if (*n == 0) return std::size_t{0};
  }
  const std::string_view b = in.buffered();
  const std::size_t n = std::min(want, b.size());
  if (out.capacity() - out.size() < n) {
    out.reserve(std::min(std::max(out.capacity() * 2, out.size() + n), most));
  }
  out.append(b.data(), n);
  in.consume(n);
  progress.report(out.size());
  return n;
}

// A CR LF terminated line of the chunk framing, without its end. Lines are
// short; one longer than 4 KiB, one ending in a bare LF and one cut off by
// the end of the stream are bad chunks.
base::result<std::string, read_error> chunk_line(net::buffered_stream& in) {
  constexpr std::size_t max_chunk_line = 4096;
  for (;;) {
    const std::string_view b = in.buffered();
    const auto lf = b.find('\n');
    if (lf != std::string_view::npos) {
      if (lf == 0 || b[lf - 1] != '\r') return fail(read_reason::bad_chunks);
      std::string line(b.substr(0, lf - 1));
      in.consume(lf + 1);
      return line;
    }
    if (b.size() > max_chunk_line) return fail(read_reason::bad_chunks);
    auto n = in.fill();
    if (!n) return fail(n.error());
    if (*n == 0) return fail(read_reason::bad_chunks);
  }
}

// The size of a chunk from its size line: hex digits, then optionally
// white space and extensions after ";".
bool parse_chunk_size(std::string_view line, std::uint64_t& size) {
  std::size_t i = 0;
  std::uint64_t v = 0;
  while (i < line.size() && base::hex_value(line[i]) >= 0) {
    if (v > (UINT64_MAX >> 4)) return false;
    v = (v << 4) | std::uint64_t(base::hex_value(line[i]));
    ++i;
  }
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] != ';') return false;
  size = v;
  return true;
}

base::result<base::big_array<char>, read_error> read_chunked(net::buffered_stream& in,
                                                             std::size_t limit,
                                                             const body_progress& progress) {
  base::big_array<char> out;
  for (;;) {
    auto line = chunk_line(in);
    if (!line) return base::unexpected(std::move(line.error()));
    std::uint64_t size = 0;
    if (!parse_chunk_size(*line, size)) return fail(read_reason::bad_chunks);
    if (size == 0) break;
    while (size > 0) {
      const std::size_t room = limit + 1 - out.size();
      auto n = take(in, out, std::size_t(std::min<std::uint64_t>(size, room)), limit + 1, progress);
      if (!n) return fail(n.error());
      if (*n == 0) return fail(read_reason::bad_chunks);
      size -= *n;
      if (out.size() > limit) return fail(read_reason::too_big);
    }
    auto end = chunk_line(in);
    if (!end) return base::unexpected(std::move(end.error()));
    if (!end->empty()) return fail(read_reason::bad_chunks);
  }
  // Trailer fields, if any, up to the empty line.
  for (;;) {
    auto trailer = chunk_line(in);
    if (!trailer) return base::unexpected(std::move(trailer.error()));
    if (trailer->empty()) break;
  }
  return out;
}

}  // namespace

body_framing choose_framing(std::string_view method, const response_head& head) {
  const std::uint16_t code = head.status.code;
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
  if (base::iequals(head.status.version, "HTTP/1.0")) {
    return connection != nullptr && base::iequals(*connection, "keep-alive");
  }
  return connection == nullptr || !base::iequals(*connection, "close");
}

base::result<base::big_array<char>, read_error> read_body_bytes(net::buffered_stream& in,
                                                                const body_framing& framing,
                                                                std::size_t limit,
                                                                net::side_watch* watch) {
  base::big_array<char> out;
  body_progress progress{.watch = watch, .total = std::nullopt};
  switch (framing.how) {
    case body_framing::kind::none:
      return out;
    case body_framing::kind::chunked:
      return read_chunked(in, limit, progress);
    case body_framing::kind::length: {
      // Never more than limit + 1 bytes, whatever the header promises.
      const std::uint64_t want = std::min<std::uint64_t>(framing.length, limit + 1);
      // Room for the whole body at once rather than a buffer that doubles.
      // The room is only reserved, not written, and never more than the
      // limit allows.
      out.reserve(std::size_t(want));
      progress.total = framing.length;
      while (out.size() < want) {
        auto n = take(in, out, std::size_t(want - out.size()), std::size_t(want), progress);
        if (!n) return fail(n.error());
        if (*n == 0) return fail(read_reason::closed_early);
      }
      if (out.size() > limit) return fail(read_reason::too_big);
      return out;
    }
    case body_framing::kind::until_close:
      for (;;) {
        auto n = take(in, out, limit + 1 - out.size(), limit + 1, progress);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (out.size() > limit) return fail(read_reason::too_big);
      }
      return out;
  }
  return out;
}

base::result<base::big_array<char>, read_error> read_body_buffer(net::buffered_stream& in,
                                                                 const body_framing& framing,
                                                                 net::side_watch* watch) {
  auto bytes = read_body_bytes(in, framing, max_body_bytes, watch);
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  if (base::is_valid_utf8(base::as_text(*bytes))) return std::move(*bytes);
  return base::decode_lossy_buffer(base::as_text(*bytes));
}

base::result<std::string, read_error> read_body_text(net::buffered_stream& in,
                                                     const body_framing& framing) {
  auto text = read_body_buffer(in, framing);
  if (!text) return base::unexpected(std::move(text.error()));
  return std::string(base::as_text(*text));
}

}  // namespace http
