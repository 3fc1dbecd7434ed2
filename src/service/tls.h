#pragma once

#include <memory>
#include <string_view>

#include "service/byte_stream.h"
#include "service/failure.h"
#include "service/unique_fd.h"
#include "stdio/result.h"

namespace service {

// Secures a connected TCP socket for an https request: the handshake with
// `server_name` (the URL's host, square brackets already removed), bounded by
// the socket time-outs the caller has set from the overall deadline. The
// returned stream owns the socket. Failures carry no URL; the HTTP client
// adds it.
stdio::result<std::unique_ptr<byte_stream>, failure> connect_tls(unique_fd socket,
                                                                 std::string_view server_name);

}  // namespace service
