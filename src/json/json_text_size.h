#pragma once

#include <cstddef>
#include <string_view>

#include "json/json_document.h"
#include "json/json_value.h"

// What the writers and the walks that size their texts both ask of a value.
namespace json::detail {

// True for a string none of whose bytes needs an escape, as the document
// knows of each string it read without escapes; a value tree does not know.
template <typename V>
bool is_plain_string(const V&) noexcept {
  return false;
}
inline bool is_plain_string(const json::node& v) noexcept { return v.is_plain_string(); }

// A number's text as the writers write it, when a document holds it (every
// integer, and floats already in that form); a value tree holds none.
inline std::string_view held_number_text(const json::value&) noexcept { return {}; }
inline std::string_view held_number_text(const json::node& v) noexcept { return v.number_text(); }

// Room to make for the compact and the pretty text of a value: their
// lengths, a float counted with its longest form.
std::size_t compact_text_room(const json::value& v) noexcept;
std::size_t compact_text_room(const json::node& v) noexcept;
std::size_t pretty_text_room(const json::value& v) noexcept;
std::size_t pretty_text_room(const json::node& v) noexcept;

}  // namespace json::detail
