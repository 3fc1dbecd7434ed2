/*
 * Decides from plain values, with no state, whether a status may be a redirect, whether one more
 * may be followed and with which method.
 */
#include "http/redirect.h"

namespace http {

bool is_redirect_candidate(std::uint16_t status) { return status >= 300 && status <= 398; }

// With a limit of 5, four already followed make the next one too many: 4 + 1 >= 5.
bool exceeds_redirect_limit(std::size_t followed) { return followed + 1 >= redirect_limit; }

std::optional<std::string> redirect_method(std::uint16_t status, std::string_view method) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      return std::string(method == "GET" || method == "HEAD" ? method : "GET");
    case 307:
    case 308:
      if (method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE") {
        return std::string(method);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace http
