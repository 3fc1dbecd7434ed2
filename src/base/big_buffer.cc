#include "base/big_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "base/memory_policy.h"

namespace base {
namespace {

constexpr std::size_t huge_page = huge_page_bytes;

// Beyond this, a size plus the slack of aligning it would overflow.
constexpr std::size_t max_mapped_bytes = SIZE_MAX / 2;

std::size_t whole_huge_pages(std::size_t bytes) {
  if (bytes > max_mapped_bytes) throw std::bad_alloc();
  return (bytes + huge_page - 1) & ~(huge_page - 1);
}

// A fresh mapping of `bytes` (whole huge pages). With huge pages asked for,
// it starts on a huge-page boundary, so that all of it can be backed by huge
// pages: the kernel is asked for more and the ends it did not need are given
// back.
char* map_huge(std::size_t bytes, page_size pages) {
  if (pages == page_size::small) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
  const std::size_t span = bytes + huge_page;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
  if (aligned > start) ::munmap(p, aligned - start);
  const std::uintptr_t tail = aligned + bytes;
  if (start + span > tail) ::munmap(reinterpret_cast<void*>(tail), start + span - tail);
  // Advice only: where transparent huge pages are off, small pages serve.
  (void)::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

// Moves the pages of the mapping [from, from + bytes) over the start of the
// mapping at `to`: page tables change hands, no byte is copied, and huge
// pages stay whole as both places are aligned to them. False when the system
// refused, and `from` is then as it was.
bool move_pages(char* from, std::size_t bytes, char* to) noexcept {
  return ::mremap(from, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, to) != MAP_FAILED;
}

// Mappings given back by the buffers of one call, kept for the next: the
// pages a call writes are faulted in and zeroed by the kernel, which on a
// large answer costs as much as a fair share of the JSON work, and the next
// call writes the same buffers again. Only the start of each mapping is
// kept, up to the policy's warm_bytes in all, so that what stays after a
// call (resident memory and address space alike) is bounded; the rest is
// given back as before. The buffers of a call are few, so a few slots serve.
class warm_mappings {
 public:
  // A kept mapping of at least `bytes`, the smallest that serves; nullptr
  // when none does. `capacity` says its size.
  char* take(std::size_t bytes, std::size_t& capacity) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    slot* best = nullptr;
    for (auto& s : slots_) {
      if (s.data != nullptr && s.capacity >= bytes &&
          (best == nullptr || s.capacity < best->capacity)) {
        best = &s;
      }
    }
    return best == nullptr ? nullptr : take_slot(*best, capacity);
  }

  // The largest kept mapping, whatever its size; nullptr when none is kept.
  char* take_largest(std::size_t& capacity) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    slot* best = nullptr;
    for (auto& s : slots_) {
      if (s.data != nullptr && (best == nullptr || s.capacity > best->capacity)) {
        best = &s;
      }
    }
    return best == nullptr ? nullptr : take_slot(*best, capacity);
  }

  // Unmaps every kept mapping.
  void clear() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : slots_) {
      if (s.data != nullptr) ::munmap(std::exchange(s.data, nullptr), s.capacity);
    }
    kept_ = 0;
  }

  // Keeps the start of the mapping [data, data + capacity) while there is
  // room for it, and unmaps the rest.
  void give(char* data, std::size_t capacity) noexcept {
    std::size_t keep = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t budget = memory().warm_bytes;
      for (auto& s : slots_) {
        if (s.data != nullptr || kept_ >= budget) continue;
        keep = std::min(capacity, budget - kept_);
        s = {data, keep};
        kept_ += keep;
        break;
      }
    }
    if (capacity > keep) ::munmap(data + keep, capacity - keep);
  }

 private:
  static constexpr std::size_t slot_count = 8;
  struct slot {
    char* data = nullptr;
    std::size_t capacity = 0;
  };

  char* take_slot(slot& s, std::size_t& capacity) noexcept {
    kept_ -= s.capacity;
    capacity = s.capacity;
    return std::exchange(s.data, nullptr);
  }

  std::mutex mutex_;
  slot slots_[slot_count];
  std::size_t kept_ = 0;
};

