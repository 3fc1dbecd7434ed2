#pragma once

#include <string_view>

namespace http {

// True when every byte of `s` is a token character of RFC 9110 (tchar):
// ASCII letters, digits and ! # $ % & ' * + - . ^ _ ` | ~. Callers that need
// a non-empty token check the length themselves.
bool is_token(std::string_view s);

}  // namespace http
