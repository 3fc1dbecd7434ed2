#include "service/endpoint.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "service/credentials.h"
#include "stdio/fill.h"
#include "stdio/utf8.h"

namespace service {
namespace {

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

std::string endpoint() {
  const char* value = std::getenv("VANTELMOR_URL");
  if (value != nullptr && stdio::is_valid_utf8(value)) return value;
  return std::string(default_endpoint);
}

bool announce_endpoint(int fd) {
  const std::string first =
      stdio::fill("[vantelmor-client] endpoint: {}\n", {mask_credentials(endpoint())});
  return write_fully(fd, first) &&
         write_fully(fd, "[vantelmor-client] override with VANTELMOR_URL env var\n");
}

}  // namespace service
