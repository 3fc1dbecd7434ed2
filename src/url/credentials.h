#pragma once

#include <string>
#include <string_view>

namespace url {

// The text of a URL as it may be shown to a host or a log: the user-info of
// "scheme://user:password@host..." becomes "user:***", and a lone user name
// (a token) becomes "***". Text without user-info is returned unchanged; the
// text need not be a valid URL.
std::string mask_credentials(std::string_view url_text);

}  // namespace url
