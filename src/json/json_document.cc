/*
 * Looks up keys in a parsed document, converts its nodes to a value tree and completes its number
 * texts. A node is a pointer and a tape position, so lookup and conversion only read the
 * document's blocks. complete_number_texts changes them, and while floats still wait for their
 * text read_sizes gives nullptr.
 */
#include "json/json_document.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "json/json_number.h"

namespace json {

double node::as_double() const noexcept { return std::bit_cast<double>(d_->tape[index_ + 1]); }

std::optional<node> node::find(std::string_view key) const noexcept {
  if (!is_object()) return std::nullopt;
  const node_object members = as_object();
  const std::uint64_t* begin = d_->order.data() + d_->tape[index_ + 2];
  const std::uint64_t* end = begin + members.size();
  // The run holds tape positions, so each comparison reads a key's bytes through a node. The
  // result is the first key not less than the wanted one, which can be another key or the end.
  const std::uint64_t* it = std::lower_bound(
      begin, end, key,
      [&](std::uint64_t k, std::string_view s) { return node(d_, k).as_string() < s; });
  if (it == end || node(d_, *it).as_string() != key) return std::nullopt;
  // A key takes two words, head and offset: a key at 7 has its value at 9.
  return node(d_, *it + 2);
}

json::value node::to_value() const {
  switch (kind()) {
    case json::kind::null:
      return json::value(nullptr);
    case json::kind::boolean:
      return json::value(as_bool());
    case json::kind::unsigned_integer:
      return json::value(as_unsigned());
    case json::kind::negative_integer:
      return json::value(as_negative());
    case json::kind::floating:
      return json::value(as_double());
    case json::kind::string:
      return json::value(std::string(as_string()));
    case json::kind::json_array: {
      json::array elements;
      elements.reserve(count());
      for (const node e : as_array()) elements.push_back(e.to_value());
      return json::value(std::move(elements));
    }
    case json::kind::json_object: {
      std::vector<json::member> members;
      members.reserve(count());
      for (const auto& [key, v] : as_object()) {
        members.emplace_back(std::string(key), v.to_value());
      }
      // The document keeps members in key order, each key once.
      return json::value(json::object::from_sorted_members(std::move(members)));
    }
  }
  return json::value();
}

std::size_t document::memory_bytes() const noexcept {
  if (!data_) return 0;
  return data_->text_size + data_->tape.size() * sizeof(std::uint64_t) + data_->unescaped.size() +
         data_->order.size() * sizeof(std::uint64_t);
}

void document::complete_number_texts() {
  detail::document_data& d = *data_;
  for (const std::uint64_t at : d.unwritten_floats) {
    const std::uint64_t offset = d.unescaped.size();
    const std::size_t length = json::write_double(d.unescaped.room(json::max_double_text),
                                                  std::bit_cast<double>(d.tape[at + 1]));
    d.unescaped.commit(length);
    // Keeps the kind byte and replaces the rest: 5 bytes at offset 40 become kind | 0x100 | 5 << 9
    // | 40 << 15, which number_text then reads from the unescaped buffer.
    d.tape[at] = (d.tape[at] & 0xFF) | detail::unescaped_flag |
                 std::uint64_t{length} << detail::number_length_shift |
                 offset << detail::number_offset_shift;
    d.tally.alike += length;
  }
  // Emptied so that a second call adds nothing twice.
  d.unwritten_floats.clear();
}

const detail::size_tally* document::read_sizes() const noexcept {
  if (!data_->is_tally_exact || !data_->unwritten_floats.empty()) return nullptr;
  return &data_->tally;
}

}  // namespace json
