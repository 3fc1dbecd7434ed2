#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"

namespace json {

// A JSON text as the reader leaves it: one read-only document that holds
// every value of the text in a few large blocks, instead of a heap block per
// string, array and object as json::value does. Reading a large answer into
// it costs a fraction of the memory and the allocator work of a value tree,
// and letting it go frees a few blocks. The values are reached through
// json::node, which reads like json::value: the same kinds, numbers that keep
// their representation, object members in ascending byte order of their keys
// with the last of equal keys kept.
//
// The layout: a tape of 16-byte slots, one per value, in the order the text
// writes them; an array is its slot followed by its elements, an object its
// slot, a slot giving where its member order starts, then each key (a string
// slot) followed by its value. A container's slot says where its last
// element ends, so a reader of the tape steps over it at once. The document
// owns the text it was read from: a string written without escapes (keys
// included) is read where it stands in it, and the others are unescaped into
// one buffer. Each object has a run in an order table: the tape positions of
// the keys it keeps, in key order.
namespace detail {

struct slot {
  // The kind in the low byte; above it the element count of an array or the
  // count of kept members of an object. A string has a flag above the kind,
  // set when its bytes are in the buffer of unescaped strings rather than in
  // the text, and its length above the flag.
  std::uint64_t head;
  // The value of a number or a boolean, the offset of a string's bytes (in
  // the text or in the buffer of unescaped strings), the
  // position just past a container's last element, or (in the slot after an
  // object's) the start of the object's run in the order table.
  std::uint64_t data;
};

constexpr std::uint64_t unescaped_flag = 0x100;
constexpr int string_length_shift = 9;

struct document_data {
  std::string text;
  std::vector<slot> tape;
  std::string unescaped;
  std::vector<std::uint64_t> order;
};

}  // namespace detail

class node;

// One member of an object seen through a node: the key and its value.
struct node_member;

// The elements of an array node, in order.
class node_array {
 public:
  class iterator;
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  iterator begin() const noexcept;
  iterator end() const noexcept;

 private:
  friend class node;
  node_array(const detail::document_data* d, std::uint64_t first, std::size_t count) noexcept
      : d_(d), first_(first), count_(count) {}
  const detail::document_data* d_;
  std::uint64_t first_;
  std::size_t count_;
};

// The members of an object node, keys in ascending byte order, each once.
class node_object {
 public:
  class iterator;
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  iterator begin() const noexcept;
  iterator end() const noexcept;

 private:
  friend class node;
  node_object(const detail::document_data* d, const std::uint64_t* keys, std::size_t count) noexcept
      : d_(d), keys_(keys), count_(count) {}
  const detail::document_data* d_;
  const std::uint64_t* keys_;
  std::size_t count_;
};

// One value inside a document, read-only. Reads like json::value; valid as
// long as its document lives (moving the document keeps it valid).
class node {
 public:
  json::kind kind() const noexcept { return static_cast<json::kind>(slot().head & 0xFF); }
  bool is_null() const noexcept { return kind() == json::kind::null; }
  bool is_bool() const noexcept { return kind() == json::kind::boolean; }
  bool is_unsigned() const noexcept { return kind() == json::kind::unsigned_integer; }
  bool is_negative() const noexcept { return kind() == json::kind::negative_integer; }
  bool is_double() const noexcept { return kind() == json::kind::floating; }
  bool is_string() const noexcept { return kind() == json::kind::string; }
  bool is_array() const noexcept { return kind() == json::kind::json_array; }
  bool is_object() const noexcept { return kind() == json::kind::json_object; }

