#include <cstddef>
#include <iterator>
#include <string_view>

#include "url/url.h"

namespace url {
namespace {

// The name goes into "failed to parse URL: {}"; the text is the cause a host
// reads after it.
constexpr std::string_view error_names[] = {
    "EmptyHost",
    "IdnaError",
    "InvalidPort",
    "InvalidIpv4Address",
    "InvalidIpv6Address",
    "InvalidDomainCharacter",
    "RelativeUrlWithoutBase",
    "RelativeUrlWithCannotBeABaseBase",
    "SetHostOnCannotBeABaseUrl",
    "Overflow",
};
static_assert(std::size(error_names) == std::size_t(url_error::count_));

constexpr std::string_view error_texts[] = {
    "empty host",
    "invalid international domain name",
    "invalid port number",
    "invalid IPv4 address",
    "invalid IPv6 address",
    "invalid domain character",
    "relative URL without a base",
    "relative URL with a cannot-be-a-base base",
    "a cannot-be-a-base URL doesn\u2019t have a host to set",
    "URLs more than 4 GB are not supported",
};
static_assert(std::size(error_texts) == std::size_t(url_error::count_));

}  // namespace

std::string_view error_name(url_error e) { return error_names[std::size_t(e)]; }
std::string_view error_text(url_error e) { return error_texts[std::size_t(e)]; }

}  // namespace url