warm_mappings& warm() {
  // Never destroyed: buffers may be released while the process ends.
  static auto* mappings = new warm_mappings;
  return *mappings;
}

// A mapping of at least `bytes` (whole huge pages) with huge pages asked
// for, warm when one is kept; its size in `capacity`. A buffer larger than
// every kept mapping starts with the largest of them, moved over the start
// of the fresh mapping, so that a large call uses the warm pages too rather
// than leave them idle beside fresh ones and add them to its peak.
char* map_warm(std::size_t bytes, std::size_t& capacity) {
  if (char* kept = warm().take(bytes, capacity)) return kept;
  std::size_t kept_capacity = 0;
  char* kept = warm().take_largest(kept_capacity);
  capacity = bytes;
  char* fresh = nullptr;
  try {
    fresh = map_huge(bytes, page_size::huge);
  } catch (const std::bad_alloc&) {
    // The kept mappings count against a limit on address space too.
    if (kept != nullptr) ::munmap(kept, kept_capacity);
    warm().clear();
    return map_huge(bytes, page_size::huge);
  }
  if (kept != nullptr && !move_pages(kept, kept_capacity, fresh)) ::munmap(kept, kept_capacity);
  return fresh;
}

}  // namespace

void release_warm_mappings() noexcept { warm().clear(); }

big_buffer::big_buffer(std::size_t bytes) {
  if (bytes == 0) return;
  if (bytes < memory().map_threshold_bytes) {
    data_ = static_cast<char*>(std::malloc(bytes));
    if (data_ == nullptr) throw std::bad_alloc();
    capacity_ = bytes;
    return;
  }
  if (pages_ == page_size::huge) {
    data_ = map_warm(whole_huge_pages(bytes), capacity_);
  } else {
    capacity_ = whole_huge_pages(bytes);
    data_ = map_huge(capacity_, pages_);
  }
  is_mapped_ = true;
}

big_buffer::big_buffer(big_buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      is_mapped_(std::exchange(other.is_mapped_, false)),
      pages_(other.pages_) {}

big_buffer& big_buffer::operator=(big_buffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    is_mapped_ = std::exchange(other.is_mapped_, false);
    pages_ = other.pages_;
  }
  return *this;
}

big_buffer::~big_buffer() { release(); }

void big_buffer::release() noexcept {
  if (data_ == nullptr) return;
  if (is_mapped_ && pages_ == page_size::huge) {
    warm().give(data_, capacity_);
  } else if (is_mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  is_mapped_ = false;
}

void big_buffer::grow(std::size_t bytes, std::size_t kept) {
  if (bytes <= capacity_) return;
  if (bytes < memory().map_threshold_bytes) {
    void* p = std::realloc(data_, bytes);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = bytes;
    return;
  }
  std::size_t capacity = whole_huge_pages(bytes);
  if (!is_mapped_ && pages_ == page_size::huge) {
    // The first mapping of a buffer that outgrew the heap: a warm one serves.
    char* fresh = map_warm(capacity, capacity);
    if (kept > 0) std::memcpy(fresh, data_, kept);
    release();
    data_ = fresh;
    capacity_ = capacity;
    is_mapped_ = true;
    return;
  }
  // A kept mapping large enough serves here too: the pages moved in take
  // the place of its first ones, and the rest are there already.
  std::size_t kept_capacity = 0;
  char* fresh = pages_ == page_size::huge ? warm().take(capacity, kept_capacity) : nullptr;
  if (fresh != nullptr) {
    capacity = kept_capacity;
  } else {
    fresh = map_huge(capacity, pages_);
  }
  if (is_mapped_ && move_pages(data_, capacity_, fresh)) {
    data_ = fresh;
    capacity_ = capacity;
    return;
  }
  if (kept > 0) std::memcpy(fresh, data_, kept);
  release();
  data_ = fresh;
  capacity_ = capacity;
  is_mapped_ = true;
}

}  // namespace base
