#include "json/json_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/fill.h"
#include "base/memory_policy.h"
#include "base/text_table.h"
#include "json/json_document.h"
#include "json/json_member_order.h"
#include "json/json_read_number.h"
#include "json/json_read_string.h"
#include "json/json_tape_reader.h"

namespace json {
namespace {

constexpr base::text_table<reader_message> message_texts{{
    {reader_message::eof_in_list, "EOF while parsing a list"},
    {reader_message::eof_in_object, "EOF while parsing an object"},
    {reader_message::eof_in_string, "EOF while parsing a string"},
    {reader_message::eof_in_value, "EOF while parsing a value"},
    {reader_message::expected_colon, "expected `:`"},
    {reader_message::expected_list_comma_or_end, "expected `,` or `]`"},
    {reader_message::expected_object_comma_or_end, "expected `,` or `}`"},
    {reader_message::expected_ident, "expected ident"},
    {reader_message::expected_value, "expected value"},
    {reader_message::invalid_escape, "invalid escape"},
    {reader_message::invalid_number, "invalid number"},
    {reader_message::number_out_of_range, "number out of range"},
    {reader_message::control_character,
     "control character (\\u0000-\\u001F) found while parsing a string"},
    {reader_message::key_must_be_a_string, "key must be a string"},
    {reader_message::lone_leading_surrogate, "lone leading surrogate in hex escape"},
    {reader_message::trailing_comma, "trailing comma"},
    {reader_message::trailing_characters, "trailing characters"},
    {reader_message::unexpected_end_of_hex_escape, "unexpected end of hex escape"},
    {reader_message::recursion_limit_exceeded, "recursion limit exceeded"},
}};

// At most this many arrays and objects may be open at once.
constexpr int max_depth = 127;

using base::is_digit;

// JSON white space only: no form feed, no-break space or byte-order mark.
constexpr auto white_space = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
  return t;
}();

constexpr bool is_white(char c) noexcept { return white_space[static_cast<unsigned char>(c)]; }

// The reader's scratch stacks. They are kept from one text to the next on
// each thread, so that reading many lines does not grow them afresh each
// time; but not beyond a bound, so that one large text does not leave its
// peak behind for the life of the thread.
struct reader_stacks {
  std::vector<std::uint64_t> keys;  // tape positions of the keys of open objects
  std::vector<sort_entry> order;

