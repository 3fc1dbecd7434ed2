#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace http {

// An HTTP proxy that every connection of a call goes through: a CONNECT
// tunnel to the service's host and port, over which the request goes as it
// would go directly (TLS inside the tunnel for https).
struct proxy {
  std::string host;  // as the URL serialises it, IPv6 in square brackets
  std::uint16_t port = 0;
  // The proxy's URL as it is shown anywhere: its password, query values and
  // fragment masked (url::display_href).
  std::string shown_url;
  // "Basic <Base64 of user:password>", the two percent-decoded, for the
  // Proxy-Authorization line of the CONNECT request; empty when the URL
  // carries neither a user name nor a password.
  std::string authorization;
};

// Why a text is not a usable proxy. The texts are in failure.cc.
struct proxy_error {
  enum class reason {
    no_scheme,  // no URL with a host, and no "http:" at the start: most likely left out
    not_a_url,  // the URL parser rejects it, or it has no host; url: why
    not_http,   // a URL with a host and a scheme other than http; scheme: the scheme
    count_
  };
  reason why = reason::no_scheme;
  url::url_error url = url::url_error::empty_host;
  std::string scheme{};

  // "no http:// at the start", "not a usable URL: <the URL error's text>" or
  // "the scheme '<scheme>' is not http: a proxy is reached in plain HTTP".
  std::string text() const;
};

// Reads "http://[user:password@]host[:port]" (a path is ignored; the port
// is 80 when none is given).
base::result<proxy, proxy_error> parse_proxy(std::string_view text);

// The head of the CONNECT request that opens a tunnel to `host`:`port`
// (`host` as the URL serialises it), every line ending in CR LF: the request
// line "CONNECT host:port HTTP/1.1", "Host: host:port", "User-Agent: ..."
// and, when `authorization` is not empty, "Proxy-Authorization: ...", then
// the empty line.
std::string connect_head(std::string_view host, std::uint16_t port, std::string_view user_agent,
                         std::string_view authorization);

}  // namespace http
