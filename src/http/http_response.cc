#include "http/http_response.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "base/utf8.h"
#include "http/token.h"

namespace http {
namespace {

using status_reason = status_error::reason;

base::unexpected<status_error> bad(status_reason why) {
  return base::unexpected(status_error{.why = why});
}

// Reads one line of the head. A connection error is wrapped with the part of
// the head being read ("the status line" or "a header").
base::result<std::string, head_error> read_line(net::buffered_stream& in, head_part part) {
  for (;;) {
    const line_scan scan = scan_line(in.buffered());
    if (scan.what == line_scan::status::line) {
      std::string line(scan.line);
      in.consume(scan.consumed);
      return line;
    }
    if (scan.what == line_scan::status::too_long) {
      return base::unexpected(head_error{head_line_too_long_failure(max_line_bytes)});
    }
    auto n = in.fill();
    if (!n) {
      const int code = n.error().code;
      const bool closed = n.error().failed == net::error::what::os &&
                          (code == ECONNRESET || code == ECONNABORTED || code == EPIPE);
      return base::unexpected(head_error{head_stream_failure(part, n.error()), closed});
    }
    if (*n == 0) {
      const std::string_view partial = in.buffered();
      if (partial.empty()) return base::unexpected(head_error{head_eof_failure(), true});
      return base::unexpected(head_error{head_unterminated_failure(partial)});
    }
  }
}

// One head: the status line and the header lines up to the empty line.
base::result<response_head, head_error> read_one_head(net::buffered_stream& in) {
  auto first = read_line(in, head_part::status_line);
  if (!first) return base::unexpected(std::move(first.error()));
  auto status = parse_status_line(*first);
  if (!status) {
    return base::unexpected(
        head_error{failure{.kind = failure_kind::bad_status, .message = status.error().text()}});
  }
  response_head head{.status = std::move(*status), .headers = {}};
  for (;;) {
    auto line = read_line(in, head_part::header);
    if (!line) return base::unexpected(std::move(line.error()));
    if (line->empty()) break;
    if (auto field = parse_header_line(*line)) {
      head.headers.push_back(std::move(*field));
      if (head.headers.size() > max_header_count) {
        return base::unexpected(head_error{too_many_headers_failure(max_header_count)});
      }
    }
  }
  return head;
}

}  // namespace

line_scan scan_line(std::string_view buffered) {
  // At most max_line_bytes + 1 bytes are looked at: one more than a line may
  // hold is enough to know it is too long.
  const std::string_view window = buffered.substr(0, max_line_bytes + 1);
  const auto lf = window.find('\n');
  if (lf == std::string_view::npos) {
    return {
        window.size() > max_line_bytes ? line_scan::status::too_long : line_scan::status::need_more,
        {},
        0};
  }
  if (lf + 1 > max_line_bytes) return {line_scan::status::too_long, {}, 0};
  std::string_view line = window.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line_scan::status::line, line, lf + 1};
}

base::result<status_line, status_error> parse_status_line(std::string_view raw) {
  // Decoded lossily first; any byte outside ASCII then fails the ASCII test.
  const std::string line = base::decode_lossy(raw);
  if (std::any_of(line.begin(), line.end(),
                  [](char c) { return static_cast<unsigned char>(c) > 0x7f; })) {
    return bad(status_reason::not_ascii);
  }
  const std::string_view view(line);
  const auto first = view.find(' ');
  if (first == std::string_view::npos) return bad(status_reason::wrong_token_count);
  const std::string_view version = view.substr(0, first);
  std::string_view rest = view.substr(first + 1);
  const auto second = rest.find(' ');
  const std::string_view code = rest.substr(0, second);
  const std::string_view text = second == std::string_view::npos ? "" : rest.substr(second + 1);

  if (!version.starts_with("HTTP/")) return bad(status_reason::version_prefix);
  if (version.size() != 8) return bad(status_reason::version_length);
  if (!base::is_digit(version[5]) || !base::is_digit(version[7]))
    return bad(status_reason::version_format);
  if (code.size() != 3) return bad(status_reason::code_length);
  if (!std::all_of(code.begin(), code.end(), [](char c) { return base::is_digit(c); })) {
    return base::unexpected(
        status_error{.why = status_reason::code_not_digits, .code = std::string(code)});
  }
  return status_line{
      .version = std::string(version),
      .code = std::uint16_t((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0')),
      .text = std::string(text)};
}

std::optional<header_field> parse_header_line(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(0, colon);
  if (name.empty() || !is_token(name)) return std::nullopt;
  return header_field{.name = std::string(name),
                      .value = std::string(base::trim(line.substr(colon + 1)))};
}

const std::string* response_head::find(std::string_view name) const {
  for (const header_field& h : headers) {
    if (base::iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

bool is_interim_status(std::uint16_t code) { return code >= 100 && code <= 199 && code != 101; }

base::result<response_head, head_error> read_response_head(net::buffered_stream& in) {
  for (;;) {
    auto head = read_one_head(in);
    if (!head || !is_interim_status(head->status.code)) return head;
    // An interim response (100 Continue, 102 Processing, 103 Early Hints, ...)
    // only says the final one is coming. It has no body, and nothing in it is
    // kept: a peer that sends them without end holds one head at a time, and
    // the deadline checked before every refill ends the send.
  }
}

}  // namespace http
