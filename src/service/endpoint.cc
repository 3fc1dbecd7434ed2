#include "service/endpoint.h"

#include <cstdlib>
#include <string_view>

#include "base/fill.h"
#include "base/utf8.h"
#include "base/write_fd.h"
#include "url/credentials.h"

namespace service {

std::string endpoint() {
  const char* value = std::getenv("VANTELMOR_URL");
  if (value != nullptr && base::is_valid_utf8(value)) return value;
  return std::string(default_endpoint);
}

bool announce_endpoint(int fd) {
  const std::string first =
      base::fill("[vantelmor-client] endpoint: {}\n", url::mask_credentials(endpoint()));
  return base::write_fd(fd, first) &&
         base::write_fd(fd, "[vantelmor-client] override with VANTELMOR_URL env var\n");
}

}  // namespace service
