#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace base {

// Storage for the large buffers of one request: a response body, a JSON
// document's tape, its unescaped strings and its member order. From the
// memory policy's map_threshold_bytes up, the storage is a mapping of its own with
// transparent huge pages asked for, so that its memory is faulted in 2 MiB at
// a time instead of 4 KiB (on a large answer, faulting fresh memory in was
// much of the cost), and it goes back to the system the moment the buffer
// goes, whatever the allocator would have kept. A mapping is reserved, not
// committed: only the pages written to take memory. Smaller storage comes
// from the heap, where it costs least. The start of a released mapping, up to
// the policy's warm_bytes in all, is kept for the next buffers (release_warm_mappings gives it
// back): the next request then writes pages that are there already, rather
// than have the kernel fault in and zero fresh ones.
//
// Storage that is filled and emptied a little at a time (a queue of input)
// asks for small pages instead, so that what it holds is what it costs.
//
// Running out of memory or address space throws std::bad_alloc, as the
// standard containers do.
enum class page_size { huge, small };

class big_buffer {
 public:
  big_buffer() noexcept = default;
  explicit big_buffer(page_size pages) noexcept : pages_(pages) {}
  // Storage for at least `bytes` bytes (exactly `bytes` below the threshold,
  // whole huge pages from it up), contents unspecified.
  explicit big_buffer(std::size_t bytes);
  big_buffer(big_buffer&& other) noexcept;
  big_buffer& operator=(big_buffer&& other) noexcept;
  big_buffer(const big_buffer&) = delete;
  big_buffer& operator=(const big_buffer&) = delete;
  ~big_buffer();

  char* data() const noexcept { return data_; }
  std::size_t capacity() const noexcept { return capacity_; }
  // True for storage mapped on its own.
  bool is_mapped() const noexcept { return is_mapped_; }

  // Makes the capacity at least `bytes`, keeping the first `kept` bytes
  // (`kept` <= capacity()). Mapped storage is moved to its new place by the
  // kernel, its pages not copied.
  void grow(std::size_t bytes, std::size_t kept);

 private:
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool is_mapped_ = false;
  page_size pages_ = page_size::huge;
};

// Unmaps the released mappings kept for the next buffers.
void release_warm_mappings() noexcept;

// A growable array of trivially copyable values in a big_buffer: what the
// large buffers of a request are made of. Unlike std::vector, new elements
// are left unwritten (no page of a reservation is touched until it is
// used), and growing mapped storage never copies it.
template <typename T>
class big_array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  big_array() noexcept = default;
  explicit big_array(page_size pages) noexcept : storage_(pages) {}
  big_array(big_array&& other) noexcept
      : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}
  big_array& operator=(big_array&& other) noexcept {
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return storage_.capacity() / sizeof(T); }
  T* data() noexcept { return reinterpret_cast<T*>(storage_.data()); }
  const T* data() const noexcept { return reinterpret_cast<const T*>(storage_.data()); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  bool is_mapped() const noexcept { return storage_.is_mapped(); }

  // Room for `n` elements in all, made at once.
  void reserve(std::size_t n) {
    if (n > capacity()) storage_.grow(n * sizeof(T), size_ * sizeof(T));
  }
  void push_back(const T& v) {
    if (size_ == capacity()) grow_for(1);
    data()[size_++] = v;
  }
  void append(const T* p, std::size_t n) {
    if (capacity() - size_ < n) grow_for(n);
    if (n > 0) std::memcpy(data() + size_, p, n * sizeof(T));
    size_ += n;
  }
  // Room for `n` more elements at end(), written by the caller, who then
  // says how many it wrote with commit().
  T* room(std::size_t n) {
    if (capacity() - size_ < n) grow_for(n);
    return data() + size_;
  }
  void commit(std::size_t n) noexcept { size_ += n; }
  // Shrinks the array to `n` elements (n <= size()).
  void truncate(std::size_t n) noexcept { size_ = n; }
  void clear() noexcept { size_ = 0; }

 private:
  void grow_for(std::size_t more) {
    std::size_t n = capacity() < 16 ? 16 : capacity() * 2;
    if (n - size_ < more) n = size_ + more;
    storage_.grow(n * sizeof(T), size_ * sizeof(T));
  }

  big_buffer storage_;
  std::size_t size_ = 0;
};

// The bytes of a char array, as text.
inline std::string_view as_text(const big_array<char>& bytes) noexcept {
  return {bytes.data(), bytes.size()};
}

}  // namespace base
