#include "json/json_text_size.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_document.h"
#include "json/json_number.h"
#include "json/json_scan.h"
#include "json/json_writer.h"

namespace json {
namespace {

using detail::held_number_text;
using detail::is_plain_string;

// Sizes of the texts, worked out before writing them: a large text is then
// written into one buffer of the right size instead of one that doubles,
// copying and touching fresh memory each time (on a 10 MiB answer that was
// more than half the cost). Floats count with their longest form.

std::size_t digit_count(std::uint64_t n) noexcept {
  std::size_t count = 1;
  while (n >= 10000) n /= 10000, count += 4;
  if (n >= 1000) return count + 3;
  if (n >= 100) return count + 2;
  if (n >= 10) return count + 1;
  return count;
}

// Bytes that escaping adds for each byte: 1 for \" \\ \b \t \n \f \r, 5 for
// the other control bytes (\u00xx), 0 for everything else.
constexpr auto escape_growth = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = control_escapes[c][2] == '0' ? 5 : 1;
  t['"'] = t['\\'] = 1;
  return t;
}();

std::size_t string_size(std::string_view s) noexcept {
  std::size_t size = s.size() + 2;
  const char* p = s.data();
  const char* end = p + s.size();
  if (s.size() < 32) {  // short keys and words: a table sum beats scanning
    for (; p != end; ++p) size += escape_growth[static_cast<unsigned char>(*p)];
    return size;
  }
  for (;;) {
    p = json::find_string_special(p, end);
    if (p == end) return size;
    const auto c = static_cast<unsigned char>(*p);
    size += c < 0x20 && control_escapes[c][2] == '0' ? 5 : 1;
    ++p;
  }
}

std::size_t double_size(double d) noexcept {
  char text[json::max_double_text];
  return json::write_double(text, d);
}

// How the size walks below count strings and floats. estimate: room to make
// for a text (a float counts with its longest form); exact: its length.
struct estimate_sizing {
  static std::size_t string(std::string_view s) noexcept { return string_size(s); }
  static std::size_t floating(double) noexcept { return json::max_double_text; }
};
struct exact_sizing {
  static std::size_t string(std::string_view s) noexcept { return string_size(s); }
  static std::size_t floating(double d) noexcept { return double_size(d); }
};

// A key's literal: a value tree's key is scanned, a document's written
// without escapes is known to need none.
template <typename sizing>
std::size_t key_size(std::string_view key) noexcept {
  return sizing::string(key);
}
template <typename sizing>
std::size_t key_size(const json::node_key& key) noexcept {
  return key.is_plain ? key.size() + 2 : sizing::string(key);
}

template <typename sizing, typename V>
std::size_t scalar_size(const V& v) noexcept {
  if (v.kind() >= json::kind::unsigned_integer && v.kind() <= json::kind::floating) {
    const std::string_view held = held_number_text(v);
    if (!held.empty()) return held.size();
  }
  switch (v.kind()) {
    case json::kind::null:
      return 4;
    case json::kind::boolean:
      return v.as_bool() ? 4 : 5;
    case json::kind::unsigned_integer:
      return digit_count(v.as_unsigned());
    case json::kind::negative_integer:
      return 1 + digit_count(0 - static_cast<std::uint64_t>(v.as_negative()));
    case json::kind::floating:
      return sizing::floating(v.as_double());
    case json::kind::string:
      return is_plain_string(v) ? v.as_string().size() + 2 : sizing::string(v.as_string());
    case json::kind::json_array:
    case json::kind::json_object:
      break;
  }
  return 2;
}

template <typename sizing = estimate_sizing, typename V>
std::size_t compact_size(const V& v) noexcept {
  if (v.is_array()) {
    const auto& a = v.as_array();
    std::size_t size = a.empty() ? 2 : 1 + a.size();  // brackets and commas
    for (const auto& e : a) size += compact_size<sizing>(e);
    return size;
  }
  if (v.is_object()) {
    const auto& o = v.as_object();
    std::size_t size = o.empty() ? 2 : 1 + 2 * o.size();  // braces, colons, commas
    for (const auto& [key, member] : o) {
      size += key_size<sizing>(key) + compact_size<sizing>(member);
    }
    return size;
  }
  return scalar_size<sizing>(v);
}

template <typename sizing = estimate_sizing, typename V>
std::size_t pretty_size(const V& v, std::size_t level) noexcept {
  // Per element: a comma or the opening bracket, a line feed and the indent;
  // then the closing line feed, indent and bracket.
  const std::size_t per_element = 2 + 2 * (level + 1);
  const std::size_t closing = 2 + 2 * level;
  if (v.is_array() && !v.as_array().empty()) {
    const auto& a = v.as_array();
    std::size_t size = closing + a.size() * per_element;
    for (const auto& e : a) size += pretty_size<sizing>(e, level + 1);
    return size;
  }
  if (v.is_object() && !v.as_object().empty()) {
    const auto& o = v.as_object();
    std::size_t size = closing + o.size() * (per_element + 2);  // ": "
    for (const auto& [key, member] : o) {
      size += key_size<sizing>(key) + pretty_size<sizing>(member, level + 1);
    }
    return size;
  }
  return scalar_size<sizing>(v);
}

// One walk for the three lengths of text_sizes: each float is written once
// and each string scanned once for all three, the tally added up as the
// reader adds it up.
detail::escape_counts count_specials(std::string_view s) noexcept {
  detail::escape_counts counts;
  const char* p = s.data();
  const char* end = p + s.size();
  for (;;) {
    p = json::find_string_special(p, end);
    if (p == end) return counts;
    detail::count_escape(counts, static_cast<unsigned char>(*p));
    ++p;
  }
}

using size_parts = detail::size_tally;

void add_string(size_parts& sizes, std::string_view s) noexcept {
  detail::tally_escaped_string(sizes, s.size(), count_specials(s));
}

void add_key(size_parts& sizes, std::string_view key) noexcept { add_string(sizes, key); }
void add_key(size_parts& sizes, const json::node_key& key) noexcept {
  if (key.is_plain) {
    detail::tally_plain_string(sizes, key.size());
  } else {
    add_string(sizes, key);
  }
}

template <typename V>
bool is_filled_container(const V& v) noexcept {
  return (v.is_array() && !v.as_array().empty()) || (v.is_object() && !v.as_object().empty());
}

// The sizes of a scalar or an empty container.
template <typename V>
[[gnu::always_inline]] inline void add_leaf_sizes(size_parts& sizes, const V& v) noexcept {
  if (v.is_string()) {
    if (is_plain_string(v)) {
      detail::tally_plain_string(sizes, v.as_string().size());
    } else {
      add_string(sizes, v.as_string());
    }
    return;
  }
  sizes.alike += scalar_size<exact_sizing>(v);
}

// Adds the sizes of the filled container `v` at `level`, the outer quotes
// of the two string literals left out.
template <typename V>
void add_sizes(size_parts& sizes, const V& v, std::size_t level) noexcept {
  if (v.is_array()) {
    const auto& a = v.as_array();
    detail::tally_container(sizes, a.size(), 1, level);
    for (const auto& e : a) {
      if (is_filled_container(e)) {
        add_sizes(sizes, e, level + 1);
      } else {
        add_leaf_sizes(sizes, e);
      }
    }
    return;
  }
  const auto& o = v.as_object();
  detail::tally_container(sizes, o.size(), 2, level);
  for (const auto& [key, member] : o) {
    add_key(sizes, key);
    if (is_filled_container(member)) {
      add_sizes(sizes, member, level + 1);
    } else {
      add_leaf_sizes(sizes, member);
    }
  }
}

text_sizes sizes_from(const size_parts& parts) noexcept {
  const std::size_t strings = parts.alike;
  text_sizes sizes;
  sizes.compact = strings + parts.compact_strings + 2 * parts.plain_strings + parts.compact_layout;
  // The two literals' own quotes besides.
  const std::size_t nested = strings + parts.nested_strings + 4 * parts.plain_strings + 2;
  sizes.compact_string = nested + parts.compact_layout;
  sizes.pretty_string = nested + parts.pretty_layout;
  return sizes;
}

template <typename V>
text_sizes measure_texts_of(const V& v) noexcept {
  size_parts parts;
  if (is_filled_container(v)) {
    add_sizes(parts, v, 0);
  } else {
    add_leaf_sizes(parts, v);
  }
  return sizes_from(parts);
}

}  // namespace

