#include "url/credentials.h"

#include <vector>

#include "base/utf8.h"
#include "url/url.h"

namespace url {
namespace {

constexpr std::string_view hidden = "***";

bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// `text` parsed as `u`. The user-info is found the way the parser finds it:
// on the text with leading and trailing C0 controls and spaces trimmed and
// tabs and newlines skipped; after the scheme's colon, any run of slashes and
// backslashes (special schemes) or exactly "//" (others); up to the end of the
// authority; before its last "@". The password begins after the first ":"
// of the user-info.
std::string mask_parsed(std::string_view text, const url& u) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  // Where each byte the parser reads stands in `text`.
  std::vector<std::size_t> at;
  std::string seen;
  for (std::size_t i = begin; i < end; ++i) {
    if (is_tab_or_newline(text[i])) continue;
    at.push_back(i);
    seen += text[i];
  }
  const std::string_view s(seen);
  // A URL parsed without a base starts with its scheme and a colon.
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || u.scheme == "file") return std::string(text);
  std::size_t start = colon + 1;
  if (u.is_special()) {
    while (start < s.size() && (s[start] == '/' || s[start] == '\\')) ++start;
  } else if (s.substr(start, 2) == "//") {
    start += 2;
  } else {
    return std::string(text);
  }
  const std::size_t stop = s.find_first_of(u.is_special() ? "/?#\\" : "/?#", start);
  const std::string_view authority = s.substr(start, stop - start);
  const std::size_t last_at = authority.rfind('@');
  if (last_at == std::string_view::npos) return std::string(text);
  const std::size_t pass_colon = authority.substr(0, last_at).find(':');

  // A password is hidden after the user name's colon; a lone user name is
  // hidden whole.
  const std::size_t hide_from =
      pass_colon == std::string_view::npos ? at[start] : at[start + pass_colon] + 1;
  std::string out(text.substr(0, hide_from));
  out += hidden;
  out += text.substr(at[start + last_at]);
  return out;
}

// A text the parser rejects: everything between the first colon (and the
// slashes after it) and the last "@" is hidden, whatever it is.
std::string mask_unparsed(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::size_t start = colon + 1;
  while (start < text.size() &&
         (text[start] == '/' || text[start] == '\\' || is_tab_or_newline(text[start]))) {
    ++start;
  }
  const std::size_t last_at = text.rfind('@');
  if (last_at == std::string_view::npos || last_at < start) return std::string(text);
  std::string out(text.substr(0, start));
  out += hidden;
  out += text.substr(last_at);
  return out;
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
  return parsed ? mask_parsed(text, *parsed) : mask_unparsed(text);
}

}  // namespace url
