#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace url {

// Why a text is not a usable URL. Names and texts are fixed: a host reads them
// inside failure texts ("failed to parse URL: EmptyHost", cause "empty host").
enum class url_error {
  empty_host,
  idna_error,
  invalid_port,
  invalid_ipv4_address,
  invalid_ipv6_address,
  invalid_domain_character,
  relative_url_without_base,
  relative_url_with_cannot_be_a_base_base,
  set_host_on_cannot_be_a_base_url,
  overflow,
  count_
};

// The name and the text of an error, as failure texts show them.
std::string_view error_name(url_error e);
std::string_view error_text(url_error e);

// What a URL's host is; the serialised text alone cannot tell an opaque host
// "1.2.3.4" of a non-special URL from an IPv4 address.
enum class host_kind : std::uint8_t { domain, ipv4, ipv6, opaque, empty };

// A URL record of the WHATWG URL Standard, every component already in its
// serialised (percent-encoded, lower-cased) form.
struct url {
  std::string scheme;                      // without ":"
  std::string username;                    // percent-encoded
  std::string password;                    // percent-encoded
  std::optional<std::string> host;         // serialised: domain, dotted IPv4, "[v6]", opaque
  host_kind host_type = host_kind::empty;  // meaningful only when `host` is present
  std::optional<std::uint16_t> port;       // absent when not given or the scheme's default
  std::string path;                        // serialised path: "/a/b", or the opaque path
  bool has_opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The URL serializer's output.
  std::string href() const;
  // href() as it may be shown (failure texts, progress): the password, the
  // query's values and the fragment masked (mask_url).
  std::string display_href() const;
  // Host and ":port" when the port is not the scheme's default; for Host lines.
  std::string host_header() const;
  // Path (at least "/"), then "?" and the query when the query is non-empty:
  // the request target. The fragment is never part of it.
  std::string request_target() const;
  // The port, or the scheme's default (443 https, 80 http, ...; 0 when none).
  std::uint16_t port_or_default() const;
  bool is_special() const;
  // A user name or a password is present.
  bool has_credentials() const;
  // The host without the brackets of an IPv6 address: the name a TLS server
  // is asked for. Empty when there is no host.
  std::string server_name() const;

  friend bool operator==(const url&, const url&) = default;
};

// The basic URL parser: `input` parsed on its own, or as a reference against
// `base` when one is given. Leading and trailing C0 controls and spaces are
// trimmed and tabs and newlines removed, as the Standard does; bytes that are
// not valid UTF-8 are read as U+FFFD. A URL without a host (mailto:x) parses;
// whether it is usable is the caller's question.
base::result<url, url_error> parse_url(std::string_view input, const url* base = nullptr);

}  // namespace url