  void release_excess() noexcept {
    keys.clear();
    const std::size_t keep_bytes = base::memory().kept_scratch_bytes;
    if (keys.capacity() * sizeof(std::uint64_t) > keep_bytes)
      std::vector<std::uint64_t>().swap(keys);
    if (order.capacity() * sizeof(sort_entry) > keep_bytes) std::vector<sort_entry>().swap(order);
  }
};

// Room made at once for the document's blocks, as a share of the text: a
// byte of tape a byte of text (a word for every eight bytes, where API records
// take one for every ten or so), an eighth of the text for unescaped strings
// and a word of the order table for 64 bytes. A text that needs more grows a
// block by doubling, which moves mapped storage without copying it, so no
// block reserves more than twice what it holds or its first room, whatever
// the text: reserved room is address space, which a memory limit counts
// whether or not it is written. The bound keeps the first room of a huge
// text within what the system grants.
constexpr std::size_t max_reserved_words = std::size_t{128} << 20;

thread_local reader_stacks stacks;

reader::reader(std::string_view text, keeping keeps)
    : keeps_values_(keeps == keeping::document),
      begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      tape_(builder_.data().tape),
      unescaped_(builder_.data().unescaped),
      order_table_(builder_.data().order),
      tally_(builder_.data().tally),
      unwritten_floats_(builder_.data().unwritten_floats),
      keys_(stacks.keys),
      order_(stacks.order) {
  stacks.keys.clear();
  if (!keeps_values_) return;
  const auto size = static_cast<std::size_t>(end_ - begin_);
  tape_.reserve(std::min(size / 8 + 16, max_reserved_words));
  unescaped_.reserve(size / 8);
  order_table_.reserve(size / 64 + 1);
}

reader::~reader() { stacks.release_excess(); }

// Answers are mostly compact text: a byte above the space character, the
// common case, is settled by one comparison before the table is read.
inline void reader::skip_white() {
  if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') [[likely]]
    return;
  while (p_ != end_ && is_white(*p_)) ++p_;
}

// Parses the value at p_ (white space already skipped) and pushes it.
inline bool reader::parse_value() {
  if (p_ == end_) return fail_at_end(reader_message::eof_in_value);
  return parse_element();
}

// parse_value at a byte that is there. Scalars are read here, inline, so
// that an element of a container costs a call only when it is a container.
inline bool reader::parse_element() {
  switch (*p_) {
    case '"':
      return parse_string_value();
    case '[':
      return parse_array();
    case '{':
      return parse_object();
    case 't':
      return parse_literal("true", json::kind::boolean, 1);
    case 'f':
      return parse_literal("false", json::kind::boolean, 0);
    case 'n':
      return parse_literal("null", json::kind::null, 0);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return parse_short_integer() || parse_number();
    default:
      return fail_at(p_, reader_message::expected_value);
  }
}

inline bool reader::parse_literal(std::string_view word, json::kind k, std::uint64_t data) {
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (p_ + i == end_) return fail_at_end(reader_message::eof_in_value);
    if (p_[i] != word[i]) return fail_at(p_ + i, reader_message::expected_ident);
  }
  p_ += word.size();
  push(static_cast<std::uint64_t>(k) | (data != 0 ? detail::true_flag : 0));
  tally_.alike += word.size();
  return true;
}

inline bool reader::enter(const char* bracket) {
  if (depth_ == max_depth) return fail_at(bracket, reader_message::recursion_limit_exceeded);
  ++depth_;
  return true;
}

// White space after a comma, then the next element: neither the end of the
// text nor `close` (a trailing comma).
[[gnu::always_inline]] inline bool reader::expect_next(char close) {
  skip_white();
  if (p_ == end_) return fail_at_end(reader_message::eof_in_value);
  if (*p_ == close) return fail_at(p_, reader_message::trailing_comma);
  return true;
}

// White space after an element, then `close` (the container ends) or a
// comma and the start of the next element; `eof` and `expected` are the
// errors of an array or of an object.
[[gnu::always_inline]] inline reader::next_step reader::after_element(char close,
                                                                      reader_message eof,
                                                                      reader_message expected) {
  skip_white();
  if (p_ == end_) {
    fail_at_end(eof);
    return next_step::failed;
  }
  if (*p_ == close) return next_step::closed;
  if (*p_ != ',') {
    fail_at(p_, expected);
    return next_step::failed;
  }
  ++p_;
  return expect_next(close) ? next_step::element : next_step::failed;
}

// At an array's element: a run of integers, when one starts here, added to
// `count`. The run writes every integer of a long array before it returns:
// a reading that keeps nothing reads them one by one.
[[gnu::always_inline]] inline bool reader::read_integer_run(std::uint64_t& count) {
  if (!keeps_values_ || !(is_digit(*p_) || *p_ == '-')) return true;
  const std::size_t run = parse_integer_run();
  if (run == 0) return true;
  // The run ends after a comma.
  count += run;
  return expect_next(']');
}

bool reader::parse_array() {
  if (!enter(p_)) return false;
  ++p_;
  const std::size_t at = tape_.size();
  push(0);  // the head and the end, once known
  push(0);
  const fill_mark elements = mark();
  std::uint64_t count = 0;
  skip_white();
  if (p_ == end_) return fail_at_end(reader_message::eof_in_list);
  for (bool is_open = *p_ != ']'; is_open;) {
    if (!read_integer_run(count)) return false;
    ++count;
    if (!parse_element()) return false;
    forget_since(elements);
    const next_step next =
        after_element(']', reader_message::eof_in_list, reader_message::expected_list_comma_or_end);
    if (next == next_step::failed) return false;
    is_open = next == next_step::element;
  }
  ++p_;
  --depth_;
  tape_[at] = static_cast<std::uint64_t>(json::kind::json_array) | count << 8;
  tape_[at + 1] = tape_.size();
  tally_container(tally_, count, 1, static_cast<std::uint64_t>(depth_));
  return true;
}

