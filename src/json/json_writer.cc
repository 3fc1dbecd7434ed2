#include "json/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "json/json_number.h"
#include "json/json_raw.h"
#include "json/json_scan.h"
#include "json/json_text_buffer.h"
#include "json/json_text_size.h"

namespace json {
namespace {

using detail::held_number_text;
using detail::is_plain_string;

// How a text is written: as itself, or as it stands inside the string
// literal that carries it in another text, its quotation marks,
// backslashes and line feeds escaped once more. Written in the literal
// straight away, a text is never made on its own and then escaped.
struct as_text {
  static constexpr std::string_view quote = "\"";
  static constexpr std::string_view backslash = "\\";
  static constexpr std::string_view line_feed = "\n";
};
struct in_literal {
  static constexpr std::string_view quote = R"(\")";
  static constexpr std::string_view backslash = R"(\\)";
  static constexpr std::string_view line_feed = R"(\n)";
};

// The escape of each byte that a string literal cannot hold as it is, as
// the layer writes it (inside another literal, \n becomes \\n and \"
// becomes \\\"), padded to eight bytes so that it is copied with one store.
struct escape_text {
  char text[8];
  std::uint8_t size;
};
template <typename layer>
inline constexpr auto escapes = [] {
  std::array<escape_text, 256> t{};
  const auto set = [&t](unsigned char c, std::string_view tail) {
    escape_text e{};
    std::size_t n = 0;
    for (const char b : layer::backslash) e.text[n++] = b;
    for (const char b : tail) e.text[n++] = b;
    e.size = static_cast<std::uint8_t>(n);
    t[c] = e;
  };
  for (int c = 0; c < 0x20; ++c) {
    const auto& e = control_escapes[c];
    set(static_cast<unsigned char>(c), {e.data() + 1, e[2] == '0' ? 5u : 1u});
  }
  set('"', layer::quote);
  set('\\', layer::backslash);
  return t;
}();
static_assert(escapes<in_literal>[1].size == 7, "the longest escape fits its eight bytes");

// The bytes of `s` as they stand inside a string literal, escaped. Every
// escape is a backslash and a tail (a quotation mark, a backslash, or the
// letters of a control byte's escape), each written as the layer writes it.
template <typename layer = as_text>
void write_string_content(text_buffer& out, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
#if defined(__SSE2__)
  // At a byte that needs an escape, its escape is stored over the rest of
  // the chunk: an escape costs a few stores, whatever the layer.
  p = copy_string_runs<32>(p, end, out, [](const char* at, char* o) {
    const escape_text& e = escapes<layer>[static_cast<unsigned char>(*at)];
    std::memcpy(o, e.text, 8);
    return special_step{1, e.size};
  });
#endif
  for (;;) {
    const char* run_end = json::find_string_special(p, end);
    out.put(p, static_cast<std::size_t>(run_end - p));
    if (run_end == end) break;
    const auto c = static_cast<unsigned char>(*run_end);
    out.put(layer::backslash);
    if (c == '"') {
      out.put(layer::quote);
    } else if (c == '\\') {
      out.put(layer::backslash);
    } else {
      const auto& e = control_escapes[c];
      out.put(e.data() + 1, e[2] == '0' ? 5 : 1);
    }
    p = run_end + 1;
  }
}

template <typename layer = as_text>
void write_string(text_buffer& out, std::string_view s) {
  out.put(layer::quote);
  write_string_content<layer>(out, s);
  out.put(layer::quote);
}

// A string known to need no escape; a short one with its quotes under one
// check for room.
template <typename layer>
[[gnu::always_inline]] inline void write_plain_string(text_buffer& out, std::string_view s) {
  constexpr std::size_t q = layer::quote.size();
  if (s.size() <= 32) {
    char* o = out.room(32 + 2 * q);
    std::memcpy(o, layer::quote.data(), q);
    copy_short(o + q, s.data(), s.size());
    std::memcpy(o + q + s.size(), layer::quote.data(), q);
    out.commit(s.size() + 2 * q);
    return;
  }
  out.put(layer::quote);
  out.put(s);
  out.put(layer::quote);
}

// A key known to need no escape and short enough for the member writers
// below to write it with its punctuation under one check for room: a key
// read without escapes, of at most 24 bytes. A value tree's keys are
// scanned as they are written.
template <typename K>
bool is_short_plain_key(const K&) noexcept {
  return false;
}
constexpr std::size_t max_short_key = 24;
bool is_short_plain_key(const json::node_key& key) noexcept {
  return key.is_plain && key.size() <= max_short_key;
}

// Writes, at `p`, the quoted short plain `key` and then `after`; returns the
// end.
template <typename layer>
[[gnu::always_inline]] inline char* put_short_key(char* p, std::string_view key,
                                                  std::string_view after) noexcept {
  constexpr std::size_t q = layer::quote.size();
  std::memcpy(p, layer::quote.data(), q);
  copy_short(p + q, key.data(), key.size());
  p += q + key.size();
  std::memcpy(p, layer::quote.data(), q);
  p += q;
  std::memcpy(p, after.data(), after.size());
  return p + after.size();
}

// Room for a comma, a short plain key with its quotes, and a colon and a
// space; the pretty text's member besides with its line break and indent
// (less than 32), and the fixed 32-byte store of the indent.
template <typename layer>
constexpr std::size_t short_key_room = 1 + 2 * layer::quote.size() + max_short_key + 2;
template <typename layer>
constexpr std::size_t short_member_room = layer::line_feed.size() + 31 + short_key_room<layer>;
static_assert(short_member_room<in_literal> <= 64, "within the room a text writer keeps");

template <typename layer>
void write_key(text_buffer& out, std::string_view key) {
  write_string<layer>(out, key);
}
template <typename layer>
void write_key(text_buffer& out, const json::node_key& key) {
  if (key.is_plain) {
    write_plain_string<layer>(out, key);
  } else {
    write_string<layer>(out, key);
  }
}

template <typename V>
bool is_container(const V& v) noexcept {
  return v.kind() >= json::kind::json_array;
}

template <typename layer, typename V>
[[gnu::always_inline]] inline void write_scalar(text_buffer& out, const V& v) {
  if (v.kind() >= json::kind::unsigned_integer && v.kind() <= json::kind::floating) {
    const std::string_view held = held_number_text(v);
    if (!held.empty()) return out.put(held);
  }
  switch (v.kind()) {
    case json::kind::null:
      out.put("null", 4);
      break;
    case json::kind::boolean:
      if (v.as_bool()) {
        out.put("true", 4);
      } else {
        out.put("false", 5);
      }
      break;
    case json::kind::unsigned_integer: {
      char* p = out.room(20);
      out.commit(static_cast<std::size_t>(std::to_chars(p, p + 20, v.as_unsigned()).ptr - p));
      break;
    }
    case json::kind::negative_integer: {
      char* p = out.room(20);
      out.commit(static_cast<std::size_t>(std::to_chars(p, p + 20, v.as_negative()).ptr - p));
      break;
    }
    case json::kind::floating:
      out.commit(json::write_double(out.room(json::max_double_text), v.as_double()));
      break;
    case json::kind::string:
      if (is_plain_string(v)) {
        write_plain_string<layer>(out, v.as_string());
      } else {
        write_string<layer>(out, v.as_string());
      }
      break;
    case json::kind::json_array:
    case json::kind::json_object:
      break;
  }
}

// A line feed as the layer writes it, then spaces: a line break and its
// indent are a prefix of it.
constexpr std::size_t max_indent_run = 256;
template <typename layer>
inline constexpr auto line_break_text = [] {
  std::array<char, layer::line_feed.size() + max_indent_run> t{};
  for (std::size_t i = 0; i < layer::line_feed.size(); ++i) t[i] = layer::line_feed[i];
  for (std::size_t i = layer::line_feed.size(); i < t.size(); ++i) t[i] = ' ';
  return t;
}();

// The text of a scalar that is written as it is in either layer and is at
// most 32 bytes, when it is one: a number whose text the document holds,
// null, true, false. Empty for any other value. The loops below write such
// an element, with its comma, line break and indent, under one check for
// room.
template <typename V>
[[gnu::always_inline]] inline std::string_view short_scalar_text(const V& v) noexcept {
  switch (v.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::boolean:
      return v.as_bool() ? std::string_view("true") : std::string_view("false");
    case json::kind::unsigned_integer:
    case json::kind::negative_integer:
    case json::kind::floating: {
      const std::string_view held = held_number_text(v);
      return held.size() <= 32 ? held : std::string_view();
    }
    default:
      return {};
  }
}

// Room for a comma, a line break with an indent of less than 32 and a short
// scalar.
template <typename layer>
constexpr std::size_t short_element_room = 1 + layer::line_feed.size() + 32 + 32;

// Writes, at `p`, a comma unless `is_first`, a line break with `indent`
// spaces (less than 32) and `scalar`; returns the end.
template <typename layer>
[[gnu::always_inline]] inline char* put_short_element(char* p, bool is_first, std::size_t indent,
                                                      std::string_view scalar) noexcept {
  constexpr std::size_t lf = layer::line_feed.size();
  *p = ',';
  p += is_first ? 0 : 1;
  std::memcpy(p, line_break_text<layer>.data(), lf + 32);
  p += lf + indent;
  copy_short(p, scalar.data(), scalar.size());
  return p + scalar.size();
}

template <typename layer = as_text, typename V>
void write_compact(text_buffer& out, const V& v);

// One element of a compact array, with its comma unless `is_first`.
template <typename layer, typename V>
[[gnu::always_inline]] inline void write_compact_element(text_buffer& out, const V& e,
                                                         bool& is_first) {
  const std::string_view scalar = short_scalar_text(e);
  if (!scalar.empty()) {
    char* const start = out.room(33);
    char* p = start;
    *p = ',';
    p += is_first ? 0 : 1;
    copy_short(p, scalar.data(), scalar.size());
    out.commit(static_cast<std::size_t>(p + scalar.size() - start));
    is_first = false;
    return;
  }
  if (!is_first) out.put(',');
  is_first = false;
  if (is_container(e)) {
    write_compact<layer>(out, e);
  } else {
    write_scalar<layer>(out, e);
  }
}

// Copies the elements of a document's array from tape position `i` on, up
// to `end`, while they are integers that stand in its text one comma apart
// (as a compact array writes them), with a comma before them unless
// `is_first`; returns the position of the first that is not copied. Such a
// run is its own compact text, digits and commas that no layer escapes, so
// it goes out in one copy whatever its length.
inline std::uint64_t copy_integer_run(text_buffer& out, const detail::document_data& d,
                                      std::uint64_t i, std::uint64_t end, bool& is_first) {
  const std::uint64_t* tape = d.tape.data();
  using detail::is_integer_head;
  using detail::number_length;
  using detail::number_offset;
  if (i == end || !is_integer_head(tape[i])) return i;
  const std::uint64_t first = number_offset(tape[i]);
  std::uint64_t run_end = first + number_length(tape[i]);
  ++i;
  // Between two elements the text holds a comma and white space: a gap of
  // one byte is the comma alone. A block of integers one comma apart spans
  // their lengths and the commas, and as no gap is shorter, a block that
  // spans that much has no longer one: a whole block is checked by adding up
  // (a loop without a branch, which the compiler vectorises) rather than
  // element by element.
  constexpr std::uint64_t block = 64;
  while (end - i >= block) {
    std::uint64_t non_integers = 0;
    std::uint64_t lengths = 0;
    for (std::uint64_t j = i; j < i + block; ++j) {
      // is_integer_head, as bits the loop can or together.
      non_integers |= (tape[j] & 0xFE) ^ static_cast<std::uint64_t>(json::kind::unsigned_integer);
      lengths += number_length(tape[j]);
    }
    const std::uint64_t last = tape[i + block - 1];
    if (non_integers != 0 || number_offset(tape[i]) != run_end + 1 ||
        number_offset(last) + number_length(last) - number_offset(tape[i]) != lengths + block - 1) {
      break;
    }
    run_end = number_offset(last) + number_length(last);
    i += block;
  }
  for (; i < end && is_integer_head(tape[i]) && number_offset(tape[i]) == run_end + 1; ++i) {
    run_end = number_offset(tape[i]) + number_length(tape[i]);
  }
  if (!is_first) out.put(',');
  is_first = false;
  out.put(d.text + first, static_cast<std::size_t>(run_end - first));
  return i;
}

// A document's array: runs of integers copied from the text, the rest
// element by element.
template <typename layer>
[[gnu::always_inline]] inline void write_compact_document_array(text_buffer& out,
                                                                const json::node& v) {
  const detail::document_data& d = detail::tape_view::data(v);
  const std::uint64_t at = detail::tape_view::index(v);
  const std::uint64_t end = d.tape[at + 1];
  out.put('[');
  bool is_first = true;
  for (std::uint64_t i = at + 2; i < end;) {
    i = copy_integer_run(out, d, i, end, is_first);
    if (i == end) break;
    const json::node e = detail::tape_view::at(d, i);
    i = detail::tape_view::next(e);
    write_compact_element<layer>(out, e, is_first);
  }
  out.put(']');
}

template <typename layer, typename V>
[[gnu::always_inline]] inline void write_compact_object(text_buffer& out, const V& v) {
  out.put('{');
  bool is_first = true;
  for (const auto& [key, member] : v.as_object()) {
    if (is_short_plain_key(key)) {
      char* const start = out.room(short_key_room<layer>);
      char* p = start;
      *p = ',';
      p += is_first ? 0 : 1;
      out.commit(static_cast<std::size_t>(put_short_key<layer>(p, key, ":") - start));
    } else {
      if (!is_first) out.put(',');
      write_key<layer>(out, key);
      out.put(':');
    }
    is_first = false;
    if (is_container(member)) {
      write_compact<layer>(out, member);
    } else {
      write_scalar<layer>(out, member);
    }
  }
  out.put('}');
}

template <typename layer, typename V>
void write_compact(text_buffer& out, const V& v) {
  if constexpr (std::is_same_v<V, json::node>) {
    if (v.is_array()) return write_compact_document_array<layer>(out, v);
  }
  if (v.is_array()) {
    out.put('[');
    bool is_first = true;
    for (const auto& e : v.as_array()) write_compact_element<layer>(out, e, is_first);
    out.put(']');
  } else if (v.is_object()) {
    write_compact_object<layer>(out, v);
  } else {
    write_scalar<layer>(out, v);
  }
}

// A line feed and the indent of `level`: two spaces per level.
template <typename layer = as_text>
[[gnu::always_inline]] inline void write_line_break(text_buffer& out, std::size_t level) {
  constexpr std::size_t lf = layer::line_feed.size();
  constexpr std::size_t max_run = max_indent_run;
  const auto& line = line_break_text<layer>;
  std::size_t indent = 2 * level;
  if (indent < 32) {
    // A fixed-size copy (a few vector moves) into the spare room at the end
    // of the buffer; only the line feed and the indent are kept.
    std::memcpy(out.room(lf + 32), line.data(), lf + 32);
    out.commit(lf + indent);
    return;
  }
  const std::size_t first = indent < max_run ? indent : max_run;
  out.put(line.data(), lf + first);
  indent -= first;
  while (indent > 0) {
    const std::size_t n = indent < max_run ? indent : max_run;
    out.put(line.data() + lf, n);
    indent -= n;
  }
}

// Writes the elements of a document's array from tape position `i` on, up
// to `end`, while they are integers, each with its comma (unless
// `is_first`), line break and `indent` spaces (less than 32); returns the
// position of the first that is not one. An integer's text is in the
// document's text, where the loop copies it from with the tape in hand.
template <typename layer>
std::uint64_t write_integer_run(text_buffer& out, const detail::document_data& d, std::uint64_t i,
                                std::uint64_t end, bool& is_first, std::size_t indent) {
  const std::uint64_t* tape = d.tape.data();
  const char* text = d.text;
  for (; i < end; ++i) {
    const std::uint64_t head = tape[i];
    if (!detail::is_integer_head(head)) break;
    const std::string_view digits(text + detail::number_offset(head), detail::number_length(head));
    char* start = out.room(short_element_room<layer>);
    out.commit(static_cast<std::size_t>(put_short_element<layer>(start, is_first, indent, digits) -
                                        start));
    is_first = false;
  }
  return i;
}

template <typename layer, typename V>
void write_pretty(text_buffer& out, const V& v, std::size_t level);

// One element of a pretty array at `level`, `indent` spaces in: a short
// scalar goes out with its comma, line break and indent under one check for
// room; anything else after its own comma and line break.
template <typename layer, typename V>
void write_pretty_element(text_buffer& out, const V& e, bool& is_first, std::size_t indent,
                          std::size_t level) {
  if (indent < 32) {
    const std::string_view scalar = short_scalar_text(e);
    if (!scalar.empty()) {
      char* start = out.room(short_element_room<layer>);
      out.commit(static_cast<std::size_t>(
          put_short_element<layer>(start, is_first, indent, scalar) - start));
      is_first = false;
      return;
    }
  }
  if (!is_first) out.put(',');
  is_first = false;
  write_line_break<layer>(out, level + 1);
  if (is_container(e)) {
    write_pretty<layer>(out, e, level + 1);
  } else {
    write_scalar<layer>(out, e);
  }
}

// A document's array at `level`, its indent less than 32: runs of integers
// with the tape in hand, the rest element by element.
template <typename layer>
[[gnu::always_inline]] inline void write_pretty_document_array(text_buffer& out,
                                                               const json::node& v,
                                                               std::size_t level) {
  const detail::document_data& d = detail::tape_view::data(v);
  const std::uint64_t at = detail::tape_view::index(v);
  const std::uint64_t end = d.tape[at + 1];
  const std::size_t indent = 2 * (level + 1);
  out.put('[');
  bool is_first = true;
  for (std::uint64_t i = at + 2; i < end;) {
    i = write_integer_run<layer>(out, d, i, end, is_first, indent);
    if (i == end) break;
    const json::node e = detail::tape_view::at(d, i);
    i = detail::tape_view::next(e);
    write_pretty_element<layer>(out, e, is_first, indent, level);
  }
  write_line_break<layer>(out, level);
  out.put(']');
}

// A filled object at `level`.
template <typename layer, typename V>
[[gnu::always_inline]] inline void write_pretty_object(text_buffer& out, const V& v,
                                                       std::size_t level) {
  out.put('{');
  bool is_first = true;
  const std::size_t indent = 2 * (level + 1);
  for (const auto& [key, member] : v.as_object()) {
    if (indent < 32 && is_short_plain_key(key)) {
      // The comma, line break, indent, key and ": " under one check.
      constexpr std::size_t lf = layer::line_feed.size();
      char* const start = out.room(short_member_room<layer>);
      char* p = start;
      *p = ',';
      p += is_first ? 0 : 1;
      std::memcpy(p, line_break_text<layer>.data(), lf + 32);
      p = put_short_key<layer>(p + lf + indent, key, ": ");
      out.commit(static_cast<std::size_t>(p - start));
    } else {
      if (!is_first) out.put(',');
      write_line_break<layer>(out, level + 1);
      write_key<layer>(out, key);
      out.put(": ", 2);
    }
    is_first = false;
    if (is_container(member)) {
      write_pretty<layer>(out, member, level + 1);
    } else {
      write_scalar<layer>(out, member);
    }
  }
  write_line_break<layer>(out, level);
  out.put('}');
}

template <typename layer = as_text, typename V>
void write_pretty(text_buffer& out, const V& v, std::size_t level) {
  if constexpr (std::is_same_v<V, json::node>) {
    if (v.is_array() && !v.as_array().empty() && 2 * (level + 1) < 32) {
      return write_pretty_document_array<layer>(out, v, level);
    }
  }
  if (v.is_array() && !v.as_array().empty()) {
    out.put('[');
    bool is_first = true;
    const std::size_t indent = 2 * (level + 1);
    for (const auto& e : v.as_array()) write_pretty_element<layer>(out, e, is_first, indent, level);
    write_line_break<layer>(out, level);
    out.put(']');
  } else if (v.is_object() && !v.as_object().empty()) {
    write_pretty_object<layer>(out, v, level);
  } else if (v.is_array()) {
    out.put("[]", 2);
  } else if (v.is_object()) {
    out.put("{}", 2);
  } else {
    write_scalar<layer>(out, v);
  }
}

template <typename V>
std::string compact_text_of(const V& v) {
  // One byte more than the text, so that the caller can add a line feed.
  text_buffer out{std::string(), detail::compact_text_room(v) + 1 + text_buffer::slack};
  write_compact(out, v);
  return std::move(out).take();
}

template <typename V>
bool write_compact_text_of(const V& v, std::string_view tail, text_sink& sink,
                           std::size_t block_bytes) {
  text_writer out(sink, block_bytes);
  out.compact(v);
  out.raw(tail);
  return out.finish();
}

template <typename V>
std::string pretty_text_of(const V& v) {
  // Beyond the spare byte, room for the fixed-size indent copy at the end.
  text_buffer out{std::string(), detail::pretty_text_room(v) + 1 + text_buffer::slack};
  write_pretty(out, v, 0);
  return std::move(out).take();
}

}  // namespace

std::string to_compact_text(const json::value& v) { return compact_text_of(v); }
std::string to_compact_text(const json::node& v) { return compact_text_of(v); }

std::string to_pretty_text(const json::value& v) { return pretty_text_of(v); }
std::string to_pretty_text(const json::node& v) { return pretty_text_of(v); }

bool write_compact_text(const json::value& v, std::string_view tail, text_sink& sink,
                        std::size_t block_bytes) {
  return write_compact_text_of(v, tail, sink, block_bytes);
}
bool write_compact_text(const json::node& v, std::string_view tail, text_sink& sink,
                        std::size_t block_bytes) {
  return write_compact_text_of(v, tail, sink, block_bytes);
}

struct text_writer::impl {
  // Whole pieces are put into the buffer, so it has room beyond the block
  // for the largest piece that is not a string run (a float, an indent copy).
  impl(text_sink& sink, std::size_t block_bytes) : out(std::string(), block_bytes + 64) {
    out.drain_to(sink);
  }
  text_buffer out;
};

text_writer::text_writer(text_sink& sink, std::size_t block_bytes)
    : impl_(std::make_unique<impl>(sink, block_bytes)) {}
text_writer::~text_writer() = default;

void text_writer::raw(std::string_view bytes) { impl_->out.put(bytes); }
void text_writer::compact(const json::value& v) { write_compact(impl_->out, v); }
void text_writer::compact(const json::node& v) { write_compact(impl_->out, v); }
void text_writer::compact(const json::raw_value& v) {
  // The pieces go into the writer's own buffer, and so to its sink in blocks.
  class into_buffer final : public text_sink {
   public:
    explicit into_buffer(text_buffer& out) : out_(out) {}
    bool put(std::string_view piece) override {
      out_.put(piece);
      return true;
    }

   private:
    text_buffer& out_;
  } sink(impl_->out);
  write_compact_pieces(v, sink);
}

template <typename V>
void text_writer::literal_of(const V& v, text_form form) {
  text_buffer& out = impl_->out;
  out.put('"');
  if (form == text_form::pretty) {
    write_pretty<in_literal>(out, v, 0);
  } else {
    write_compact<in_literal>(out, v);
  }
  out.put('"');
}

void text_writer::text_literal(const json::value& v, text_form form) { literal_of(v, form); }
void text_writer::text_literal(const json::node& v, text_form form) { literal_of(v, form); }

bool text_writer::finish() { return impl_->out.flush(); }

void append_json_string(std::string& out, std::string_view s) {
  text_buffer buffer{std::move(out), json_string_size(s) + text_buffer::slack};
  write_string(buffer, s);
  out = std::move(buffer).take();
}

}  // namespace json
