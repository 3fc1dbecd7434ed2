#include <string_view>

#include "base/text_table.h"
#include "url/url.h"

namespace url {
namespace {

// The name goes into "failed to parse URL: {}".
constexpr base::text_table<url_error> error_names{{
    {url_error::empty_host, "EmptyHost"},
    {url_error::idna_error, "IdnaError"},
    {url_error::invalid_port, "InvalidPort"},
    {url_error::invalid_ipv4_address, "InvalidIpv4Address"},
    {url_error::invalid_ipv6_address, "InvalidIpv6Address"},
    {url_error::invalid_domain_character, "InvalidDomainCharacter"},
    {url_error::relative_url_without_base, "RelativeUrlWithoutBase"},
    {url_error::relative_url_with_cannot_be_a_base_base, "RelativeUrlWithCannotBeABaseBase"},
    {url_error::set_host_on_cannot_be_a_base_url, "SetHostOnCannotBeABaseUrl"},
    {url_error::overflow, "Overflow"},
}};

// The text is the cause a host reads after the name.
constexpr base::text_table<url_error> error_texts{{
    {url_error::empty_host, "empty host"},
    {url_error::idna_error, "invalid international domain name"},
    {url_error::invalid_port, "invalid port number"},
    {url_error::invalid_ipv4_address, "invalid IPv4 address"},
    {url_error::invalid_ipv6_address, "invalid IPv6 address"},
    {url_error::invalid_domain_character, "invalid domain character"},
    {url_error::relative_url_without_base, "relative URL without a base"},
    {url_error::relative_url_with_cannot_be_a_base_base,
     "relative URL with a cannot-be-a-base base"},
    {url_error::set_host_on_cannot_be_a_base_url,
     "a cannot-be-a-base URL doesn\u2019t have a host to set"},
    {url_error::overflow, "URLs more than 4 GB are not supported"},
}};

}  // namespace

std::string_view error_name(url_error e) { return error_names.text(e); }
std::string_view error_text(url_error e) { return error_texts.text(e); }

}  // namespace url
