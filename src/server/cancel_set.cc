/*
 * Keeps queued cancellations in arrival order and answers whether an id still has one to come. add
 * appends a record and points the id's table slot at it, take moves head_ past the oldest, and
 * named compares the slot's record with head_. Taken records stay in place, so slots that point at
 * them still resolve, until the last one is taken and the storage is released.
 */
#include "server/cancel_set.h"

#include <cstring>
#include <functional>
#include <utility>

namespace server {
namespace {

// The table has at least this many slots, a power of two, and is grown
// before more than half of them are used.
constexpr std::size_t min_slots = 64;

std::uint32_t id_hash(std::string_view id) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(id));
}

}  // namespace

void cancel_set::add(std::string_view id, std::uint64_t line) {
  if (slots_.empty()) rebuild(min_slots);
  const std::uint32_t hash = id_hash(id);
  std::size_t slot = slot_of(id, hash);
  if (slots_[slot] == 0) {
    // With 64 slots the 33rd distinct id doubles the table (2 * 33 > 64). The slots left free are
    // what ends slot_of's probing for an id that is not there.
    if (2 * (used_slots_ + 1) > slots_.size()) {
      rebuild(2 * slots_.size());
      slot = slot_of(id, hash);
    }
    ++used_slots_;
  }
  slots_[slot] = static_cast<std::uint32_t>(records_.size() + 1);
  records_.push_back({.line = line,
                      .id_at = ids_.size(),
                      .id_size = static_cast<std::uint32_t>(id.size()),
                      .hash = hash});
  ids_.append(id.data(), id.size());
  bytes_ += id.size() + record_bytes;
}

void cancel_set::take(std::uint64_t line) {
  // Lines must be taken in the order they were added: only the oldest record is compared, and a
  // line that is not its own changes nothing.
  if (empty() || records_[head_].line != line) return;
  bytes_ -= records_[head_].id_size + record_bytes;
  if (++head_ == records_.size()) release();
}

bool cancel_set::named(std::string_view id) const {
  if (empty()) return false;
  const std::uint32_t found = slots_[slot_of(id, id_hash(id))];
  // If records 0 and 1 name the same id, its slot holds 2: once record 0 is taken, 2 - 1 >= 1 and
  // the id is still named.
  return found != 0 && found - 1 >= head_;
}

std::size_t cancel_set::slot_of(std::string_view id, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t used = slots_[slot];
    if (used == 0) return slot;
    const record& r = records_[used - 1];
    if (r.hash == hash && std::string_view(ids_.data() + r.id_at, r.id_size) == id) return slot;
  }
}

void cancel_set::rebuild(std::size_t slot_count) {
  base::big_array<std::uint32_t> old =
      std::exchange(slots_, base::big_array<std::uint32_t>(base::page_size::small));
  std::memset(slots_.room(slot_count), 0, slot_count * sizeof(std::uint32_t));
  slots_.commit(slot_count);
  const std::size_t mask = slot_count - 1;
  for (const std::uint32_t used : old) {
    if (used == 0) continue;
    std::size_t slot = records_[used - 1].hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = used;
  }
}

// bytes_ needs no reset here: take has already subtracted what each record added.
void cancel_set::release() {
  records_ = base::big_array<record>(base::page_size::small);
  ids_ = base::big_array<char>(base::page_size::small);
  slots_ = base::big_array<std::uint32_t>(base::page_size::small);
  head_ = 0;
  used_slots_ = 0;
}

}  // namespace server
