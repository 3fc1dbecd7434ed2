#pragma once

#include <string_view>

namespace base {

// Writes all of `bytes` to `fd`, retrying after signals and short writes, and
// waiting while a non-blocking `fd` has no room.
// Returns 0, or the errno of the write that failed.
int write_fd(int fd, std::string_view bytes) noexcept;

}  // namespace base
