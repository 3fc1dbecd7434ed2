#pragma once

#include <string>
#include <string_view>

namespace url {

// The text of a URL as it may be shown to a host or a log. When the URL
// parser accepts the text and finds an authority, the user-info it finds
// there is masked in place: "user:password@" becomes "user:***@" and a lone
// user name "***@"; the rest of the text stays as it is. When the parser
// rejects it, everything between the first colon (and any slashes after it)
// and the last "@" becomes "***". Text that has neither, such as
// "user:password@host" (a URL of the scheme "user" to the parser) or
// "token@host", is masked the first way as if what stands before its last
// "@" (after a leading scheme-like word and its colon) were user-info, since
// a password there may hold "/", "?" or "#". Text without user-info is
// returned unchanged. The result is UTF-8: text that is not is decoded
// lossily first.
std::string mask_credentials(std::string_view url_text);

// The text of a URL, parsed or not, as it is shown anywhere (the start-up
// line, a tool result, a failure text, the call log, a progress message):
// mask_credentials, then each non-empty value of the query hidden with its
// name kept ("?api_key=***&v=***&empty="; a part without "=" hidden whole) and
// a non-empty fragment shown as "#***". Every other byte stays.
std::string mask_url(std::string_view url_text);

}  // namespace url
