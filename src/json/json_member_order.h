#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/json_document.h"
#include "json/json_tape_reader.h"

// The member order of an object: its keys sorted once it closes. Part of the
// reader (json_tape_reader.h).
namespace json {
namespace {

// The first eight bytes of a key as a big-endian number, zero-padded: two
// keys whose prefixes differ are ordered by them, as bytes compare.
inline std::uint64_t key_prefix(std::string_view key) noexcept {
  const auto* d = reinterpret_cast<const unsigned char*>(key.data());
  const std::size_t n = key.size() < 8 ? key.size() : 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Loads that stay inside the key (overlapping for 4 to 8 bytes) give the
  // bytes in memory order, lowest first; a byte swap makes them big-endian.
  std::uint64_t x = 0;
  if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, d, 4);
    std::memcpy(&tail, d + n - 4, 4);
    x = head | std::uint64_t{tail} << (8 * (n - 4));
  } else if (n > 0) {
    x = d[0] | std::uint64_t{d[n / 2]} << (8 * (n / 2)) | std::uint64_t{d[n - 1]} << (8 * (n - 1));
  }
  return __builtin_bswap64(x);
#else
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < n ? d[i] : 0);
  return prefix;
#endif
}

// The key whose head is at tape position `at`.
inline std::string_view reader::key_at(std::uint64_t at) const noexcept {
  const std::uint64_t head = tape_[at];
  const char* base = (head & detail::unescaped_flag) != 0 ? unescaped_.data() : begin_;
  return {base + tape_[at + 1], static_cast<std::size_t>(head >> detail::string_length_shift)};
}

// Byte order of keys; -1, 0 or 1.
inline int reader::compare_keys(const sort_entry& a, const sort_entry& b,
                                const std::uint64_t* keys) const {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  const int c = key_at(keys[a.index]).compare(key_at(keys[b.index]));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Appends the tape positions of the keys of the object whose keys wait on
// the stack from `key_base` to the order table, in key order, the last of
// equal keys kept; returns how many it kept. The order is worked out once
// per object: inserting members one by one is quadratic on a large answer.
std::size_t reader::put_members_in_order(std::size_t key_base) {
  const std::size_t count = keys_.size() - key_base;
  const std::uint64_t* keys = keys_.data() + key_base;
  order_.resize(count);
  bool is_ascending = true;
  for (std::size_t i = 0; i < count; ++i) {
    order_[i] = sort_entry{key_prefix(key_at(keys[i])), static_cast<std::uint32_t>(i)};
    if (i > 0 && is_ascending) is_ascending = compare_keys(order_[i - 1], order_[i], keys) < 0;
  }
  if (is_ascending) {
    order_table_.append(keys, count);
    return count;
  }
  // Stable, so that of equal keys the later one stays later.
  const auto less = [this, keys](const sort_entry& a, const sort_entry& b) {
    return compare_keys(a, b, keys) < 0;
  };
  if (count <= 24) {
    for (std::size_t i = 1; i < count; ++i) {
      const sort_entry e = order_[i];
      std::size_t j = i;
      for (; j > 0 && less(e, order_[j - 1]); --j) order_[j] = order_[j - 1];
      order_[j] = e;
    }
  } else {
    std::stable_sort(order_.begin(), order_.end(), less);
  }
  std::size_t kept = 0;
  json::keep_last_of_equal_keys(
      count, [&](std::size_t i) { return compare_keys(order_[i], order_[i + 1], keys) == 0; },
      [&](std::size_t i) {
        order_table_.push_back(keys[order_[i].index]);
        ++kept;
      });
  return kept;
}

}  // namespace
}  // namespace json
