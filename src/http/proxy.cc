/*
 * Turns the text of a proxy setting into the parts a tunnel needs, and writes the CONNECT head
 * that asks for one. parse_proxy settles the failures first, so a proxy is built only from an http
 * URL with a non-empty host.
 */
#include "http/proxy.h"

#include "base/ascii.h"
#include "base/fill.h"
#include "http/base64.h"
#include "url/percent_encode.h"

namespace http {

base::result<proxy, proxy_error> parse_proxy(std::string_view text) {
  auto parsed = url::parse_url(text);
  // A URL that parses without a host becomes a parse failure, so both cases share the choice of
  // reason below.
  if (parsed && (!parsed->host || parsed->host->empty())) {
    parsed = base::unexpected(url::url_error::empty_host);
  }
  if (!parsed) {
    // The parser trims leading controls and spaces; so does this test.
    std::string_view start = text;
    while (!start.empty() && static_cast<unsigned char>(start.front()) <= 0x20) {
      start.remove_prefix(1);
    }
    const bool says_http = base::iequals(start.substr(0, 5), "http:");
    return base::unexpected(proxy_error{
        .why = says_http ? proxy_error::reason::not_a_url : proxy_error::reason::no_scheme,
        .url = parsed.error()});
  }
  if (parsed->scheme != "http") {
    return base::unexpected(
        proxy_error{.why = proxy_error::reason::not_http, .scheme = parsed->scheme});
  }
  proxy via{.host = *parsed->host,
            .port = parsed->port_or_default(),
            .shown_url = parsed->display_href(),
            .authorization = {}};
  // A proxy reads the credentials as they are meant, not as a URL has to
  // write them: "p%40ss" is the password "p@ss".
  if (parsed->has_credentials()) {
    // User "a" with password "b" gives "Basic YTpi"; the colon is there even when one of the two
    // is empty.
    via.authorization =
        base::fill("Basic {}", base64_encode(url::percent_decode(parsed->username) + ":" +
                                             url::percent_decode(parsed->password)));
  }
  return via;
}

std::string connect_head(std::string_view host, std::uint16_t port, std::string_view user_agent,
                         std::string_view authorization) {
  // The brackets of an IPv6 host keep the port apart, as in "[::1]:443".
  const std::string authority = base::fill("{}:{}", host, port);
  std::string head = base::fill("CONNECT {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: {}\r\n", authority,
                                authority, user_agent);
  if (!authorization.empty()) head += base::fill("Proxy-Authorization: {}\r\n", authorization);
  head += "\r\n";
  return head;
}

}  // namespace http
