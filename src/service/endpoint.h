#pragma once

#include <string>

namespace service {

// The built-in base URL of the service, used when VANTELMOR_URL is unset or
// not valid UTF-8.
inline constexpr std::string_view default_endpoint = "https://api.vantelmor.com";

// The service's base URL: VANTELMOR_URL when it is set to valid UTF-8, taken
// exactly as it stands (even empty), else the default. Read afresh every call.
std::string endpoint();

// Writes the two start-up lines to `fd` (standard error), the endpoint shown
// with its credentials masked. False when a write failed.
bool announce_endpoint(int fd);

}  // namespace service
