/*
 * Turns a url_error into the two fixed strings that failure messages use. Both lookups index one
 * constexpr table with the error value itself, so an error's name and its text come from the same
 * row: invalid_port gives "InvalidPort" and "invalid port number".
 */
#include <string_view>

#include "base/text_table.h"
#include "url/url.h"

namespace url {
namespace {

// An error's name goes into "failed to parse URL: {}"; its text is the cause
// a host reads after the name.
struct error_row {
  url_error which;
  base::text<> name;
  base::text<> text;
};

// One row for each enumerator before count_, in the order of the enum. An error added to url_error
// needs its row here too, or the two lookups have nothing to return for it.
constexpr base::keyed_table<error_row> errors{{
    {url_error::empty_host, "EmptyHost", "empty host"},
    {url_error::idna_error, "IdnaError", "invalid international domain name"},
    {url_error::invalid_port, "InvalidPort", "invalid port number"},
    {url_error::invalid_ipv4_address, "InvalidIpv4Address", "invalid IPv4 address"},
    {url_error::invalid_ipv6_address, "InvalidIpv6Address", "invalid IPv6 address"},
    {url_error::invalid_domain_character, "InvalidDomainCharacter", "invalid domain character"},
    {url_error::relative_url_without_base, "RelativeUrlWithoutBase", "relative URL without a base"},
    {url_error::relative_url_with_cannot_be_a_base_base, "RelativeUrlWithCannotBeABaseBase",
     "relative URL with a cannot-be-a-base base"},
    {url_error::set_host_on_cannot_be_a_base_url, "SetHostOnCannotBeABaseUrl",
     "a cannot-be-a-base URL doesn\u2019t have a host to set"},
    {url_error::overflow, "Overflow", "URLs more than 4 GB are not supported"},
}};

}  // namespace

std::string_view error_name(url_error e) { return errors[e].name.view(); }
std::string_view error_text(url_error e) { return errors[e].text.view(); }

}  // namespace url
