#include "url/url.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/credentials.h"
#include "url/percent_encode.h"
#include "url/url_host.h"

namespace url {
namespace {

using base::unexpected;

struct special_scheme {
  std::string_view name;
  std::uint16_t default_port;  // 0: none (file)
};

constexpr special_scheme special_schemes[] = {
    {"ftp", 21}, {"file", 0}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

const special_scheme* find_special(std::string_view scheme) {
  for (const special_scheme& s : special_schemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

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

// The URL record while it is being built: the path as a list of segments.
struct record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  host_kind host_type = host_kind::empty;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::string opaque_path;
  bool has_opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

std::vector<std::string> split_path(std::string_view serialised) {
  std::vector<std::string> segments;
  if (serialised.empty()) return segments;
  std::size_t start = 1;  // past the leading "/"
  for (;;) {
    const std::size_t slash = serialised.find('/', start);
    if (slash == std::string_view::npos) {
      segments.emplace_back(serialised.substr(start));
      return segments;
    }
    segments.emplace_back(serialised.substr(start, slash - start));
    start = slash + 1;
  }
}

record to_record(const url& u) {
  record r;
  r.scheme = u.scheme;
  r.username = u.username;
  r.password = u.password;
  r.host = u.host;
  r.host_type = u.host_type;
  r.port = u.port;
  r.has_opaque_path = u.has_opaque_path;
  if (u.has_opaque_path) {
    r.opaque_path = u.path;
  } else {
    r.path = split_path(u.path);
  }
  r.query = u.query;
  r.fragment = u.fragment;
  return r;
}

url from_record(record&& r) {
  url u;
  u.scheme = std::move(r.scheme);
  u.username = std::move(r.username);
  u.password = std::move(r.password);
  u.host = std::move(r.host);
  u.host_type = u.host ? r.host_type : host_kind::empty;
  u.port = r.port;
  u.has_opaque_path = r.has_opaque_path;
  if (r.has_opaque_path) {
    u.path = std::move(r.opaque_path);
  } else {
    for (const std::string& segment : r.path) {
      u.path += '/';
      u.path += segment;
    }
  }
  u.query = std::move(r.query);
  u.fragment = std::move(r.fragment);
  return u;
}

// The basic URL parser of the WHATWG URL Standard, without state override
// and with UTF-8 as the only encoding. Each case below is one state; the
// input is walked byte by byte, which is the same as walking code points
// because every byte of a non-ASCII code point is percent-encoded alike.
class parser {
 public:
  parser(std::string_view input, const url* base) : input_(input), base_url_(base) {
    if (base != nullptr) base_ = to_record(*base);
  }

  base::result<url, url_error> run() {
    // Each step may move the pointer back; the walk ends once a step leaves
    // it on the end of the input.
    for (;; ++p_) {
      if (auto stepped = step(at(p_)); !stepped) return unexpected(stepped.error());
      if (p_ >= std::ptrdiff_t(input_.size())) break;
    }
    return from_record(std::move(url_));
  }

 private:
  int at(std::ptrdiff_t i) const {
    if (i < 0 || std::size_t(i) >= input_.size()) return eof;
    return static_cast<unsigned char>(input_[std::size_t(i)]);
  }
  // The input after the current byte.
  std::string_view remaining() const {
    const std::size_t next = std::size_t(p_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  std::string_view from_here() const {
    return std::size_t(p_) < input_.size() ? input_.substr(std::size_t(p_)) : std::string_view();
  }
  bool is_special() const { return special_ != nullptr; }
  bool has_base() const { return base_url_ != nullptr; }

  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = find_special(url_.scheme);
  }

  // Shorten a URL's path: drop the last segment, except a file URL's lone
  // normalised drive letter.
  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 &&
        is_normalized_drive_letter(url_.path[0])) {
      return;
    }
    if (!url_.path.empty()) url_.path.pop_back();
  }

  base::result<void, url_error> set_host(std::string_view text) {
    auto parsed = parse_host(text, !is_special());
    if (!parsed) return unexpected(parsed.error());
    url_.host = std::move(parsed->text);
    url_.host_type = parsed->kind;
    return {};
  }

  void copy_base_authority() {
    url_.username = base_.username;
    url_.password = base_.password;
    url_.host = base_.host;
    url_.host_type = base_.host_type;
    url_.port = base_.port;
  }

  base::result<void, url_error> step(int c) {
    switch (state_) {
      case state::scheme_start:
        // Scheme start state: a letter begins a scheme; anything else means
        // the input has none.
        if (base::is_alpha(c)) {
          buffer_ += base::to_lower(c);
          state_ = state::scheme;
        } else {
          state_ = state::no_scheme;
          --p_;
        }
        break;

      case state::scheme:
        // Scheme state: letters, digits, + - . up to ":"; any other byte
        // means there was no scheme after all, and parsing starts over.
        if (base::is_alpha(c) || base::is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += base::to_lower(c);
        } else if (c == ':') {
          set_scheme(std::move(buffer_));
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = state::file;
          } else if (is_special() && has_base() && base_.scheme == url_.scheme) {
            state_ = state::special_relative_or_authority;
          } else if (is_special()) {
            state_ = state::special_authority_slashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state_ = state::path_or_authority;
            ++p_;
          } else {
            url_.has_opaque_path = true;
            state_ = state::opaque_path;
          }
        } else {
          buffer_.clear();
          state_ = state::no_scheme;
          p_ = -1;
        }
        break;

      case state::no_scheme:
        // No scheme state: only a base can supply one; an opaque-path base
        // takes nothing but a fragment.
        if (!has_base()) return unexpected(url_error::relative_url_without_base);
        if (base_.has_opaque_path && c != '#') {
          return unexpected(url_error::relative_url_with_cannot_be_a_base_base);
        }
        if (base_.has_opaque_path) {
          set_scheme(base_.scheme);
          url_.has_opaque_path = true;
          url_.opaque_path = base_.opaque_path;
          url_.query = base_.query;
          url_.fragment = "";
          state_ = state::fragment;
        } else if (base_.scheme != "file") {
          state_ = state::relative;
          --p_;
        } else {
          state_ = state::file;
          --p_;
        }
        break;

      case state::special_relative_or_authority:
        // Special relative or authority state: "//" starts an authority;
        // anything else is relative to the base, read again from here.
        if (c == '/' && remaining().starts_with('/')) {
          state_ = state::special_authority_ignore_slashes;
          ++p_;
        } else {
          state_ = state::relative;
          --p_;
        }
        break;

      case state::path_or_authority:
        // Path or authority state: a second "/" starts an authority; else
        // this is a path, read again from here.
        if (c == '/') {
          state_ = state::authority;
        } else {
          state_ = state::path;
          --p_;
        }
        break;

      case state::relative:
        // Relative state: the scheme is the base's; what follows decides how
        // much of the base is kept.
        set_scheme(base_.scheme);
        if (c == '/' || (is_special() && c == '\\')) {
          state_ = state::relative_slash;
        } else {
          copy_base_authority();
          url_.path = base_.path;
          url_.query = base_.query;
          if (c == '?') {
            url_.query = "";
            state_ = state::query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = state::fragment;
          } else if (c != eof) {
            url_.query.reset();
            shorten_path();
            state_ = state::path;
            --p_;
          }
        }
        break;

      case state::relative_slash:
        // Relative slash state: after one slash, a second (or a backslash in a
        // special URL) starts a new authority; else the base's authority is
        // kept and the path starts here.
        if (is_special() && (c == '/' || c == '\\')) {
          state_ = state::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = state::authority;
        } else {
          copy_base_authority();
          state_ = state::path;
          --p_;
        }
        break;

      case state::special_authority_slashes:
        // Special authority slashes state: "//" is expected; missing slashes
        // are a validation error only, and the authority starts anyway.
        state_ = state::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        break;

      case state::special_authority_ignore_slashes:
        // Any number of slashes and backslashes may come before the
        // authority of a special URL.
        if (c != '/' && c != '\\') {
          state_ = state::authority;
          --p_;
        }
        break;

      case state::authority:
        // Authority state: everything up to the last "@" is user-info; the
        // first ":" in it starts the password.
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode_append(password_token_seen_ ? url_.password : url_.username,
                                  std::string_view(&b, 1), encode_set::userinfo);
          }
          buffer_.clear();
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return unexpected(url_error::empty_host);
          p_ -= std::ptrdiff_t(buffer_.size()) + 1;
          buffer_.clear();
          state_ = state::host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case state::host:
        // Host state: up to ":" (outside brackets) or the end of the
        // authority. A special URL needs a host; a non-special one may have
        // an empty one ("foo://").
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return unexpected(url_error::empty_host);
          if (auto set = set_host(buffer_); !set) return set;
          buffer_.clear();
          state_ = state::port;
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
          --p_;
          if (is_special() && buffer_.empty()) return unexpected(url_error::empty_host);
          if (auto set = set_host(buffer_); !set) return set;
          buffer_.clear();
          state_ = state::path_start;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        break;

      case state::port:
        // Port state: gather ASCII digits; at a delimiter, an empty buffer
        // means "no port", anything above 65535 fails, and the scheme's
        // default port is dropped.
        if (base::is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + std::uint32_t(d - '0');
              if (port > 65535) return unexpected(url_error::invalid_port);
            }
            if (is_special() && special_->default_port == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = state::path_start;
          --p_;
        } else {
          return unexpected(url_error::invalid_port);
        }
        break;

      case state::file:
        // File state: a file URL always has a host, empty by default; a
        // file base lends its host, path and query.
        set_scheme("file");
        url_.host = "";
        url_.host_type = host_kind::empty;
        if (c == '/' || c == '\\') {
          state_ = state::file_slash;
        } else if (has_base() && base_.scheme == "file") {
          url_.host = base_.host;
          url_.host_type = base_.host_type;
          url_.path = base_.path;
          url_.query = base_.query;
          if (c == '?') {
            url_.query = "";
            state_ = state::query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = state::fragment;
          } else if (c != eof) {
            url_.query.reset();
            if (!starts_with_drive_letter(from_here())) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state_ = state::path;
            --p_;
          }
        } else {
          state_ = state::path;
          --p_;
        }
        break;

      case state::file_slash:
        // File slash state: a second slash starts the host; otherwise the
        // base's host (and its drive letter, for a path) carries over.
        if (c == '/' || c == '\\') {
          state_ = state::file_host;
        } else {
          if (has_base() && base_.scheme == "file") {
            url_.host = base_.host;
            url_.host_type = base_.host_type;
            if (!starts_with_drive_letter(from_here()) && !base_.path.empty() &&
                is_normalized_drive_letter(base_.path[0])) {
              url_.path.push_back(base_.path[0]);
            }
          }
          state_ = state::path;
          --p_;
        }
        break;

      case state::file_host:
        // File host state: a drive letter where the host would be ("file://C:/")
        // is the path's first segment; "localhost" means the empty host.
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_drive_letter(buffer_)) {
            state_ = state::path;  // the buffer stays: it becomes the first segment
          } else if (buffer_.empty()) {
            url_.host = "";
            url_.host_type = host_kind::empty;
            state_ = state::path_start;
          } else {
            if (auto set = set_host(buffer_); !set) return set;
            if (url_.host == "localhost") {
              url_.host = "";
              url_.host_type = host_kind::empty;
            }
            buffer_.clear();
            state_ = state::path_start;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case state::path_start:
        // Path start state: a special URL always has a path (a leading slash
        // or backslash is its first delimiter); another URL has one unless
        // "?", "#" or the end comes first.
        if (is_special()) {
          state_ = state::path;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query = "";
          state_ = state::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = state::fragment;
        } else if (c != eof) {
          state_ = state::path;
          if (c != '/') --p_;
        }
        break;

      case state::path: {
        // Path state: a segment ends at "/" (or "\" in special URLs), "?",
        // "#" or the end; "." segments vanish and ".." removes the one
        // before. A file URL's drive letter is normalised to "C:".
        const bool slash = c == '/' || (is_special() && c == '\\');
        if (c == eof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer_)) {
            shorten_path();
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer_)) {
            if (!slash) url_.path.emplace_back();
          } else {
            if (url_.scheme == "file" && url_.path.empty() && is_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = "";
            state_ = state::query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = state::fragment;
          }
        } else {
          const char b = static_cast<char>(c);
          percent_encode_append(buffer_, std::string_view(&b, 1), encode_set::path);
        }
        break;
      }

      case state::opaque_path:
        // Opaque path state: kept as written but for C0 controls and
        // non-ASCII; a space right before "?" or "#" is encoded so that it
        // cannot be trimmed away when the URL is parsed again.
        if (c == '?') {
          url_.query = "";
          state_ = state::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = state::fragment;
        } else if (c == ' ') {
          const std::string_view rest = remaining();
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url_.opaque_path += "%20";
          } else {
            url_.opaque_path += ' ';
          }
        } else if (c != eof) {
          const char b = static_cast<char>(c);
          percent_encode_append(url_.opaque_path, std::string_view(&b, 1), encode_set::c0_control);
        }
        break;

