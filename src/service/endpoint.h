#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service {

// The built-in base URL of the service, used when VANTELMOR_URL is unset or
// not valid UTF-8.
inline constexpr std::string_view default_endpoint = "https://api.vantelmor.com";

// The service's base URL: VANTELMOR_URL when it is set to valid UTF-8, taken
// exactly as it stands (even empty), else the default. Read afresh every call.
std::string endpoint();

// The URL a call of `tool` goes to: the path of `base` with every trailing
// "/" removed, then "/" and the tool name, then the base's query ("?" and what
// follows, up to a "#"); a fragment is never sent. A base without "?" or "#"
// gives "{base}/{tool}" with the base's trailing slashes removed. Nothing is
// escaped or checked here: a base that cannot be used fails at the send.
std::string request_url(std::string_view base, std::string_view tool);

// True when `url` begins (after leading spaces and controls) with "http:" or
// "https:" in any case: a text without it most likely lacks its scheme.
bool names_http_scheme(std::string_view url);

// Writes the two start-up lines to `fd` (standard error), the endpoint shown
// with its password, query values and fragment masked, and escaped and cut as
// every text on standard error is (base::log_safe). False when a write failed.
bool announce_endpoint(int fd);

// The start-up line, line feed included, that says what is wrong with
// VANTELMOR_URL when it is set (to valid UTF-8) to a value no call can use,
// and what a working value looks like:
// "[vantelmor-client] VANTELMOR_URL=<value>: <what is wrong>; a working value
// looks like ...", the value masked and escaped as in the endpoint line. What
// is wrong is one of: "empty"; "no http:// or https:// at the start"; "the
// scheme '<scheme>' is neither http nor https"; "not a usable URL: <the URL
// error's text>". Nothing when the variable is unset, not UTF-8 (the default
// is used) or usable.
std::optional<std::string> endpoint_problem_line();

}  // namespace service
