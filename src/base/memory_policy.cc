#include "base/memory_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace base {
namespace {

memory_policy& installed() {
  static memory_policy policy;
  return policy;
}

}  // namespace

const memory_policy& memory() noexcept { return installed(); }

bool install_memory_policy(const memory_policy& policy) {
  installed() = policy;
#if defined(__GLIBC__)
  // mallopt takes an int; the sizes here are far below its limit.
  bool accepted = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(policy.map_threshold_bytes)) == 1;
  accepted =
      ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(policy.trim_threshold_bytes)) == 1 && accepted;
  return ::mallopt(M_ARENA_MAX, 1) == 1 && accepted;
#else
  // Another C library's allocator keeps its own policy.
  return true;
#endif
}

}  // namespace base
