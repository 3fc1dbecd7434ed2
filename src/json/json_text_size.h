#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_document.h"
#include "json/json_scan.h"
#include "json/json_value.h"

// The lengths of the writers' texts: what the writers and the walks that
// size their texts both ask of a value, and how a value adds to a
// size_tally, as the size walk adds it up and as the reader does while it
// reads.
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

// The bytes of a string that the writers escape, by the length of their
// escape.
struct escape_counts {
  std::uint64_t quotes = 0;          // " and \, with one backslash
  std::uint64_t short_controls = 0;  // \b \t \n \f \r
  std::uint64_t other_controls = 0;  // \u00xx
};

// Counts `c`, a character of a string, when the writers escape it.
inline void count_escape(escape_counts& n, std::uint32_t c) noexcept {
  if (c == '"' || c == '\\') {
    ++n.quotes;
  } else if (c < 0x20) {
    if (control_escapes[c][2] == '0') {
      ++n.other_controls;
    } else {
      ++n.short_controls;
    }
  }
}

// A string of `length` bytes none of which needs an escape.
inline void tally_plain_string(size_tally& t, std::uint64_t length) noexcept {
  t.alike += length;
  ++t.plain_strings;
}

// A string of `length` bytes with the escapes `n`: its quotes and escapes in
// the compact text, and in the string literals that carry a text (where
// each escape's backslash is escaped again).
inline void tally_escaped_string(size_tally& t, std::uint64_t length,
                                 const escape_counts& n) noexcept {
  t.alike += length;
  t.compact_strings += 2 + n.quotes + n.short_controls + 5 * n.other_controls;
  t.nested_strings += 4 + 3 * n.quotes + 2 * n.short_controls + 6 * n.other_controls;
}

// A container at `level` with `count` elements or members: in the compact
// text its brackets and the commas, and `per_member` bytes more for each
// (an object's colon); in the pretty literal besides, before each element a
// line feed written \n and its indent (and an object's ": " for each
// member), then the line feed and indent of the closing bracket.
inline void tally_container(size_tally& t, std::uint64_t count, std::uint64_t per_member,
                            std::uint64_t level) noexcept {
  if (count == 0) {
    t.alike += 2;
    return;
  }
  t.compact_layout += 1 + per_member * count;
  t.pretty_layout += 3 + 2 * level + count * (3 + 2 * (level + 1) + 2 * (per_member - 1));
}

}  // namespace json::detail
