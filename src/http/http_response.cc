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

// One step of splitting bytes into head lines: a line (without its LF and a
// CR before it) and how many bytes it took, or "need more", or a line longer
// than max_line_bytes.
struct line_scan {
  enum class status { line, need_more, too_long };
  status what = status::need_more;
  std::string_view line;
  std::size_t consumed = 0;
};

line_scan scan_line(std::string_view bytes) {
  // At most max_line_bytes + 1 bytes are looked at: one more than a line may
  // hold is enough to know it is too long.
  const std::string_view window = bytes.substr(0, max_line_bytes + 1);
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

}  // namespace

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

head_parser::step head_parser::feed(std::string_view bytes) {
  using status = step::status;
  std::size_t used = 0;
  for (;;) {
    const line_scan scan = scan_line(bytes.substr(used));
    if (scan.what == line_scan::status::need_more) return {.what = status::need_more, .used = used};
    if (scan.what == line_scan::status::too_long) {
      return {.what = status::error,
              .used = used,
              .error = head_error{head_line_too_long_failure(max_line_bytes)}};
    }
    used += scan.consumed;
    if (!has_status_) {
      auto parsed = parse_status_line(scan.line);
      if (!parsed) {
        return {.what = status::error,
                .used = used,
                .error = head_error{
                    failure{.kind = failure_kind::bad_status, .message = parsed.error().text()}}};
      }
      head_ = response_head{.status = std::move(*parsed), .headers = {}};
      has_status_ = true;
      continue;
    }
    if (scan.line.empty()) {
      has_status_ = false;
      // An interim response (100 Continue, 102 Processing, 103 Early Hints,
      // ...) only says the final one is coming. It has no body, and nothing
      // in it is kept: a peer that sends them without end costs one head at a
      // time, and the deadline of the client's reads ends the send.
      if (is_interim_status(head_.status.code)) continue;
      return {.what = status::complete, .used = used, .head = std::move(head_)};
    }
    if (auto field = parse_header_line(scan.line)) {
      head_.headers.push_back(std::move(*field));
      if (head_.headers.size() > max_header_count) {
        return {.what = status::error,
                .used = used,
                .error = head_error{too_many_headers_failure(max_header_count)}};
      }
    }
  }
}

head_error head_parser::end_of_input(std::string_view rest) const {
  if (rest.empty()) return head_error{head_eof_failure(), true};
  return head_error{head_unterminated_failure(rest)};
}

head_error head_parser::read_failure(const net::error& e) const {
  const int code = e.code;
  const bool closed = e.failed == net::error::what::os &&
                      (code == ECONNRESET || code == ECONNABORTED || code == EPIPE);
  return head_error{
      head_stream_failure(has_status_ ? head_part::header : head_part::status_line, e), closed};
}

}  // namespace http
