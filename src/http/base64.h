#pragma once

#include <string>
#include <string_view>

namespace http {

// RFC 4648 Base64, standard alphabet, padded with "=" to a multiple of four.
std::string base64_encode(std::string_view bytes);

}  // namespace http