  // Accessors; calling one for another kind is a programming error.
  bool as_bool() const noexcept { return slot().data != 0; }
  std::uint64_t as_unsigned() const noexcept { return slot().data; }
  std::int64_t as_negative() const noexcept { return static_cast<std::int64_t>(slot().data); }
  double as_double() const noexcept;
  std::string_view as_string() const noexcept {
    const std::uint64_t head = slot().head;
    const char* base =
        (head & detail::unescaped_flag) != 0 ? d_->unescaped.data() : d_->text.data();
    return {base + slot().data, static_cast<std::size_t>(head >> detail::string_length_shift)};
  }
  // True for a string written without escapes: none of its bytes needs an
  // escape when it is written again.
  bool is_plain_string() const noexcept { return (slot().head & detail::unescaped_flag) == 0; }
  node_array as_array() const noexcept { return {d_, index_ + 1, count()}; }
  node_object as_object() const noexcept {
    return {d_, d_->order.data() + d_->tape[index_ + 1].data, count()};
  }

  // The member under exactly `key` when this is an object that has one.
  std::optional<node> find(std::string_view key) const noexcept;

  // The same value as a json::value tree, for code that builds on it.
  json::value to_value() const;

 private:
  friend class document;
  friend class node_array;
  friend class node_object;
  node(const detail::document_data* d, std::uint64_t index) noexcept : d_(d), index_(index) {}

  const detail::slot& slot() const noexcept { return d_->tape[index_]; }
  std::size_t count() const noexcept { return static_cast<std::size_t>(slot().head >> 8); }
  // The tape position just past this value.
  std::uint64_t next() const noexcept {
    return kind() >= json::kind::json_array ? slot().data : index_ + 1;
  }

  const detail::document_data* d_;
  std::uint64_t index_;
};

// A key read from a document: its bytes, and whether it was written without
// escapes, so that none of its bytes needs one when it is written again.
struct node_key : std::string_view {
  bool is_plain = false;
};

struct node_member {
  node_key first;
  node second;
};

class node_array::iterator {
 public:
  node operator*() const noexcept { return node(d_, index_); }
  iterator& operator++() noexcept {
    index_ = node(d_, index_).next();
    return *this;
  }
  bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }

 private:
  friend class node_array;
  iterator(const detail::document_data* d, std::uint64_t index) noexcept : d_(d), index_(index) {}
  const detail::document_data* d_;
  std::uint64_t index_;
};

class node_object::iterator {
 public:
  node_member operator*() const noexcept {
    const node key(d_, *key_);
    return {node_key{key.as_string(), key.is_plain_string()}, node(d_, *key_ + 1)};
  }
  iterator& operator++() noexcept {
    ++key_;
    return *this;
  }
  bool operator==(const iterator& other) const noexcept { return key_ == other.key_; }

 private:
  friend class node_object;
  iterator(const detail::document_data* d, const std::uint64_t* key) noexcept : d_(d), key_(key) {}
  const detail::document_data* d_;
  const std::uint64_t* key_;
};

inline node_array::iterator node_array::begin() const noexcept { return {d_, first_}; }
inline node_array::iterator node_array::end() const noexcept {
  // The array's own slot, just before its first element, says where it ends.
  return {d_, d_->tape[first_ - 1].data};
}
inline node_object::iterator node_object::begin() const noexcept { return {d_, keys_}; }
inline node_object::iterator node_object::end() const noexcept { return {d_, keys_ + count_}; }

class document {
 public:
  // The value the text holds.
  json::node root() const noexcept { return node(data_.get(), 0); }
  // Bytes its values take, for tests and benchmarks.
  std::size_t memory_bytes() const noexcept;

 private:
  friend class document_builder;
  explicit document(std::unique_ptr<detail::document_data> data) noexcept
      : data_(std::move(data)) {}
  // Behind a pointer, so that nodes stay valid when the document moves.
  std::unique_ptr<detail::document_data> data_;
};

// Fills a document's blocks; the reader is its one user.
class document_builder {
 public:
  document_builder() : data_(std::make_unique<detail::document_data>()) {}
  detail::document_data& data() noexcept { return *data_; }
  document finish() && noexcept { return document(std::move(data_)); }

 private:
  std::unique_ptr<detail::document_data> data_;
};

}  // namespace json
