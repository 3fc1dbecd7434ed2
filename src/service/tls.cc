#include "service/tls.h"

namespace service {

// Placeholder until the TLS layer is in: every https request fails as a TLS
// connection that could not be set up.
stdio::result<std::unique_ptr<byte_stream>, failure> connect_tls(unique_fd, std::string_view) {
  return stdio::unexpected(
      failure{.kind = failure_kind::io, .message = "tls connection creation failed"});
}

}  // namespace service
