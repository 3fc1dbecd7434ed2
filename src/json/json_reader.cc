#include "json/json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/fill.h"
#include "json/json_document.h"
#include "json/json_number.h"
#include "json/json_scan.h"

namespace json {
namespace {

constexpr std::string_view message_texts[] = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};
static_assert(std::size(message_texts) == static_cast<std::size_t>(reader_message::count_));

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

// base::hex_value as a table, for the four digits of every \u escape.
constexpr auto hex_values = [] {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[std::size_t(c)] = static_cast<std::int8_t>(base::hex_value(c));
  return t;
}();

void append_utf8(std::string& out, std::uint32_t c) {
  char buf[4];
  std::size_t n;
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

// A key's place while an object's members are put in order.
struct sort_entry {
  std::uint64_t prefix;
  std::uint32_t index;
};

// The reader's scratch stacks. They are kept from one text to the next on
// each thread, so that reading many lines does not grow them afresh each
// time; but not beyond a bound, so that one large text does not leave its
// peak behind for the life of the thread.
struct reader_stacks {
  static constexpr std::size_t keep_bytes = 256 * 1024;

  std::vector<std::uint64_t> keys;  // tape positions of the keys of open objects
  std::vector<sort_entry> order;

  void release_excess() noexcept {
    keys.clear();
    if (keys.capacity() * sizeof(std::uint64_t) > keep_bytes)
      std::vector<std::uint64_t>().swap(keys);
    if (order.capacity() * sizeof(sort_entry) > keep_bytes) std::vector<sort_entry>().swap(order);
  }
};

// Room made at once for the tape: a value takes at least two bytes of text
// in all but a few shapes, so half a slot a byte is rarely outgrown. Only
// what is written is touched; the bound keeps the reservation of a huge
// text within what the system grants.
constexpr std::size_t max_reserved_slots = std::size_t{64} << 20;

thread_local reader_stacks stacks;

// A recursive-descent reader over one text, writing the document's tape as
// it goes: each value's slot is written where the value starts, a
// container's slot filled in when it closes. Nothing is moved once written.
// The keys of an open object wait on a scratch stack until it closes and its
// member order is worked out.
class reader {
 public:
  explicit reader(std::string_view text)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        tape_(builder_.data().tape),
        unescaped_(builder_.data().unescaped),
        order_table_(builder_.data().order),
        keys_(stacks.keys),
        order_(stacks.order) {
    stacks.keys.clear();
    const auto size = static_cast<std::size_t>(end_ - begin_);
    tape_.reserve(std::min(size / 2 + 2, max_reserved_slots));
    // Unescaped, the strings never take more bytes than the text.
    unescaped_.reserve(size);
  }
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  ~reader() { stacks.release_excess(); }

  // Reads the text; on success the document gets its text from
  // `keep_text`, which is given the document's text buffer to fill (slots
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
    keep_text(builder_.data().text);
    return std::move(builder_).finish();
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

  void skip_white() {
    while (p_ != end_ && is_white(*p_)) ++p_;
  }

  // Parses the value at p_ (white space already skipped) and pushes it.
  bool parse_value() {
    if (p_ == end_) return fail_at_end(reader_message::eof_in_value);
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
        return parse_number();
      default:
        return fail_at(p_, reader_message::expected_value);
    }
  }

  void push(json::kind k, std::uint64_t data, std::uint64_t count = 0) {
    tape_.push_back(detail::slot{static_cast<std::uint64_t>(k) | count << 8, data});
  }

  bool parse_literal(std::string_view word, json::kind k, std::uint64_t data) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (p_ + i == end_) return fail_at_end(reader_message::eof_in_value);
      if (p_[i] != word[i]) return fail_at(p_ + i, reader_message::expected_ident);
    }
    p_ += word.size();
    push(k, data);
    return true;
  }

  // Grammar of RFC 8259 section 6; integers that fit stay integers, every
  // other number becomes the nearest double. The digits are gathered as they
  // are checked, so that the common numbers (integers of up to 19 digits,
  // decimals that one exact operation gives) need no second look.
  bool parse_number() {
    // Locals rather than the members: the bytes read are chars, which may
    // alias anything, so the compiler would otherwise store p_ at every digit.
    const char* p = p_;
    const char* const end = end_;
    const char* start = p;
    const bool negative = *p == '-';
    if (negative && ++p == end) return fail_at_end(reader_message::eof_in_value);
    // Every digit but a lone leading zero; past 19 digits the significand
    // has wrapped and is not used.
    std::uint64_t significand = 0;
    int digits = 0;
    if (*p == '0') {
      ++p;
      if (p != end && is_digit(*p)) return fail_at(p, reader_message::invalid_number);
    } else if (is_digit(*p)) {
      do {
        significand = significand * 10 + static_cast<unsigned>(*p - '0');
        ++digits;
      } while (++p != end && is_digit(*p));
    } else {
      return fail_at(p, reader_message::invalid_number);
    }
    const char* integer_end = p;
    bool is_integer = true;
    std::int64_t exponent = 0;
    if (p != end && *p == '.') {
      is_integer = false;
      if (++p == end) return fail_at_end(reader_message::eof_in_value);
      if (!is_digit(*p)) return fail_at(p, reader_message::invalid_number);
      do {
        significand = significand * 10 + static_cast<unsigned>(*p - '0');
        ++digits;
        --exponent;
      } while (++p != end && is_digit(*p));
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      is_integer = false;
      if (++p == end) return fail_at_end(reader_message::eof_in_value);
      bool positive_exponent = true;
      if (*p == '+' || *p == '-') {
        positive_exponent = *p == '+';
        if (++p == end) return fail_at_end(reader_message::eof_in_value);
      }
      if (!is_digit(*p)) return fail_at(p, reader_message::invalid_number);
      std::int64_t written = 0;
      for (; p != end && is_digit(*p); ++p) {
        written = written * 10 + (*p - '0');
        if (written > INT32_MAX) {
          p_ = p;
          return exponent_overflow(start, positive_exponent, negative);
        }
      }
      exponent += positive_exponent ? written : -written;
    }
    p_ = p;
    if (is_integer) {
      if (digits > 19) {
        if (push_integer(start, integer_end, negative)) return true;
      } else if (!negative) {
        push(json::kind::unsigned_integer, significand);
        return true;
      } else if (significand != 0 && significand <= std::uint64_t{1} << 63) {
        push(json::kind::negative_integer, 0 - significand);
        return true;
      }
    }
    double d;
    if (digits <= 19 && json::exact_decimal_to_double(significand, exponent, negative, d)) {
      push(json::kind::floating, std::bit_cast<std::uint64_t>(d));
      return true;
    }
    if (!json::general_decimal_to_double(
            std::string_view(start, static_cast<std::size_t>(p - start)), d)) {
      return fail_at(p - 1, reader_message::number_out_of_range);
    }
    push(json::kind::floating, std::bit_cast<std::uint64_t>(d));
    return true;
  }

  // Pushes the integer [start, end) when it fits its representation; "-0"
  // and integers beyond 64 bits are left to the float conversion.
  bool push_integer(const char* start, const char* end, bool negative) {
    const char* digits = negative ? start + 1 : start;
    const std::size_t count = static_cast<std::size_t>(end - digits);
    if (count > 20) return false;
    std::uint64_t magnitude = 0;
    for (const char* q = digits; q != end; ++q) {
      const auto digit = static_cast<unsigned>(*q - '0');
      if (magnitude > (UINT64_MAX - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
      push(json::kind::unsigned_integer, magnitude);
      return true;
    }
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (magnitude == 0 || magnitude > min_magnitude) return false;
    push(json::kind::negative_integer, 0 - magnitude);
    return true;
  }

  // The written exponent at p_ has just outgrown a signed 32-bit integer.
  bool exponent_overflow(const char* start, bool positive_exponent, bool negative) {
    bool zero_significand = true;
    for (const char* q = start; *q != 'e' && *q != 'E'; ++q) {
      if (*q >= '1' && *q <= '9') {
        zero_significand = false;
        break;
      }
    }
    if (positive_exponent && !zero_significand) {
      return fail_at(p_, reader_message::number_out_of_range);
    }
    while (p_ != end_ && is_digit(*p_)) ++p_;
    push(json::kind::floating, std::bit_cast<std::uint64_t>(negative ? -0.0 : 0.0));
    return true;
  }

  void push_string(bool is_unescaped, std::uint64_t offset, std::uint64_t length) {
    tape_.push_back(detail::slot{static_cast<std::uint64_t>(json::kind::string) |
                                     (is_unescaped ? detail::unescaped_flag : 0) |
                                     length << detail::string_length_shift,
                                 offset});
  }

  // Reads the string whose opening quote is at p_ and writes its slot. A
  // string without escapes stays where it is in the text; the others are
  // unescaped into the document's buffer.
  bool parse_string_value() {
    const char* run = ++p_;
    p_ = json::find_string_special(p_, end_);
    if (p_ != end_ && *p_ == '"') {
      push_string(false, static_cast<std::uint64_t>(run - begin_),
                  static_cast<std::uint64_t>(p_ - run));
      ++p_;
      return true;
    }
    const std::size_t offset = unescaped_.size();
    unescaped_.append(run, static_cast<std::size_t>(p_ - run));
    const bool is_read = parse_string_rest(unescaped_);
    push_string(true, offset, unescaped_.size() - offset);
    return is_read;
  }

  // Appends the rest of a string to `out`, from the first byte at p_ that
  // cannot stand in it as it is.
  bool parse_string_rest(std::string& out) {
    for (;;) {
      if (p_ == end_) return fail_at_end(reader_message::eof_in_string);
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return fail_at(p_, reader_message::control_character);
      if (!parse_escape(out)) return false;
      const char* run = p_;
      p_ = json::find_string_special(p_, end_);
      out.append(run, static_cast<std::size_t>(p_ - run));
    }
  }

  // p_ at a backslash inside a string.
  bool parse_escape(std::string& out) {
    if (++p_ == end_) return fail_at_end(reader_message::eof_in_string);
    char plain;
    switch (*p_) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        return parse_unicode_escape(out);
      default:
        return fail_at(p_, reader_message::invalid_escape);
    }
    out.push_back(plain);
    ++p_;
    return true;
  }

  // Reads the four places after the "u" at p_ and leaves p_ after them.
  // Errors in them are reported at the last of the four.
  bool read_hex4(std::uint32_t& unit) {
    if (end_ - p_ < 5) return fail_at_end(reader_message::eof_in_string);
    unit = 0;
    bool is_valid = true;
    for (int i = 1; i <= 4; ++i) {
      const int h = hex_values[static_cast<unsigned char>(p_[i])];
      is_valid &= h >= 0;
      unit = unit << 4 | static_cast<std::uint32_t>(h & 0xF);
    }
    p_ += 4;
    if (!is_valid) return fail_at(p_, reader_message::invalid_escape);
    ++p_;
    return true;
  }

  // p_ at the "u" of a \u escape. A high surrogate must be followed at once
  // by the \u escape of a low one; a low surrogate alone is an error.
  bool parse_unicode_escape(std::string& out) {
    std::uint32_t unit;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail_at(p_ - 1, reader_message::lone_leading_surrogate);
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(out, unit);
      return true;
    }
    if (p_ == end_) return fail_at_end(reader_message::eof_in_string);
    if (*p_ != '\\') return fail_at(p_, reader_message::unexpected_end_of_hex_escape);
    if (++p_ == end_) return fail_at_end(reader_message::eof_in_string);
    if (*p_ != 'u') return fail_at(p_, reader_message::unexpected_end_of_hex_escape);
    std::uint32_t low;
    if (!read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
      return fail_at(p_ - 1, reader_message::lone_leading_surrogate);
    }
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  bool enter(const char* bracket) {
    if (depth_ == max_depth) return fail_at(bracket, reader_message::recursion_limit_exceeded);
    ++depth_;
    return true;
  }

  bool parse_array() {
    if (!enter(p_)) return false;
    ++p_;
    const std::size_t at = tape_.size();
    push(json::kind::json_array, 0);
    std::uint64_t count = 0;
    skip_white();
    if (p_ == end_) return fail_at_end(reader_message::eof_in_list);
    if (*p_ != ']') {
      for (;;) {
        ++count;
        if (!parse_value()) return false;
        skip_white();
        if (p_ == end_) return fail_at_end(reader_message::eof_in_list);
        if (*p_ == ']') break;
        if (*p_ != ',') return fail_at(p_, reader_message::expected_list_comma_or_end);
        ++p_;
        skip_white();
        if (p_ == end_) return fail_at_end(reader_message::eof_in_value);
        if (*p_ == ']') return fail_at(p_, reader_message::trailing_comma);
      }
    }
    ++p_;
    --depth_;
    tape_[at] =
        detail::slot{static_cast<std::uint64_t>(json::kind::json_array) | count << 8, tape_.size()};
    return true;
  }

  bool parse_object() {
    if (!enter(p_)) return false;
    ++p_;
    const std::size_t at = tape_.size();
    push(json::kind::json_object, 0);
    push(json::kind::null, 0);  // where the member order starts, once known
    const std::size_t key_base = keys_.size();
    skip_white();
    if (p_ == end_) return fail_at_end(reader_message::eof_in_object);
    if (*p_ != '}') {
      for (;;) {
        if (*p_ != '"') return fail_at(p_, reader_message::key_must_be_a_string);
        keys_.push_back(tape_.size());
        if (!parse_string_value()) return false;
        skip_white();
        if (p_ == end_) return fail_at_end(reader_message::eof_in_object);
        if (*p_ != ':') return fail_at(p_, reader_message::expected_colon);
        ++p_;
        skip_white();
        if (!parse_value()) return false;
        skip_white();
        if (p_ == end_) return fail_at_end(reader_message::eof_in_object);
        if (*p_ == '}') break;
        if (*p_ != ',') return fail_at(p_, reader_message::expected_object_comma_or_end);
        ++p_;
        skip_white();
        if (p_ == end_) return fail_at_end(reader_message::eof_in_value);
        if (*p_ == '}') return fail_at(p_, reader_message::trailing_comma);
      }
    }
    ++p_;
    --depth_;
    const std::size_t order_start = order_table_.size();
    const std::size_t kept = put_members_in_order(key_base);
    keys_.resize(key_base);
    tape_[at] =
        detail::slot{static_cast<std::uint64_t>(json::kind::json_object) | kept << 8, tape_.size()};
    tape_[at + 1].data = order_start;
    return true;
  }

  // The first eight bytes of a key as a big-endian number, zero-padded: two
  // keys whose prefixes differ are ordered by them, as bytes compare.
  static std::uint64_t key_prefix(std::string_view key) noexcept {
    const auto* d = reinterpret_cast<const unsigned char*>(key.data());
    const std::size_t n = key.size() < 8 ? key.size() : 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Loads that stay inside the key (overlapping for 4 to 8 bytes) give the
    // bytes in memory order, lowest first; a byte swap makes them big-endian.
    std::uint64_t x = 0;
    if (n >= 4) {
      std::uint32_t head;
      std::uint32_t tail;
      std::memcpy(&head, d, 4);
      std::memcpy(&tail, d + n - 4, 4);
      x = head | std::uint64_t{tail} << (8 * (n - 4));
    } else if (n > 0) {
      x = d[0] | std::uint64_t{d[n / 2]} << (8 * (n / 2)) |
          std::uint64_t{d[n - 1]} << (8 * (n - 1));
    }
    return __builtin_bswap64(x);
#else
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < n ? d[i] : 0);
    return prefix;
#endif
  }

  // The key whose slot is at tape position `at`.
  std::string_view key_at(std::uint64_t at) const noexcept {
    const detail::slot& s = tape_[at];
    const char* base = (s.head & detail::unescaped_flag) != 0 ? unescaped_.data() : begin_;
    return {base + s.data, static_cast<std::size_t>(s.head >> detail::string_length_shift)};
  }

  // Byte order of keys; -1, 0 or 1.
  int compare_keys(const sort_entry& a, const sort_entry& b, const std::uint64_t* keys) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    const int c = key_at(keys[a.index]).compare(key_at(keys[b.index]));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  // Appends the tape positions of the keys of the object whose keys wait on
  // the stack from `key_base` to the order table, in key order, the last of
  // equal keys kept; returns how many it kept. The order is worked out once
  // per object: inserting members one by one is quadratic on a large answer.
  std::size_t put_members_in_order(std::size_t key_base) {
    const std::size_t count = keys_.size() - key_base;
    const std::uint64_t* keys = keys_.data() + key_base;
    order_.resize(count);
    bool is_ascending = true;
    for (std::size_t i = 0; i < count; ++i) {
      order_[i] = sort_entry{key_prefix(key_at(keys[i])), static_cast<std::uint32_t>(i)};
      if (i > 0 && is_ascending) is_ascending = compare_keys(order_[i - 1], order_[i], keys) < 0;
    }
    if (is_ascending) {
      order_table_.insert(order_table_.end(), keys, keys + count);
      return count;
    }
    // Stable, so that of equal keys the later one stays later.
    const auto less = [this, keys](const sort_entry& a, const sort_entry& b) {
      return compare_keys(a, b, keys) < 0;
    };
    if (count <= 24) {
      for (std::size_t i = 1; i < count; ++i) {
        const sort_entry e = order_[i];
        std::size_t j = i;
        for (; j > 0 && less(e, order_[j - 1]); --j) order_[j] = order_[j - 1];
        order_[j] = e;
      }
    } else {
      std::stable_sort(order_.begin(), order_.end(), less);
    }
    std::size_t kept = 0;
    json::keep_last_of_equal_keys(
        count, [&](std::size_t i) { return compare_keys(order_[i], order_[i + 1], keys) == 0; },
        [&](std::size_t i) {
          order_table_.push_back(keys[order_[i].index]);
          ++kept;
        });
    return kept;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  document_builder builder_;
  std::vector<detail::slot>& tape_;
  std::string& unescaped_;
  std::vector<std::uint64_t>& order_table_;
  std::vector<std::uint64_t>& keys_;
  std::vector<sort_entry>& order_;
  reader_message message_ = reader_message::expected_value;
  std::size_t offset_ = 0;
};

}  // namespace

std::string_view message_text(reader_message m) {
  return message_texts[static_cast<std::size_t>(m)];
}

std::string reader_error::text() const {
  return base::fill("{} at line {} column {}", message_text(message), std::to_string(line),
                    std::to_string(column));
}

base::result<json::document, reader_error> parse_document(std::string&& text) {
  reader r(text);
  return r.read([&](std::string& kept) { kept = std::move(text); });
}

base::result<json::document, reader_error> parse_document(std::string_view text) {
  reader r(text);
  return r.read([&](std::string& kept) { kept.assign(text); });
}

base::result<json::value, reader_error> parse_json(std::string_view text) {
  auto document = parse_document(text);
  if (!document) return base::unexpected(document.error());
  return document->root().to_value();
}

}  // namespace json
