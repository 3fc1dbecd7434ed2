#include "url/credentials.h"

namespace url {

std::string mask_credentials(std::string_view text) {
  // The authority starts after the first "//" that follows the scheme's colon
  // and runs to the first "/", "?" or "#" (or "\\", which special URLs treat
  // as "/"). User-info is everything before its last "@".
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::size_t start = colon + 1;
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  if (start == colon + 1) return std::string(text);
  auto end = text.find_first_of("/?#\\", start);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view authority = text.substr(start, end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const std::string_view userinfo = authority.substr(0, at);
  const auto pass_colon = userinfo.find(':');

  std::string out(text.substr(0, start));
  if (pass_colon == std::string_view::npos) {
    out += "***";
  } else {
    out += userinfo.substr(0, pass_colon);
    out += ":***";
  }
  out += text.substr(start + at);
  return out;
}

}  // namespace url
