/*
 * Converts between url, which holds its path as one string, and record, which holds it as
 * segments, and builds the texts and derived values of a url from its stored components.
 * Components are written out as stored, with no further encoding.
 */
#include "url/url_record.h"

#include <string>
#include <utility>
#include <vector>

#include "url/credentials.h"

namespace url {
namespace detail {
namespace {

// Skips the first byte unchecked, so a non-empty path must begin with "/". "/a/" gives "a" and "",
// "/" gives one empty segment, and "" gives none; from_record puts "/" before each segment, which
// restores the same text.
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

}  // namespace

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
  // Without a host the kind is reset, so a leftover value cannot make two equal URLs differ under
  // the defaulted ==.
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

}  // namespace detail

using detail::find_special;
using detail::special_scheme;

bool url::is_special() const { return find_special(scheme) != nullptr; }

std::uint16_t url::port_or_default() const {
  // Tests presence, not value: an explicit port 0 is returned as 0.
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
  // Without "/.", a path "//x" would be read back as the host "x".
  if (!host && !has_opaque_path && path.starts_with("//")) out += "/.";
  out += path;
  // A present but empty query keeps its "?" here, while request_target drops it.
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

std::string url::display_href() const { return mask_url(href()); }

std::string url::host_header() const {
  std::string out = host.value_or("");
  // Relies on port being absent for the scheme's default; nothing is compared here.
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
  // "[::1]" has five characters, so substr(1, 3) gives "::1".
  if (host_type == host_kind::ipv6) return host->substr(1, host->size() - 2);
  return *host;
}

}  // namespace url
