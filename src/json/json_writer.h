#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "json/json_document.h"
#include "json/json_value.h"

namespace json {

class raw_value;

// Every writer takes a json::value or a json::node (a value inside a
// document) and writes the same text for the same value; the compact writers
// also take a json::raw_value (a value where it stands in a text), and write
// the text of the value the reader reads from it.

// The single-line form: no white space outside strings, keys in byte order.
std::string to_compact_text(const json::value& v);
std::string to_compact_text(const json::node& v);
std::string to_compact_text(const json::raw_value& v);

// Indented by two spaces per level, ": " after keys, no final line feed.
std::string to_pretty_text(const json::value& v);
std::string to_pretty_text(const json::node& v);

// What write_compact_text hands its text to, one block at a time; false
// stops the writing.
class text_sink {
 public:
  virtual bool put(std::string_view block) = 0;

 protected:
  ~text_sink() = default;
};

// A sink that takes every block and joins them into `text`: for a caller
// that wants a written text whole, small or in a test.
class string_sink final : public text_sink {
 public:
  bool put(std::string_view block) override {
    text.append(block);
    return true;
  }
  std::string text;
};

// Writes the compact text of `v` and then `tail` to `sink` in blocks of
// about `block_bytes`, so that a large text is never held whole. Returns
// false once `sink` has refused a block; nothing more is written then.
bool write_compact_text(const json::value& v, std::string_view tail, text_sink& sink,
                        std::size_t block_bytes = 64 * 1024);
bool write_compact_text(const json::node& v, std::string_view tail, text_sink& sink,
                        std::size_t block_bytes = 64 * 1024);

// Which text of a value a string literal carries.
enum class text_form { compact, pretty };

// Writes one compact text piece by piece, handing it to `sink` in blocks of
// about `block_bytes`: a line made of fixed pieces around large values is
// never held whole. Once the sink has refused a block, nothing more reaches
// it; finish() says so.
class text_writer {
 public:
  explicit text_writer(text_sink& sink, std::size_t block_bytes = 64 * 1024);
  text_writer(const text_writer&) = delete;
  text_writer& operator=(const text_writer&) = delete;
  ~text_writer();

  // Bytes as they are: the caller's own punctuation and keys.
  void raw(std::string_view bytes);
  // The compact text of `v`.
  void compact(const json::value& v);
  void compact(const json::node& v);
  void compact(const json::raw_value& v);
  // A string literal whose content is the compact or the pretty text of `v`,
  // escaped as it is written: the text is never made on its own.
  void text_literal(const json::value& v, text_form form);
  void text_literal(const json::node& v, text_form form);
  // Hands the rest to the sink; false once the sink has refused a block.
  [[nodiscard]] bool finish();

 private:
  template <typename V>
  void literal_of(const V& v, text_form form);
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Appends `s` as a JSON string literal, quotes included, with the escapes
// both writers use.
void append_json_string(std::string& out, std::string_view s);

// Lengths worked out from the value without writing the text, so that a
// caller can choose a form before making it: compact_text_size(v) is
// to_compact_text(v).size(), pretty_text_size(v) is to_pretty_text(v).size(),
// and json_string_size(s) is the length of the literal append_json_string
// writes for `s`.
std::size_t compact_text_size(const json::value& v) noexcept;
std::size_t compact_text_size(const json::node& v) noexcept;
// Walks `v` as writing its text would, and may allocate as that does.
std::size_t compact_text_size(const json::raw_value& v);
std::size_t pretty_text_size(const json::value& v) noexcept;
std::size_t pretty_text_size(const json::node& v) noexcept;
std::size_t json_string_size(std::string_view s) noexcept;

// The three lengths a reply to a tool call depends on, from one walk over
// the value: compact_text_size, compact_text_string_size and
// pretty_text_string_size.
struct text_sizes {
  std::size_t compact = 0;
  std::size_t compact_string = 0;
  std::size_t pretty_string = 0;
};
text_sizes measure_texts(const json::value& v) noexcept;
text_sizes measure_texts(const json::node& v) noexcept;
// The same for a whole document, mostly from the lengths its reader added up
// as it read; the document keeps the text of each float it writes on the way
// (json::document::complete_number_texts), for the writers that follow.
text_sizes measure_texts(json::document& d);

}  // namespace json
