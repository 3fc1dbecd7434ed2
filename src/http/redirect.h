#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// At most this many requests minus one redirects are followed in one send:
// the fifth 3xx response of a chain fails.
inline constexpr std::size_t redirect_limit = 5;

// True for a status that may be a redirect: 300 to 398 (399 never is).
bool is_redirect_candidate(std::uint16_t status);

// True when a candidate response, after `followed` redirects already
// followed in this send, would need one too many.
bool exceeds_redirect_limit(std::size_t followed);

// The method of the request that follows a redirect of `status` for a request
// of `method`, or nothing when the response is final: 301/302/303 turn every
// method but GET and HEAD into GET; 307/308 are followed only for GET, HEAD,
// OPTIONS and TRACE; other statuses are never followed.
std::optional<std::string> redirect_method(std::uint16_t status, std::string_view method);

}  // namespace http