      case state::query:
        // Query state: gathered up to "#", then encoded with the query set
        // (special URLs also encode "'").
        if (c == '#' || c == eof) {
          percent_encode_append(*url_.query, buffer_,
                                is_special() ? encode_set::special_query : encode_set::query);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = "";
            state_ = state::fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case state::fragment:
        // Fragment state: every byte up to the end, encoded with the fragment
        // set.
        if (c != eof) {
          const char b = static_cast<char>(c);
          percent_encode_append(*url_.fragment, std::string_view(&b, 1), encode_set::fragment);
        }
        break;
    }
    return {};
  }

  std::string_view input_;
  const url* base_url_;
  record base_;
  record url_;
  const special_scheme* special_ = nullptr;
  state state_ = state::scheme_start;
  std::string buffer_;
  std::ptrdiff_t p_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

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
  auto parsed = parser(cleaned, base).run();
  if (parsed && parsed->href().size() > max_length) return unexpected(url_error::overflow);
  return parsed;
}

bool url::is_special() const { return find_special(scheme) != nullptr; }

std::uint16_t url::port_or_default() const {
  if (port) return *port;
  const special_scheme* s = find_special(scheme);
  return s != nullptr ? s->default_port : 0;
}

bool url::has_credentials() const { return !username.empty() || !password.empty(); }

std::string url::href() const {
  // The URL serializer: scheme ":", then "//" and the authority when there
  // is a host, the path (with "/." in front when a host-less path would
  // otherwise begin with "//"), "?" query and "#" fragment.
  std::string out = scheme;
  out += ':';
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  }
  if (!host && !has_opaque_path && path.starts_with("//")) out += "/.";
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string url::display_href() const { return mask_credentials(href()); }

std::string url::host_header() const {
  std::string out = host.value_or("");
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::string url::request_target() const {
  std::string out = path.empty() ? "/" : path;
  if (query && !query->empty()) {
    out += '?';
    out += *query;
  }
  return out;
}

std::string url::server_name() const {
  if (!host) return "";
  if (host_type == host_kind::ipv6) return host->substr(1, host->size() - 2);
  return *host;
}

bool url::host_is_ip_address() const {
  return host && (host_type == host_kind::ipv4 || host_type == host_kind::ipv6);
}

}  // namespace url
