#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/big_buffer.h"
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
// The layout: a tape of 64-bit words, in the order the text writes the
// values; a value takes one to three words, the first (its head) giving its
// kind in the low byte. An array is its two words followed by its elements,
// an object its three words, then each key (a string) followed by its
// value. A container says where its last element ends, so a reader of the
// tape steps over it at once. The document owns the text it was read from:
// a string written without escapes (keys included) is read where it stands
// in it, and the others are unescaped into one buffer; an integer is read
// from its text when its value is asked for. Each object has a run in an
// order table: the tape positions of the keys it keeps, in key order.
namespace detail {

// The words of each kind, beyond the head:
//   null, boolean  the head alone; a boolean's value in bit 8.
//   integer        the head alone, holding where the integer's text is:
//                  its length from bit 9, its offset in the text from bit 15.
//   float          the head, holding where its text in the number form is
//                  when the document has it (as an integer's, with bit 8 set
//                  when it is in the buffer of unescaped strings; a length
//                  of 0 when there is none), then the double's bits.
//   string         the head, with bit 8 set when its bytes are in the buffer
//                  of unescaped strings rather than in the text, and its
//                  length from bit 9; then the offset of its bytes.
//   array          the head, with the element count from bit 8; then the
//                  tape position just past its last element.
//   object         the head, with the count of kept members from bit 8; the
//                  position just past its last member; the start of its run
//                  in the order table.
constexpr std::uint64_t unescaped_flag = 0x100;
constexpr std::uint64_t true_flag = 0x100;
constexpr int string_length_shift = 9;
constexpr int number_length_shift = 9;
constexpr std::uint64_t number_length_mask = 0x3F;
constexpr int number_offset_shift = 15;

// Where a number's text is, from its head: the offset and the length.
constexpr std::uint64_t number_offset(std::uint64_t head) noexcept {
  return head >> number_offset_shift;
}
constexpr std::size_t number_length(std::uint64_t head) noexcept {
  return static_cast<std::size_t>((head >> number_length_shift) & number_length_mask);
}

// True for the head of an integer, of either sign: the two kinds differ in
// their lowest bit alone.
static_assert(static_cast<int>(json::kind::unsigned_integer) % 2 == 0 &&
              static_cast<int>(json::kind::negative_integer) ==
                  static_cast<int>(json::kind::unsigned_integer) + 1);
constexpr bool is_integer_head(std::uint64_t head) noexcept {
  return (head & 0xFE) == static_cast<std::uint64_t>(json::kind::unsigned_integer);
}

// Tape words a scalar takes, by kind.
inline constexpr std::uint8_t scalar_words[] = {1, 1, 1, 1, 2, 2};

// The value of the decimal digits of an integer's text.
inline std::uint64_t digits_value(std::string_view digits) noexcept {
  std::uint64_t v = 0;
  for (const char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// The lengths of a value's texts (json::text_sizes) in the parts that a walk
// over the value, or the reader as it reads, adds them up in: what the
// compact text and the two string literals of the compact and the pretty
// text take alike (scalars, the bytes of strings), what the compact text and
// the literals each take for the quotes and escapes of strings (each string
// without escapes counted in `plain_strings`: 2 bytes compact, 4 nested),
// what the compact text and its literal take for punctuation, and what the
// pretty literal takes for punctuation, line feeds and indents.
struct size_tally {
  std::uint64_t alike = 0;
  std::uint64_t compact_strings = 0;
  std::uint64_t nested_strings = 0;
  std::uint64_t plain_strings = 0;
  std::uint64_t compact_layout = 0;
  std::uint64_t pretty_layout = 0;
};

// The document's blocks. Large ones are big buffers: mapped on their own,
// faulted in by huge pages and given back the moment the document goes.
struct document_data {
  // The text, held in whichever of the two the document took it in: a
  // string (a request line), or a buffer (a response body, a large copy).
  std::string text_string;
  base::big_array<char> text_buffer;
  const char* text = nullptr;
  std::size_t text_size = 0;
  base::big_array<std::uint64_t> tape;
  base::big_array<char> unescaped;
  base::big_array<std::uint64_t> order;
  // The texts' lengths as the reader added them up, but for the floats in
  // `unwritten_floats` (the tape positions of those whose text is not in
  // the number form); not exact when an object dropped a repeated key.
  size_tally tally;
  bool is_tally_exact = true;
  base::big_array<std::uint64_t> unwritten_floats;
};

}  // namespace detail

class node;

namespace detail {
struct tape_view;
}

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
  json::kind kind() const noexcept { return static_cast<json::kind>(head() & 0xFF); }
  bool is_null() const noexcept { return kind() == json::kind::null; }
  bool is_bool() const noexcept { return kind() == json::kind::boolean; }
  bool is_unsigned() const noexcept { return kind() == json::kind::unsigned_integer; }
  bool is_negative() const noexcept { return kind() == json::kind::negative_integer; }
  bool is_double() const noexcept { return kind() == json::kind::floating; }
  bool is_string() const noexcept { return kind() == json::kind::string; }
  bool is_array() const noexcept { return kind() == json::kind::json_array; }
  bool is_object() const noexcept { return kind() == json::kind::json_object; }

  // Accessors; calling one for another kind is a programming error.
  bool as_bool() const noexcept { return (head() & detail::true_flag) != 0; }
  std::uint64_t as_unsigned() const noexcept { return detail::digits_value(number_text()); }
  std::int64_t as_negative() const noexcept {
    return static_cast<std::int64_t>(0 - detail::digits_value(number_text().substr(1)));
  }
  double as_double() const noexcept;
  std::string_view as_string() const noexcept {
    const std::uint64_t h = head();
    const char* base = (h & detail::unescaped_flag) != 0 ? d_->unescaped.data() : d_->text;
    return {base + d_->tape[index_ + 1],
            static_cast<std::size_t>(h >> detail::string_length_shift)};
  }
  // The text of a number as the writers write it, when the document holds
  // it: every integer, and a float that its text writes in that form (such
  // as 0.5 or 12.25, not 1e2 or 0.50); empty otherwise.
  std::string_view number_text() const noexcept {
    const std::uint64_t h = head();
    const char* base = (h & detail::unescaped_flag) != 0 ? d_->unescaped.data() : d_->text;
    return {base + detail::number_offset(h), detail::number_length(h)};
  }
  // True for a string written without escapes: none of its bytes needs an
  // escape when it is written again.
  bool is_plain_string() const noexcept { return (head() & detail::unescaped_flag) == 0; }
  node_array as_array() const noexcept { return {d_, index_ + 2, count()}; }
  node_object as_object() const noexcept {
    return {d_, d_->order.data() + d_->tape[index_ + 2], count()};
  }

  // The member under exactly `key` when this is an object that has one.
  std::optional<node> find(std::string_view key) const noexcept;

  // The same value as a json::value tree, for code that builds on it.
  json::value to_value() const;

 private:
  friend class document;
  friend class node_array;
  friend class node_object;
  friend struct detail::tape_view;
  node(const detail::document_data* d, std::uint64_t index) noexcept : d_(d), index_(index) {}

  std::uint64_t head() const noexcept { return d_->tape[index_]; }
  std::size_t count() const noexcept { return static_cast<std::size_t>(head() >> 8); }
  // The tape position just past this value.
  std::uint64_t next() const noexcept {
    const auto k = static_cast<std::size_t>(head() & 0xFF);
    return k >= static_cast<std::size_t>(json::kind::json_array) ? d_->tape[index_ + 1]
                                                                 : index_ + detail::scalar_words[k];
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
    return {node_key{key.as_string(), key.is_plain_string()}, node(d_, *key_ + 2)};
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

namespace detail {

// The tape under nodes, for the writers' inner loops, which walk a run of
// elements with the tape in hand rather than node by node.
struct tape_view {
  static const document_data& data(const node& n) noexcept { return *n.d_; }
  static std::uint64_t index(const node& n) noexcept { return n.index_; }
  static node at(const document_data& d, std::uint64_t index) noexcept { return {&d, index}; }
  static std::uint64_t next(const node& n) noexcept { return n.next(); }
};

}  // namespace detail

inline node_array::iterator node_array::begin() const noexcept { return {d_, first_}; }
inline node_array::iterator node_array::end() const noexcept {
  // The array's second word, just before its first element, says where it
  // ends.
  return {d_, d_->tape[first_ - 1]};
}
inline node_object::iterator node_object::begin() const noexcept { return {d_, keys_}; }
inline node_object::iterator node_object::end() const noexcept { return {d_, keys_ + count_}; }

class document {
 public:
  // The value the text holds.
  json::node root() const noexcept { return node(data_.get(), 0); }
  // Bytes its values take, for tests and benchmarks.
  std::size_t memory_bytes() const noexcept;

  // Writes the text of each float that the text does not hold in the number
  // form into the document, once, so that the writers copy it rather than
  // make it every time they write it. No value changes.
  void complete_number_texts();
  // The lengths of the texts of the whole value, as the reader added them
  // up: nullptr when they are not exact (an object dropped a repeated key)
  // or not complete (floats not written yet: complete_number_texts).
  const detail::size_tally* read_sizes() const noexcept;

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
