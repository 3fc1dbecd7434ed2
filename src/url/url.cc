#include "url/url.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/percent_encode.h"
#include "url/url_host.h"
#include "url/url_record.h"

namespace url {
namespace {

using base::unexpected;
using detail::find_special;
using detail::from_record;
using detail::record;
using detail::special_scheme;
using detail::to_record;

constexpr int eof = -1;

// "." or "%2e", in any case.
bool is_single_dot(std::string_view s) { return s == "." || base::iequals(s, "%2e"); }

// "..", ".%2e", "%2e." or "%2e%2e", in any case.
bool is_double_dot(std::string_view s) {
  return s == ".." || base::iequals(s, ".%2e") || base::iequals(s, "%2e.") ||
         base::iequals(s, "%2e%2e");
}

// A Windows drive letter: an ASCII letter then ":" or "|"; normalised: ":".
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && base::is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return is_drive_letter(s) && s[1] == ':'; }

// "Starts with a Windows drive letter": a drive letter followed by the end
// or by one of / \ ? #.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Leading and trailing C0 controls and spaces are trimmed; tabs and
// newlines anywhere are removed.
std::string clean_input(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The states of the basic URL parser, less the state-override ones.
enum class state {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// What the states share while one input is parsed: the Standard's url,
// base, pointer, buffer and flags. The input is walked byte by byte, which
// is the same as walking code points because every byte of a non-ASCII code
// point is percent-encoded alike.
struct parser {
  std::string_view input;
  const record* base = nullptr;  // null: parsed on its own
  record url;
  const special_scheme* special = nullptr;  // url.scheme's entry; null when not special
  state current = state::scheme_start;
  std::string buffer;
  std::ptrdiff_t pointer = 0;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // The byte at `i`, or eof past either end.
  int at(std::ptrdiff_t i) const {
    if (i < 0 || std::size_t(i) >= input.size()) return eof;
    return static_cast<unsigned char>(input[std::size_t(i)]);
  }
  // The input after the current byte.
  std::string_view remaining() const {
    const std::size_t next = std::size_t(pointer + 1);
    return next < input.size() ? input.substr(next) : std::string_view();
  }
  // The input from the current byte on.
  std::string_view from_here() const {
    return std::size_t(pointer) < input.size() ? input.substr(std::size_t(pointer))
                                               : std::string_view();
  }
  bool is_special() const { return special != nullptr; }
  bool has_base() const { return base != nullptr; }
  bool has_file_base() const { return base != nullptr && base->scheme == "file"; }

  void set_scheme(std::string scheme) {
    url.scheme = std::move(scheme);
    special = find_special(url.scheme);
  }
};

using step_result = base::result<void, url_error>;

// Shorten a URL's path: drop the last segment, except a file URL's lone
// normalised drive letter.
void shorten_path(record& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// The host parser on `text`, its result made the URL's host.
step_result set_host(parser& p, std::string_view text) {
  auto parsed = parse_host(text, !p.is_special());
  if (!parsed) return unexpected(parsed.error());
  p.url.host = std::move(parsed->text);
  p.url.host_type = parsed->kind;
  return {};
}

void set_empty_host(record& url) {
  url.host = "";
  url.host_type = host_kind::empty;
}

void copy_base_authority(parser& p) {
  p.url.username = p.base->username;
  p.url.password = p.base->password;
  p.url.host = p.base->host;
  p.url.host_type = p.base->host_type;
  p.url.port = p.base->port;
}

// Where an authority, a host or a port ends: at the end, "/", "?" or "#",
// and at "\" as well in a special URL.
bool ends_authority(const parser& p, int c) {
  return c == eof || c == '/' || c == '?' || c == '#' || (p.is_special() && c == '\\');
}

// 4.4 scheme start state: an ASCII alpha begins a scheme; anything else means there is none.
step_result scheme_start_state(parser& p, int c) {
  if (base::is_alpha(c)) {
    p.buffer += base::to_lower(c);
    p.current = state::scheme;
  } else {
    p.current = state::no_scheme;
    --p.pointer;
  }
  return {};
}

// 4.4 scheme state: alphanumerics, "+", "-" and "." up to ":"; else start over without a scheme.
step_result scheme_state(parser& p, int c) {
  if (base::is_alpha(c) || base::is_digit(c) || c == '+' || c == '-' || c == '.') {
    p.buffer += base::to_lower(c);
  } else if (c == ':') {
    p.set_scheme(std::move(p.buffer));
    p.buffer.clear();
    if (p.url.scheme == "file") {
      p.current = state::file;
    } else if (p.is_special() && p.has_base() && p.base->scheme == p.url.scheme) {
      p.current = state::special_relative_or_authority;
    } else if (p.is_special()) {
      p.current = state::special_authority_slashes;
    } else if (p.remaining().starts_with('/')) {
      p.current = state::path_or_authority;
      ++p.pointer;
    } else {
      p.url.has_opaque_path = true;
      p.current = state::opaque_path;
    }
  } else {
    p.buffer.clear();
    p.current = state::no_scheme;
    p.pointer = -1;
  }
  return {};
}

// 4.4 no scheme state: only a base can lend a scheme; an opaque-path base lends only a fragment.
step_result no_scheme_state(parser& p, int c) {
  if (!p.has_base()) return unexpected(url_error::relative_url_without_base);
  if (p.base->has_opaque_path && c != '#') {
    return unexpected(url_error::relative_url_with_cannot_be_a_base_base);
  }
  if (p.base->has_opaque_path) {
    p.set_scheme(p.base->scheme);
    p.url.has_opaque_path = true;
    p.url.opaque_path = p.base->opaque_path;
    p.url.query = p.base->query;
    p.url.fragment = "";
    p.current = state::fragment;
  } else if (p.base->scheme != "file") {
    p.current = state::relative;
    --p.pointer;
  } else {
    p.current = state::file;
    --p.pointer;
  }
  return {};
}

// 4.4 special relative or authority state: "//" starts an authority; else relative to the base.
step_result special_relative_or_authority_state(parser& p, int c) {
  if (c == '/' && p.remaining().starts_with('/')) {
    p.current = state::special_authority_ignore_slashes;
    ++p.pointer;
  } else {
    p.current = state::relative;
    --p.pointer;
  }
  return {};
}

// 4.4 path or authority state: a second "/" starts an authority; else this is the path.
step_result path_or_authority_state(parser& p, int c) {
  if (c == '/') {
    p.current = state::authority;
  } else {
    p.current = state::path;
    --p.pointer;
  }
  return {};
}

// 4.4 relative state: the base's scheme; what follows decides how much of the base is kept.
step_result relative_state(parser& p, int c) {
  p.set_scheme(p.base->scheme);
  if (c == '/' || (p.is_special() && c == '\\')) {
    p.current = state::relative_slash;
    return {};
  }
  copy_base_authority(p);
  p.url.path = p.base->path;
  p.url.query = p.base->query;
  if (c == '?') {
    p.url.query = "";
    p.current = state::query;
  } else if (c == '#') {
    p.url.fragment = "";
    p.current = state::fragment;
  } else if (c != eof) {
    p.url.query.reset();
    shorten_path(p.url);
    p.current = state::path;
    --p.pointer;
  }
  return {};
}

// 4.4 relative slash state: a second slash starts a new authority; else the base's is kept.
step_result relative_slash_state(parser& p, int c) {
  if (p.is_special() && (c == '/' || c == '\\')) {
    p.current = state::special_authority_ignore_slashes;
  } else if (c == '/') {
    p.current = state::authority;
  } else {
    copy_base_authority(p);
    p.current = state::path;
    --p.pointer;
  }
  return {};
}

// 4.4 special authority slashes state: "//" is expected, but the authority starts without it.
step_result special_authority_slashes_state(parser& p, int c) {
  p.current = state::special_authority_ignore_slashes;
  if (c == '/' && p.remaining().starts_with('/')) {
    ++p.pointer;
  } else {
    --p.pointer;
  }
  return {};
}

// 4.4 special authority ignore slashes state: skip any "/" and "\" before the authority.
step_result special_authority_ignore_slashes_state(parser& p, int c) {
  if (c != '/' && c != '\\') {
    p.current = state::authority;
    --p.pointer;
  }
  return {};
}

// 4.4 authority state: up to the last "@" is user-info, its first ":" starting the password.
step_result authority_state(parser& p, int c) {
  if (c == '@') {
    // An earlier "@" belonged to the user-info after all.
    if (p.at_sign_seen) p.buffer.insert(0, "%40");
    p.at_sign_seen = true;
    for (char b : p.buffer) {
      if (b == ':' && !p.password_token_seen) {
        p.password_token_seen = true;
        continue;
      }
      percent_encode_append(p.password_token_seen ? p.url.password : p.url.username,
                            std::string_view(&b, 1), encode_set::userinfo);
    }
    p.buffer.clear();
  } else if (ends_authority(p, c)) {
    if (p.at_sign_seen && p.buffer.empty()) return unexpected(url_error::empty_host);
    // The host is read again from the start of what followed the last "@".
    p.pointer -= std::ptrdiff_t(p.buffer.size()) + 1;
    p.buffer.clear();
    p.current = state::host;
  } else {
    p.buffer += static_cast<char>(c);
  }
  return {};
}

// 4.4 host state and hostname state: up to ":" outside brackets, or the end of the authority.
step_result host_state(parser& p, int c) {
  if (c == ':' && !p.inside_brackets) {
    if (p.buffer.empty()) return unexpected(url_error::empty_host);
    if (auto set = set_host(p, p.buffer); !set) return set;
    p.buffer.clear();
    p.current = state::port;
  } else if (ends_authority(p, c)) {
    --p.pointer;
    // A special URL needs a host; another may have an empty one ("foo://").
    if (p.is_special() && p.buffer.empty()) return unexpected(url_error::empty_host);
    if (auto set = set_host(p, p.buffer); !set) return set;
    p.buffer.clear();
    p.current = state::path_start;
  } else {
    if (c == '[') p.inside_brackets = true;
    if (c == ']') p.inside_brackets = false;
    p.buffer += static_cast<char>(c);
  }
  return {};
}

// 4.4 port state: ASCII digits up to the end of the authority, at most 65535; default dropped.
step_result port_state(parser& p, int c) {
  if (base::is_digit(c)) {
    p.buffer += static_cast<char>(c);
    return {};
  }
  if (!ends_authority(p, c)) return unexpected(url_error::invalid_port);
  // An empty buffer means "no port".
  if (!p.buffer.empty()) {
    std::uint32_t port = 0;
    for (char d : p.buffer) {
      port = port * 10 + std::uint32_t(d - '0');
      if (port > 65535) return unexpected(url_error::invalid_port);
    }
    if (p.is_special() && p.special->default_port == port) {
      p.url.port.reset();
    } else {
      p.url.port = static_cast<std::uint16_t>(port);
    }
    p.buffer.clear();
  }
  p.current = state::path_start;
  --p.pointer;
  return {};
}

// 4.4 file state: a file URL always has a host, empty by default; a file base lends the rest.
step_result file_state(parser& p, int c) {
  p.set_scheme("file");
  set_empty_host(p.url);
  if (c == '/' || c == '\\') {
    p.current = state::file_slash;
    return {};
  }
  if (!p.has_file_base()) {
    p.current = state::path;
    --p.pointer;
    return {};
  }
  p.url.host = p.base->host;
  p.url.host_type = p.base->host_type;
  p.url.path = p.base->path;
  p.url.query = p.base->query;
  if (c == '?') {
    p.url.query = "";
    p.current = state::query;
  } else if (c == '#') {
    p.url.fragment = "";
    p.current = state::fragment;
  } else if (c != eof) {
    p.url.query.reset();
    if (!starts_with_drive_letter(p.from_here())) {
      shorten_path(p.url);
    } else {
      p.url.path.clear();
    }
    p.current = state::path;
    --p.pointer;
  }
  return {};
}

// 4.4 file slash state: a second slash starts the host; else the base's host and drive carry over.
step_result file_slash_state(parser& p, int c) {
  if (c == '/' || c == '\\') {
    p.current = state::file_host;
    return {};
  }
  if (p.has_file_base()) {
    p.url.host = p.base->host;
    p.url.host_type = p.base->host_type;
    if (!starts_with_drive_letter(p.from_here()) && !p.base->path.empty() &&
        is_normalized_drive_letter(p.base->path[0])) {
      p.url.path.push_back(p.base->path[0]);
    }
  }
  p.current = state::path;
  --p.pointer;
  return {};
}

// 4.4 file host state: a drive letter here is the path's first segment; "localhost" is empty.
step_result file_host_state(parser& p, int c) {
  if (c != eof && c != '/' && c != '\\' && c != '?' && c != '#') {
    p.buffer += static_cast<char>(c);
    return {};
  }
  --p.pointer;
  if (is_drive_letter(p.buffer)) {
    p.current = state::path;  // the buffer stays: it becomes the first segment ("file://C:/")
  } else if (p.buffer.empty()) {
    set_empty_host(p.url);
    p.current = state::path_start;
  } else {
    if (auto set = set_host(p, p.buffer); !set) return set;
    if (p.url.host == "localhost") set_empty_host(p.url);
    p.buffer.clear();
    p.current = state::path_start;
  }
  return {};
}

// 4.4 path start state: a special URL always has a path; another has one unless "?", "#" or EOF.
step_result path_start_state(parser& p, int c) {
  if (p.is_special()) {
    // A leading "/" or "\" is the path's first delimiter.
    p.current = state::path;
    if (c != '/' && c != '\\') --p.pointer;
  } else if (c == '?') {
    p.url.query = "";
    p.current = state::query;
  } else if (c == '#') {
    p.url.fragment = "";
    p.current = state::fragment;
  } else if (c != eof) {
    p.current = state::path;
    if (c != '/') --p.pointer;
  }
  return {};
}

// 4.4 path state: segments end at "/" ("\" too if special), "?", "#" or EOF; "." and ".." resolve.
step_result path_state(parser& p, int c) {
  const bool slash = c == '/' || (p.is_special() && c == '\\');
  if (c != eof && !slash && c != '?' && c != '#') {
    const char b = static_cast<char>(c);
    percent_encode_append(p.buffer, std::string_view(&b, 1), encode_set::path);
    return {};
  }
  if (is_double_dot(p.buffer)) {
    shorten_path(p.url);
    if (!slash) p.url.path.emplace_back();
  } else if (is_single_dot(p.buffer)) {
    if (!slash) p.url.path.emplace_back();
  } else {
    // A file URL's drive letter is normalised to "C:".
    if (p.url.scheme == "file" && p.url.path.empty() && is_drive_letter(p.buffer)) {
      p.buffer[1] = ':';
    }
    p.url.path.push_back(std::move(p.buffer));
  }
  p.buffer.clear();
  if (c == '?') {
    p.url.query = "";
    p.current = state::query;
  } else if (c == '#') {
    p.url.fragment = "";
    p.current = state::fragment;
  }
  return {};
}

// 4.4 opaque path state: kept as written, but C0 controls and non-ASCII are percent-encoded.
step_result opaque_path_state(parser& p, int c) {
  if (c == '?') {
    p.url.query = "";
    p.current = state::query;
  } else if (c == '#') {
    p.url.fragment = "";
    p.current = state::fragment;
  } else if (c == ' ') {
    // A space right before "?" or "#" is encoded so that it cannot be
    // trimmed away when the URL is parsed again.
    const std::string_view rest = p.remaining();
    if (rest.starts_with('?') || rest.starts_with('#')) {
      p.url.opaque_path += "%20";
    } else {
      p.url.opaque_path += ' ';
    }
  } else if (c != eof) {
    const char b = static_cast<char>(c);
    percent_encode_append(p.url.opaque_path, std::string_view(&b, 1), encode_set::c0_control);
  }
  return {};
}

// 4.4 query state: gathered up to "#" or EOF, then encoded ("'" too in a special URL).
step_result query_state(parser& p, int c) {
  if (c != '#' && c != eof) {
    p.buffer += static_cast<char>(c);
    return {};
  }
  percent_encode_append(*p.url.query, p.buffer,
                        p.is_special() ? encode_set::special_query : encode_set::query);
  p.buffer.clear();
  if (c == '#') {
    p.url.fragment = "";
    p.current = state::fragment;
  }
  return {};
}

// 4.4 fragment state: every byte up to EOF, encoded with the fragment percent-encode set.
step_result fragment_state(parser& p, int c) {
  if (c != eof) {
    const char b = static_cast<char>(c);
    percent_encode_append(*p.url.fragment, std::string_view(&b, 1), encode_set::fragment);
  }
  return {};
}

// One step of the state machine: `c` handed to the current state. A switch
// rather than a table, so that the compiler checks every state has its case.
step_result step(parser& p, int c) {
  switch (p.current) {
    case state::scheme_start:
      return scheme_start_state(p, c);
    case state::scheme:
      return scheme_state(p, c);
    case state::no_scheme:
      return no_scheme_state(p, c);
    case state::special_relative_or_authority:
      return special_relative_or_authority_state(p, c);
    case state::path_or_authority:
      return path_or_authority_state(p, c);
    case state::relative:
      return relative_state(p, c);
    case state::relative_slash:
      return relative_slash_state(p, c);
    case state::special_authority_slashes:
      return special_authority_slashes_state(p, c);
    case state::special_authority_ignore_slashes:
      return special_authority_ignore_slashes_state(p, c);
    case state::authority:
      return authority_state(p, c);
    case state::host:
      return host_state(p, c);
    case state::port:
      return port_state(p, c);
    case state::file:
      return file_state(p, c);
    case state::file_slash:
      return file_slash_state(p, c);
    case state::file_host:
      return file_host_state(p, c);
    case state::path_start:
      return path_start_state(p, c);
    case state::path:
      return path_state(p, c);
    case state::opaque_path:
      return opaque_path_state(p, c);
    case state::query:
      return query_state(p, c);
    case state::fragment:
      return fragment_state(p, c);
  }
  return {};  // not reached: every state returns above
}

// The basic URL parser of the WHATWG URL Standard, without state override
// and with UTF-8 as the only encoding.
base::result<url, url_error> run(std::string_view input, const url* base) {
  std::optional<record> base_record;
  if (base != nullptr) base_record = to_record(*base);
  parser p;
  p.input = input;
  if (base_record) p.base = &*base_record;
  // Each step may move the pointer back; the walk ends once a step leaves it
  // on the end of the input.
  for (;; ++p.pointer) {
    if (auto stepped = step(p, p.at(p.pointer)); !stepped) return unexpected(stepped.error());
    if (p.pointer >= std::ptrdiff_t(p.input.size())) break;
  }
  return from_record(std::move(p.url));
}

// Lengths are kept below 4 GiB, as the record's offsets would be in a
// 32-bit layout; percent-encoding can triple the input.
constexpr std::size_t max_length = std::numeric_limits<std::uint32_t>::max();

}  // namespace

base::result<url, url_error> parse_url(std::string_view input, const url* base) {
  if (input.size() > max_length) return unexpected(url_error::overflow);
  std::string valid;
  if (!base::is_valid_utf8(input)) {
    valid = base::decode_lossy(input);
    input = valid;
  }
  const std::string cleaned = clean_input(input);
  auto parsed = run(cleaned, base);
  if (parsed && parsed->href().size() > max_length) return unexpected(url_error::overflow);
  return parsed;
}

}  // namespace url
