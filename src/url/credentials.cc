#include "url/credentials.h"

#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/url.h"

namespace url {
namespace {

constexpr std::string_view hidden = "***";

bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// A text as the URL parser reads it: leading and trailing C0 controls and
// spaces trimmed, tabs and newlines skipped; and where each byte it reads
// stands in the text.
struct parser_view {
  std::string seen;
  std::vector<std::size_t> at;
};

parser_view view_of(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  parser_view v;
  for (std::size_t i = begin; i < end; ++i) {
    if (is_tab_or_newline(text[i])) continue;
    v.at.push_back(i);
    v.seen += text[i];
  }
  return v;
}

// `text` with the user-info that runs from `start` to the "@" at
// `start + last_at` of what the parser reads hidden: after its first colon
// when it has one (the password), whole when it has none (a lone user name
// or token).
std::string hide_user_info(std::string_view text, const parser_view& v, std::size_t start,
                           std::size_t last_at) {
  const std::size_t colon = std::string_view(v.seen).substr(start, last_at).find(':');
  const std::size_t hide_from =
      colon == std::string_view::npos ? v.at[start] : v.at[start + colon] + 1;
  std::string out(text.substr(0, hide_from));
  out += hidden;
  out += text.substr(v.at[start + last_at]);
  return out;
}

// `text` parsed as `u`, when it has an authority: the user-info is found the
// way the parser finds it: after the scheme's colon, any run of slashes and
// backslashes (special schemes) or exactly "//" (others); up to the end of
// the authority; before its last "@". None for a URL without an authority
// (a file URL, or one of another scheme without "//").
std::optional<std::string> mask_authority(std::string_view text, const url& u) {
  if (u.scheme == "file") return std::nullopt;
  const parser_view v = view_of(text);
  const std::string_view s(v.seen);
  // A URL parsed without a base starts with its scheme and a colon.
  std::size_t start = s.find(':') + 1;
  if (u.is_special()) {
    while (start < s.size() && (s[start] == '/' || s[start] == '\\')) ++start;
  } else if (s.substr(start, 2) == "//") {
    start += 2;
  } else {
    return std::nullopt;
  }
  const std::size_t stop = s.find_first_of(u.is_special() ? "/?#\\" : "/?#", start);
  const std::size_t last_at = s.substr(start, stop - start).rfind('@');
  if (last_at == std::string_view::npos) return std::string(text);
  return hide_user_info(text, v, start, last_at);
}

// A text the parser rejects: everything between the first colon (and the
// slashes after it) and the last "@" is hidden, whatever it is. None when
// there is no "@" after them.
std::optional<std::string> mask_unparsed(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t start = colon + 1;
  while (start < text.size() &&
         (text[start] == '/' || text[start] == '\\' || is_tab_or_newline(text[start]))) {
    ++start;
  }
  const std::size_t last_at = text.rfind('@');
  if (last_at == std::string_view::npos || last_at < start) return std::nullopt;
  std::string out(text.substr(0, start));
  out += hidden;
  out += text.substr(last_at);
  return out;
}

// The end of a leading scheme-like word and its colon ("user:", "mailto:",
// "svc+v1.2:"), or 0 when the text does not begin with one.
std::size_t scheme_like_end(std::string_view s) {
  if (s.empty() || !base::is_alpha(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && (base::is_alpha(s[i]) || base::is_digit(s[i]) || s[i] == '+' ||
                          s[i] == '-' || s[i] == '.')) {
    ++i;
  }
  return i < s.size() && s[i] == ':' ? i + 1 : 0;
}

// A text with no authority to look in that still reads as if it had
// credentials: "user:password@host:8080" (the scheme "user" to the parser),
// "mailto:user:password@host", "token@host:8080". What stands before the last
// "@" ahead of the first "/", "?" or "#", after a leading scheme-like word,
// is taken for user-info.
std::string mask_lookalike(std::string_view text) {
  const parser_view v = view_of(text);
  const std::string_view s(v.seen);
  const std::size_t start = scheme_like_end(s);
  const std::size_t stop = s.find_first_of("/?#", start);
  const std::size_t last_at = s.substr(start, stop - start).rfind('@');
  if (last_at == std::string_view::npos) return std::string(text);
  return hide_user_info(text, v, start, last_at);
}

}  // namespace

std::string mask_credentials(std::string_view text) {
  // The parser reads text that is not UTF-8 decoded lossily; so does the mask,
  // and the shown text is UTF-8 either way.
  std::string decoded;
  if (!base::is_valid_utf8(text)) {
    decoded = base::decode_lossy(text);
    text = decoded;
  }
  auto parsed = parse_url(text);
  auto masked = parsed ? mask_authority(text, *parsed) : mask_unparsed(text);
  return masked ? std::move(*masked) : mask_lookalike(text);
}

}  // namespace url
