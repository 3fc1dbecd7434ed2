#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/big_buffer.h"
#include "base/result.h"
#include "json/json_document.h"
#include "json/json_reader.h"
#include "json/json_text_size.h"

// The reader behind parse_document and check_json, in parts: the grammar
// that writes the tape (json_reader.cc), numbers (json_read_number.h),
// strings (json_read_string.h) and the member order of objects
// (json_member_order.h). The parts are headers that only json_reader.cc
// includes, and the reader is local to it: the compiler sees every call of
// every part, and inlines and specialises across them as within one file.
namespace json {
namespace {

using detail::count_escape;
using detail::escape_counts;
using detail::tally_container;
using detail::tally_escaped_string;
using detail::tally_plain_string;

// A 64-byte block of a run of integers (reader::parse_integer_run), a bit
// for each byte that is a digit, a comma, a minus sign, a zero.
struct run_block {
  std::uint64_t digits = 0;
  std::uint64_t commas = 0;
  std::uint64_t minuses = 0;
  std::uint64_t zeros = 0;
};

// A key's place while an object's members are put in order.
struct sort_entry {
  std::uint64_t prefix;
  std::uint32_t index;
};

// A recursive-descent reader over one text, writing the document's tape as
// it goes: each value's words are written where the value starts, a
// container's filled in when it closes. Nothing is moved once written.
// The keys of an open object wait on a scratch stack until it closes and its
// member order is worked out.
class reader {
 public:
  // What a reading keeps: the document of the text, or nothing (a check
  // that the text is one JSON value, with the same errors).
  enum class keeping { document, nothing };

  explicit reader(std::string_view text, keeping keeps = keeping::document);
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  ~reader();

  // Reads the text; on success the document gets its text from
  // `keep_text`, which is given the document's blocks to put it in (words
  // hold offsets into it, so where it ends up does not matter).
  template <typename keep>
  base::result<json::document, reader_error> read(keep keep_text) {
    skip_white();
    if (!parse_value()) return base::unexpected(error());
    skip_white();
    if (p_ != end_) {
      fail_at(p_, reader_message::trailing_characters);
      return base::unexpected(error());
    }
    keep_text(builder_.data());
    return std::move(builder_).finish();
  }

  // Reads the text keeping nothing (keeping::nothing): the value comes back
  // as its bytes in the text.
  base::result<std::string_view, reader_error> check() {
    skip_white();
    const char* start = p_;
    if (!parse_value()) return base::unexpected(error());
    const char* stop = p_;
    skip_white();
    if (p_ != end_) {
      fail_at(p_, reader_message::trailing_characters);
      return base::unexpected(error());
    }
    return std::string_view(start, static_cast<std::size_t>(stop - start));
  }

 private:
  // Position P of the error: the 1-based offset of the offending byte, or the
  // length of the text for an error found at its end.
  bool fail_at(const char* at, reader_message m) {
    message_ = m;
    offset_ = static_cast<std::size_t>(at - begin_) + 1;
    return false;
  }
  bool fail_at_end(reader_message m) {
    message_ = m;
    offset_ = static_cast<std::size_t>(end_ - begin_);
    return false;
  }

  reader_error error() const {
    // Line: 1 plus the line feeds among the first P bytes. Column: P less the
    // bytes up to and including the last of those line feeds.
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset_; ++i) {
      if (begin_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return reader_error{message_, line, offset_ - line_start};
  }

  void push(std::uint64_t word) { tape_.push_back(word); }

  // How far the blocks a value writes to are filled.
  struct fill_mark {
    std::size_t tape;
    std::size_t unescaped;
    std::size_t unwritten_floats;
  };
  fill_mark mark() const noexcept {
    return {tape_.size(), unescaped_.size(), unwritten_floats_.size()};
  }
  // A reading that keeps nothing forgets each element of a container once it
  // is read, so that its blocks stay as small as the nesting is deep.
  void forget_since(const fill_mark& m) noexcept {
    if (keeps_values_) return;
    tape_.truncate(m.tape);
    unescaped_.truncate(m.unescaped);
    unwritten_floats_.truncate(m.unwritten_floats);
  }

  // The grammar: values, literals, arrays and objects.
  void skip_white();
  bool parse_value();
  [[gnu::always_inline]] inline bool parse_element();
  bool parse_literal(std::string_view word, json::kind k, std::uint64_t data);
  bool enter(const char* bracket);
  // What follows an element of a container.
  enum class next_step { element, closed, failed };
  bool expect_next(char close);
  next_step after_element(char close, reader_message eof, reader_message expected);
  bool read_integer_run(std::uint64_t& count);
  [[gnu::noinline]] bool parse_array();
  bool parse_member();
  [[gnu::noinline]] bool parse_object();

  // Numbers.
  std::uint64_t number_head(json::kind k, const char* start, std::size_t length) const;
  void push_integer_text(json::kind k, const char* start, std::size_t length);
  bool parse_short_integer();
  std::size_t parse_integer_run();
  std::size_t write_run_words(const char* block, const run_block& bits);
  std::size_t read_run_checked(const char* block, const run_block& bits, bool& is_stopped);
  void push_float(double d, const char* start, std::size_t length);
  // A number's digits as parse_number gathers them: the significand of up
  // to 19 digits, how many there are, and the power of ten they are scaled
  // by.
  struct decimal_digits {
    std::uint64_t significand = 0;
    int digits = 0;
    std::int64_t exponent = 0;
  };
  [[gnu::noinline]] bool parse_number();
  const char* read_integer_part(const char* p, decimal_digits& d);
  const char* read_exponent(const char* p, std::int64_t& written, bool& is_positive);
  bool push_integer_number(const char* start, const char* end, bool negative,
                           const decimal_digits& d);
  bool push_float_number(const char* start, const char* integer_end, bool negative,
                         const decimal_digits& d);
  bool push_integer(const char* start, const char* end, bool negative);
  bool exponent_overflow(const char* start, bool positive_exponent, bool negative);

  // Strings.
  void push_string(bool is_unescaped, std::uint64_t offset, std::uint64_t length);
  bool parse_string_value();
  bool parse_string_rest(base::big_array<char>& out);
  void parse_string_runs(base::big_array<char>& out);
  bool parse_escape(base::big_array<char>& out);
  bool read_hex4(std::uint32_t& unit);
  bool parse_unicode_escape(base::big_array<char>& out);

  // Member order.
  std::string_view key_at(std::uint64_t at) const noexcept;
  int compare_keys(const sort_entry& a, const sort_entry& b, const std::uint64_t* keys) const;
  std::size_t put_members_in_order(std::size_t key_base);

  const bool keeps_values_;
  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  document_builder builder_;
  base::big_array<std::uint64_t>& tape_;
  base::big_array<char>& unescaped_;
  base::big_array<std::uint64_t>& order_table_;
  detail::size_tally& tally_;
  base::big_array<std::uint64_t>& unwritten_floats_;
  escape_counts escaped_;  // of the string being read
  std::vector<std::uint64_t>& keys_;
  std::vector<sort_entry>& order_;
  reader_message message_ = reader_message::expected_value;
  std::size_t offset_ = 0;
};

}  // namespace
}  // namespace json
