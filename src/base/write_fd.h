#pragma once

#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace base {

// Writes all of `bytes` to `fd`, retrying after signals and short writes, and
// waiting while a non-blocking `fd` has no room. Fails with the error of the
// write that failed.
result<void, os_error> write_fd(int fd, std::string_view bytes) noexcept;

}  // namespace base
