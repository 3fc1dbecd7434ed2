#pragma once

#include <string_view>

namespace base {

// Writes all of `bytes` to `fd`, retrying after signals and short writes.
// Returns 0, or the errno of the write that failed.
int write_fd(int fd, std::string_view bytes) noexcept;

}  // namespace base
