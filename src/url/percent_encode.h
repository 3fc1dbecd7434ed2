#pragma once

#include <string>
#include <string_view>

namespace url {

// The percent-encode sets of the WHATWG URL Standard. Every set holds the C0
// controls and all bytes above 0x7E, so a code point's UTF-8 bytes are
// encoded one by one exactly as the Standard encodes the code point.
enum class encode_set {
  c0_control,     // opaque paths and opaque hosts
  fragment,       // + space " < > `
  query,          // + space " # < >
  special_query,  // query + '
  path,           // query + ? ^ ` { }
  userinfo,       // path + / : ; = @ [ \ ] |
  component,      // userinfo + $ % & + ,
};

bool in_encode_set(unsigned char byte, encode_set set) noexcept;

// Appends `bytes` to `out`, each byte of `set` written as "%XX" (upper-case
// hex digits), every other byte as it is.
void percent_encode_append(std::string& out, std::string_view bytes, encode_set set);

// "%XX" with two hex digits becomes that byte; any other "%" stays as it is.
// The result may hold any bytes, valid UTF-8 or not.
std::string percent_decode(std::string_view text);

}  // namespace url
