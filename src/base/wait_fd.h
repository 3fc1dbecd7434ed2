#pragma once

#include "base/os_error.h"
#include "base/result.h"

namespace base {

// After a read or a write on `fd` failed with the errno `code`: when `code`
// says that the stream is in non-blocking mode and not ready (EAGAIN or
// EWOULDBLOCK), as a standard stream inherited from a host can be, waits with
// poll until `fd` is ready for `events` (POLLIN or POLLOUT) and succeeds, to
// try again. Otherwise fails with the error that ends the stream: `code`, or
// that of a poll that failed. Never gives up on a stream that is only slow.
result<void, os_error> wait_if_would_block(int fd, short events, int code) noexcept;

}  // namespace base
