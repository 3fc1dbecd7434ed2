#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace url {

struct parsed_host {
  std::string text;  // serialised: domain, dotted IPv4, "[v6]", opaque or ""
  host_kind kind = host_kind::domain;
};

// The host parser of the WHATWG URL Standard. `input` is the host as written
// between the authority's delimiters (percent-encoded, possibly bracketed);
// it is not empty for a special URL. `is_opaque` is true for non-special
// schemes. Failures: InvalidIpv6Address, InvalidDomainCharacter, IdnaError,
// InvalidIpv4Address, EmptyHost (a domain that maps to nothing).
base::result<parsed_host, url_error> parse_host(std::string_view input, bool is_opaque);

// The IPv4 parser: every form the Standard accepts ("127.1", "0x7f.1",
// "2130706433", "017700000001"); nothing when the text is not an address.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// The IPv6 parser, for the text between the brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

// "a.b.c.d"
std::string serialize_ipv4(std::uint32_t address);
// Lower-case hex pieces, the first longest run of two or more zero pieces
// compressed to "::"; no brackets.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace url
