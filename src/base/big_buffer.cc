#include "base/big_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace base {
namespace {

constexpr std::size_t huge_page = big_buffer::map_threshold_bytes;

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

}  // namespace

big_buffer::big_buffer(std::size_t bytes) {
  if (bytes == 0) return;
  if (bytes < map_threshold_bytes) {
    data_ = static_cast<char*>(std::malloc(bytes));
    if (data_ == nullptr) throw std::bad_alloc();
    capacity_ = bytes;
    return;
  }
  capacity_ = whole_huge_pages(bytes);
  data_ = map_huge(capacity_, pages_);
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
  if (is_mapped_) {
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
  if (bytes < map_threshold_bytes) {
    void* p = std::realloc(data_, bytes);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = bytes;
    return;
  }
  const std::size_t capacity = whole_huge_pages(bytes);
  char* fresh = map_huge(capacity, pages_);
  if (is_mapped_) {
    // The old pages are moved over the start of the fresh mapping: page
    // tables change hands, no byte is copied, and huge pages stay whole
    // since both places are aligned to them.
    void* moved = ::mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, fresh);
    if (moved != MAP_FAILED) {
      data_ = fresh;
      capacity_ = capacity;
      return;
    }
  }
  if (kept > 0) std::memcpy(fresh, data_, kept);
  release();
  data_ = fresh;
  capacity_ = capacity;
  is_mapped_ = true;
}

}  // namespace base
