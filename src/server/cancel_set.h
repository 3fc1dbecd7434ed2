#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/big_buffer.h"

namespace server {

// The cancellations waiting in the input queue: each a queued line number
// and the compact text of the requestId it names. A request taken from the
// queue is cancelled by a later one when a cancellation naming its id is
// still to be taken. The records are a few flat arrays and a table over the
// ids, released whole when the last cancellation is taken, so that a flood
// of them leaves nothing behind in the allocator.
class cancel_set {
 public:
  // What one record costs besides its id, at most: its record and its share
  // of the table, grown by doubling. The queue counts it against its limit.
  static constexpr std::size_t record_bytes = 64;

  // The queued line `line` is a cancellation of `id`.
  void add(std::string_view id, std::uint64_t line);
  // The queued line `line` is taken: a cancellation there is no longer to come.
  void take(std::uint64_t line);
  // Whether a cancellation of `id` is still to be taken.
  bool named(std::string_view id) const;

  bool empty() const { return head_ == records_.size(); }
  // What the cancellations still to be taken cost, as counted against the
  // queue's limit.
  std::size_t bytes() const { return bytes_; }

 private:
  struct record {
    std::uint64_t line;
    std::uint64_t id_at;  // ids_[id_at, id_at + id_size)
    std::uint32_t id_size;
    std::uint32_t hash;
  };

  // The slot of the table where `id` is or would go.
  std::size_t slot_of(std::string_view id, std::uint32_t hash) const;
  void rebuild(std::size_t slot_count);
  void release();

  base::big_array<record> records_{base::page_size::small};
  std::size_t head_ = 0;
  base::big_array<char> ids_{base::page_size::small};
  // Open addressing: each used slot holds 1 + the index of the latest record
  // naming its id, so an id is named while that index is not yet taken.
  base::big_array<std::uint32_t> slots_{base::page_size::small};
  std::size_t used_slots_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace server