// One member of an object: the key, its colon and its value.
[[gnu::always_inline]] inline bool reader::parse_member() {
  if (*p_ != '"') return fail_at(p_, reader_message::key_must_be_a_string);
  if (keeps_values_) keys_.push_back(tape_.size());
  if (!parse_string_value()) return false;
  skip_white();
  if (p_ == end_) return fail_at_end(reader_message::eof_in_object);
  if (*p_ != ':') return fail_at(p_, reader_message::expected_colon);
  ++p_;
  skip_white();
  return parse_value();
}

bool reader::parse_object() {
  if (!enter(p_)) return false;
  ++p_;
  const std::size_t at = tape_.size();
  push(0);  // the head, the end and where the member order starts, once known
  push(0);
  push(0);
  const fill_mark members = mark();
  const std::size_t key_base = keys_.size();
  skip_white();
  if (p_ == end_) return fail_at_end(reader_message::eof_in_object);
  for (bool is_open = *p_ != '}'; is_open;) {
    if (!parse_member()) return false;
    forget_since(members);
    const next_step next = after_element('}', reader_message::eof_in_object,
                                         reader_message::expected_object_comma_or_end);
    if (next == next_step::failed) return false;
    is_open = next == next_step::element;
  }
  ++p_;
  --depth_;
  const std::size_t order_start = order_table_.size();
  const std::size_t kept = keeps_values_ ? put_members_in_order(key_base) : 0;
  // The tally counted every member read: it is out when one was dropped.
  if (kept != keys_.size() - key_base) builder_.data().is_tally_exact = false;
  tally_container(tally_, kept, 2, static_cast<std::uint64_t>(depth_));
  keys_.resize(key_base);
  tape_[at] = static_cast<std::uint64_t>(json::kind::json_object) | kept << 8;
  tape_[at + 1] = tape_.size();
  tape_[at + 2] = order_start;
  return true;
}

}  // namespace

std::string_view message_text(reader_message m) { return message_texts.text(m); }

std::string reader_error::text() const {
  return base::fill("{} at line {} column {}", message_text(message), line, column);
}

base::result<json::document, reader_error> parse_document(std::string&& text) {
  reader r(text);
  return r.read([&](detail::document_data& d) {
    d.text_string = std::move(text);
    d.text = d.text_string.data();
    d.text_size = d.text_string.size();
  });
}

base::result<json::document, reader_error> parse_document(base::big_array<char>&& text) {
  reader r(base::as_text(text));
  return r.read([&](detail::document_data& d) {
    d.text_size = text.size();
    d.text_buffer = std::move(text);
    d.text = d.text_buffer.data();
  });
}

base::result<json::document, reader_error> parse_document(std::string_view text) {
  reader r(text);
  return r.read([&](detail::document_data& d) {
    // A large copy goes where large buffers go.
    if (text.size() < base::memory().map_threshold_bytes) {
      d.text_string.assign(text);
      d.text = d.text_string.data();
    } else {
      d.text_buffer.append(text.data(), text.size());
      d.text = d.text_buffer.data();
    }
    d.text_size = text.size();
  });
}

base::result<raw_value, reader_error> check_json(std::string_view text) {
  auto checked = reader(text, reader::keeping::nothing).check();
  if (!checked) return base::unexpected(checked.error());
  return raw_value(*checked);
}

base::result<json::value, reader_error> parse_json(std::string_view text) {
  auto document = parse_document(text);
  if (!document) return base::unexpected(document.error());
  return document->root().to_value();
}

}  // namespace json
