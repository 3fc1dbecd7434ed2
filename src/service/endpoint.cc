#include "service/endpoint.h"

#include <cstdlib>
#include <string_view>

#include "service/credentials.h"
#include "stdio/fill.h"
#include "stdio/utf8.h"
#include "stdio/write_fd.h"

namespace service {

std::string endpoint() {
  const char* value = std::getenv("VANTELMOR_URL");
  if (value != nullptr && stdio::is_valid_utf8(value)) return value;
  return std::string(default_endpoint);
}

bool announce_endpoint(int fd) {
  const std::string first =
      stdio::fill("[vantelmor-client] endpoint: {}\n", {mask_credentials(endpoint())});
  return stdio::write_fd(fd, first) == 0 &&
         stdio::write_fd(fd, "[vantelmor-client] override with VANTELMOR_URL env var\n") == 0;
}

}  // namespace service