namespace detail {

std::size_t compact_text_room(const json::value& v) noexcept { return compact_size(v); }
std::size_t compact_text_room(const json::node& v) noexcept { return compact_size(v); }
std::size_t pretty_text_room(const json::value& v) noexcept { return pretty_size(v, 0); }
std::size_t pretty_text_room(const json::node& v) noexcept { return pretty_size(v, 0); }

}  // namespace detail

std::size_t compact_text_size(const json::value& v) noexcept {
  return compact_size<exact_sizing>(v);
}
std::size_t compact_text_size(const json::node& v) noexcept {
  return compact_size<exact_sizing>(v);
}

std::size_t pretty_text_size(const json::value& v) noexcept {
  return pretty_size<exact_sizing>(v, 0);
}
std::size_t pretty_text_size(const json::node& v) noexcept {
  return pretty_size<exact_sizing>(v, 0);
}

std::size_t json_string_size(std::string_view s) noexcept { return string_size(s); }

text_sizes measure_texts(const json::value& v) noexcept { return measure_texts_of(v); }
text_sizes measure_texts(const json::node& v) noexcept { return measure_texts_of(v); }

text_sizes measure_texts(json::document& d) {
  d.complete_number_texts();
  if (const size_parts* read = d.read_sizes()) return sizes_from(*read);
  return measure_texts_of(d.root());
}

}  // namespace json
