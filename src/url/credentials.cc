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

// What a text would be in just after a stretch of it, had the stretch not
// been user-info: in the fragment after a "#", else in the query after a "?".
enum class part { none, query, fragment };

part part_after(std::string_view stretch) {
  if (stretch.find('#') != std::string_view::npos) return part::fragment;
  if (stretch.find('?') != std::string_view::npos) return part::query;
  return part::none;
}

// A text with its user-info hidden: where the text after the hiding "@"
// begins, and what part of a URL the hidden stretch would have left it in.
struct masked_text {
  std::string text;
  std::size_t rest_at = 0;
  part hidden_left = part::none;
};

// `text` with the stretch [from, at) hidden, `at` being its "@".
masked_text hide(std::string_view text, std::size_t from, std::size_t at) {
  masked_text m{.text = std::string(text.substr(0, from)),
                .rest_at = 0,
                .hidden_left = part_after(text.substr(from, at - from))};
  m.text += hidden;
  m.text += text.substr(at);
  m.rest_at = from + hidden.size() + 1;
  return m;
}

// `text` with the user-info that runs from `start` to the "@" at
// `start + last_at` of what the parser reads hidden: after its first colon
// when it has one (the password), whole when it has none (a lone user name
// or token).
masked_text hide_user_info(std::string_view text, const parser_view& v, std::size_t start,
                           std::size_t last_at) {
  const std::size_t colon = std::string_view(v.seen).substr(start, last_at).find(':');
  const std::size_t hide_from =
      colon == std::string_view::npos ? v.at[start] : v.at[start + colon] + 1;
  return hide(text, hide_from, v.at[start + last_at]);
}

// `text` parsed as `u`, when it has an authority: the user-info is found the
// way the parser finds it: after the scheme's colon, any run of slashes and
// backslashes (special schemes) or exactly "//" (others); up to the end of
// the authority; before its last "@". None for a URL without an authority
// (a file URL, or one of another scheme without "//").
std::optional<masked_text> mask_authority(std::string_view text, const url& u) {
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
  if (last_at == std::string_view::npos) return masked_text{.text = std::string(text)};
  return hide_user_info(text, v, start, last_at);
}

// A text the parser rejects: everything between the first colon (and the
// slashes after it) and the last "@" is hidden, whatever it is. None when
// there is no "@" after them.
std::optional<masked_text> mask_unparsed(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t start = colon + 1;
  while (start < text.size() &&
         (text[start] == '/' || text[start] == '\\' || is_tab_or_newline(text[start]))) {
    ++start;
  }
  const std::size_t last_at = text.rfind('@');
  if (last_at == std::string_view::npos || last_at < start) return std::nullopt;
  return hide(text, start, last_at);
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
// "mailto:user:password@host", "token@host:8080". Where the host begins cannot
// be told from such a text, and the password may hold any character, "/",
// "?" and "#" included: what stands before the last "@", after a leading
// scheme-like word, is taken for user-info.
masked_text mask_lookalike(std::string_view text) {
  const parser_view v = view_of(text);
  const std::string_view s(v.seen);
  const std::size_t start = scheme_like_end(s);
  const std::size_t last_at = s.substr(start).rfind('@');
  if (last_at == std::string_view::npos) return masked_text{.text = std::string(text)};
  return hide_user_info(text, v, start, last_at);
}

masked_text mask_user_info(std::string_view text) {
  auto parsed = parse_url(text);
  auto masked = parsed ? mask_authority(text, *parsed) : mask_unparsed(text);
  return masked ? std::move(*masked) : mask_lookalike(text);
}

// True when `s` begins with what a host and its port look like: a name or an
// address (letters, digits, "-", ".", "_", bytes from 0x80 up; or "[...]"), an
// optional ":" and digits, then the end, "/", "?", "#" or white space.
bool starts_with_host(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && s[0] == '[') {
    i = s.find(']');
    if (i == std::string_view::npos) return false;
    ++i;
  } else {
    while (i < s.size() &&
           (base::is_alpha(s[i]) || base::is_digit(s[i]) || s[i] == '-' || s[i] == '.' ||
            s[i] == '_' || static_cast<unsigned char>(s[i]) >= 0x80)) {
      ++i;
    }
    if (i == 0) return false;
  }
  if (i < s.size() && s[i] == ':') {
    ++i;
    while (i < s.size() && base::is_digit(s[i])) ++i;
  }
  return i == s.size() || s[i] == '/' || s[i] == '?' || s[i] == '#' ||
         static_cast<unsigned char>(s[i]) <= 0x20;
}

// `query` (without its "?") with each non-empty value hidden: "k=v&t" becomes
// "k=***&***", and "k=&" stays. A part without "=" may be a bare token, so it
// is hidden whole.
std::string hide_query_values(std::string_view query) {
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t amp = query.find('&', from);
    const std::string_view piece =
        query.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      if (!piece.empty()) out += hidden;
    } else {
      out += piece.substr(0, eq + 1);
      if (eq + 1 < piece.size()) out += hidden;
    }
    if (amp == std::string_view::npos) return out;
    out += '&';
    from = amp + 1;
  }
}

// `tail`, the text from where a query or a fragment may begin, with their
// values hidden; `in` is the part the text before it left off in.
std::string hide_query_and_fragment(std::string_view tail, part in) {
  // The spaces and controls that the parser trims from the end stay as they
  // are, outside the query and the fragment.
  std::size_t end = tail.size();
  while (end > 0 && static_cast<unsigned char>(tail[end - 1]) <= 0x20) --end;
  const std::string_view trimmed_end = tail.substr(end);
  tail = tail.substr(0, end);

  std::string out;
  if (in == part::none) {
    const std::size_t mark = tail.find_first_of("?#");
    if (mark == std::string_view::npos) return std::string(tail) + std::string(trimmed_end);
    out = tail.substr(0, mark);
    in = tail[mark] == '?' ? part::query : part::fragment;
    out += tail[mark];
    tail.remove_prefix(mark + 1);
  }
  if (in == part::query) {
    const std::size_t hash = tail.find('#');
    out += hide_query_values(tail.substr(0, hash));
    if (hash != std::string_view::npos) {
      out += '#';
      tail.remove_prefix(hash + 1);
      in = part::fragment;
    }
  }
  if (in == part::fragment && !tail.empty()) out += hidden;
  out += trimmed_end;
  return out;
}

// The parser reads text that is not UTF-8 decoded lossily; so do the masks,
// and the shown text is UTF-8 either way. `decoded` holds the decoded text
// when there is one.
std::string_view as_parsed(std::string_view text, std::string& decoded) {
  if (base::is_valid_utf8(text)) return text;
  decoded = base::decode_lossy(text);
  return decoded;
}

}  // namespace

std::string mask_credentials(std::string_view text) {
  std::string decoded;
  return mask_user_info(as_parsed(text, decoded)).text;
}

std::string mask_url(std::string_view text) {
  std::string decoded;
  const masked_text m = mask_user_info(as_parsed(text, decoded));
  const std::string_view rest = std::string_view(m.text).substr(m.rest_at);
  // A query or a fragment begins at the first "?" or "#" after the user-info;
  // neither the scheme nor a host can hold them. When the hidden user-info
  // held one, the "@" that ended it may as well have stood inside that query
  // or fragment: unless a host follows, what follows is read as its rest.
  const part in =
      m.hidden_left != part::none && !starts_with_host(rest) ? m.hidden_left : part::none;
  std::string out = m.text.substr(0, m.rest_at);
  out += hide_query_and_fragment(rest, in);
  return out;
}

}  // namespace url
