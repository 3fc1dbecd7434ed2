#include "json/json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "base/fill.h"
#include "base/memory_policy.h"
#include "base/text_table.h"
#include "json/json_document.h"
#include "json/json_number.h"
#include "json/json_scan.h"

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

// What each two-byte escape stands for, by the byte after the backslash;
// 0 for the others (\u, and bytes that begin no escape).
constexpr auto short_escapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// base::hex_value as a table, for the four digits of every \u escape.
constexpr auto hex_values = [] {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[std::size_t(c)] = static_cast<std::int8_t>(base::hex_value(c));
  return t;
}();

// The code unit that four hex digits at `s` write; negative when one of them
// is not a hex digit.
inline std::int32_t hex4_value(const char* s) noexcept {
  const std::int32_t h0 = hex_values[static_cast<unsigned char>(s[0])];
  const std::int32_t h1 = hex_values[static_cast<unsigned char>(s[1])];
  const std::int32_t h2 = hex_values[static_cast<unsigned char>(s[2])];
  const std::int32_t h3 = hex_values[static_cast<unsigned char>(s[3])];
  return (h0 | h1 | h2 | h3) < 0 ? -1 : h0 << 12 | h1 << 8 | h2 << 4 | h3;
}

// Writes the UTF-8 form of `c` at `buf` (room for four bytes) and returns its
// length.
inline std::size_t put_utf8(char* buf, std::uint32_t c) noexcept {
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
  return n;
}

void append_utf8(base::big_array<char>& out, std::uint32_t c) {
  out.commit(put_utf8(out.room(4), c));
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

  explicit reader(std::string_view text, keeping keeps = keeping::document)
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
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  ~reader() { stacks.release_excess(); }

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

  void skip_white() {
    while (p_ != end_ && is_white(*p_)) ++p_;
  }

  // Parses the value at p_ (white space already skipped) and pushes it.
  bool parse_value() {
    if (p_ == end_) return fail_at_end(reader_message::eof_in_value);
    return parse_element();
  }

  // parse_value at a byte that is there. Scalars are read here, inline, so
  // that an element of a container costs a call only when it is a container.
  [[gnu::always_inline]] inline bool parse_element() {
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

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // True when every number before the last comma of a block (bit i for
  // byte i; the block starts at a number) is one that parse_integer_run
  // takes: a minus sign only first, then one to eighteen digits, no leading
  // zero, not -0.
  static bool is_well_formed_run(std::uint64_t digits, std::uint64_t commas, std::uint64_t minuses,
                                 std::uint64_t zeros) noexcept {
    const std::uint64_t before_last_comma =
        (std::uint64_t{2} << (63 - __builtin_clzll(commas))) - 1;
    const std::uint64_t starts = commas << 1 | 1;
    const std::uint64_t first_digits = (starts & ~minuses) | minuses << 1;
    // Nineteen digits in a row: sixteen from a byte, then four from fifteen
    // bytes on.
    const std::uint64_t two = digits & digits >> 1;
    const std::uint64_t four = two & two >> 2;
    const std::uint64_t sixteen = four & four >> 4 & four >> 8 & four >> 12;
    const std::uint64_t nineteen = sixteen & four >> 15;
    const std::uint64_t faults = (minuses & ~starts) | (first_digits & ~digits) |
                                 (zeros & first_digits & (digits >> 1 | minuses << 1)) | nineteen;
    return (faults & before_last_comma) == 0;
  }

  // Reads, from p_, the integers of an array written compactly, each of at
  // most eighteen digits and followed by a comma ("7,-42,1000,"), and returns
  // how many; p_ is then just after the last comma. The text is looked at 64
  // bytes at a time to find every comma first, so that the place of each
  // number is known before the one before it has been read: the numbers are
  // read side by side rather than one after the other. Reads nothing when
  // the first number does not take this form; stops before the first one
  // that does not (a longer one, a float, one followed by white space or by
  // the closing bracket), which the general path reads.
  std::size_t parse_integer_run() {
    std::size_t read = 0;
    while (end_ - p_ >= 64) {
      const char* block = p_;
      std::uint64_t digits = 0;
      std::uint64_t commas = 0;
      std::uint64_t minuses = 0;
      std::uint64_t zeros = 0;
      for (int i = 0; i < 4; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i value = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
        const __m128i is_digit_byte = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
        const auto shift = 16 * i;
        const auto bits = [&](__m128i hits) {
          return std::uint64_t(unsigned(_mm_movemask_epi8(hits))) << shift;
        };
        digits |= bits(is_digit_byte);
        commas |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
        minuses |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('-')));
        zeros |= bits(_mm_cmpeq_epi8(value, _mm_setzero_si128()));
      }
      // Only the bytes before the first that is none of the three.
      const std::uint64_t others = ~(digits | commas | minuses);
      const std::uint64_t in_run = others == 0 ? ~std::uint64_t{0} : (others & (0 - others)) - 1;
      commas &= in_run;
      if (commas == 0) break;  // one long number: the general path reads it
      if (is_well_formed_run(digits, commas, minuses, zeros)) {
        // Every number up to the last comma is one the run takes: their
        // words are written without a check per number.
        const auto last_comma = static_cast<std::size_t>(63 - __builtin_clzll(commas));
        std::uint64_t* words = tape_.room(32);  // a comma at most every second byte
        const auto block_offset = static_cast<std::uint64_t>(block - begin_);
        std::size_t start = 0;
        std::size_t count = 0;
        for (; commas != 0; ++count) {
          const auto comma = static_cast<std::size_t>(__builtin_ctzll(commas));
          commas &= commas - 1;
          const std::uint64_t negative = (minuses >> start) & 1;
          words[count] = (static_cast<std::uint64_t>(json::kind::unsigned_integer) + negative) |
                         std::uint64_t{comma - start} << detail::number_length_shift |
                         (block_offset + start) << detail::number_offset_shift;
          start = comma + 1;
        }
        tape_.commit(count);
        tally_.alike += last_comma + 1 - count;  // the numbers' bytes, not the commas
        read += count;
        p_ = block + last_comma + 1;
        if (others != 0) break;
        continue;
      }
      std::size_t start = 0;
      while (commas != 0) {
        const auto comma = static_cast<std::size_t>(__builtin_ctzll(commas));
        commas &= commas - 1;
        const char* number = block + start;
        const bool negative = *number == '-';
        const std::size_t count = comma - start - (negative ? 1 : 0);
        const std::uint64_t sign_places = minuses >> start;
        // A minus sign only first; one to eighteen digits (so that the
        // value fits whatever its sign); no leading zero; not -0, a float.
        if ((sign_places & ((std::uint64_t{1} << (comma - start)) - 1)) != (negative ? 1u : 0u) ||
            count == 0 || count > 18 || (count > 1 && number[negative] == '0') ||
            (negative && count == 1 && number[1] == '0')) {
          p_ = number;
          return read;
        }
        push_integer_text(negative ? json::kind::negative_integer : json::kind::unsigned_integer,
                          number, comma - start);
        ++read;
        start = comma + 1;
      }
      p_ = block + start;
      // Stop at the run's end, and at a block without a comma (one long
      // number): the general path reads on from there.
      if (others != 0 || start == 0) break;
    }
    return read;
  }
#else
  std::size_t parse_integer_run() { return 0; }
#endif

  // A number whose text as the writers write it is [start, start + length)
  // of the text; a length of 0 when it has none there.
  std::uint64_t number_head(json::kind k, const char* start, std::size_t length) const {
    return static_cast<std::uint64_t>(k) | std::uint64_t{length} << detail::number_length_shift |
           static_cast<std::uint64_t>(start - begin_) << detail::number_offset_shift;
  }

  // An integer, written [start, start + length) in the text: its value is
  // read from there when it is asked for.
  void push_integer_text(json::kind k, const char* start, std::size_t length) {
    tally_.alike += length;
    tape_.push_back(number_head(k, start, length));
  }

  // A float, whose text in the number form is [start, start + length) of the
  // text; a length of 0 when the text has none.
  void push_float(double d, const char* start, std::size_t length) {
    if (length > 0) {
      tally_.alike += length;
    } else {
      unwritten_floats_.push_back(tape_.size());
    }
    tape_.push_back(number_head(json::kind::floating, start, length));
    tape_.push_back(std::bit_cast<std::uint64_t>(d));
  }

  // The common number first: an integer of at most seven digits, read eight
  // bytes at a time without a branch per digit. False, having read nothing,
  // for anything else (longer, a fraction or an exponent, an error, too near
  // the end of the text), which parse_number then reads.
  bool parse_short_integer() {
    const char* start = p_;
    const char* p = start + (*start == '-');
    if (end_ - p < 8) return false;
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Each byte less '0' (by exclusive or: digits become 0..9); a byte of 10
    // or more, or with its top bit set, is not a digit. Only the lowest such
    // byte is certain, as a carry can reach the byte above it; it is the one
    // used.
    const std::uint64_t values = bytes ^ 0x3030303030303030u;
    const std::uint64_t non_digits =
        ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
    if (non_digits == 0) return false;
    const int count = __builtin_ctzll(non_digits) / 8;
    if (count == 0 || (count > 1 && *p == '0')) return false;
    const char after = p[count];
    if (after == '.' || after == 'e' || after == 'E') return false;
    if (p == start) {
      p_ = p + count;
      push_integer_text(json::kind::unsigned_integer, start, static_cast<std::size_t>(count));
      return true;
    }
    if (count == 1 && *p == '0') return false;  // -0 is a float
    p_ = p + count;
    push_integer_text(json::kind::negative_integer, start, static_cast<std::size_t>(count) + 1);
    return true;
#else
    (void)bytes;
    return false;
#endif
  }

  bool parse_literal(std::string_view word, json::kind k, std::uint64_t data) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (p_ + i == end_) return fail_at_end(reader_message::eof_in_value);
      if (p_[i] != word[i]) return fail_at(p_ + i, reader_message::expected_ident);
    }
    p_ += word.size();
    push(static_cast<std::uint64_t>(k) | (data != 0 ? detail::true_flag : 0));
    tally_.alike += word.size();
    return true;
  }

  // Grammar of RFC 8259 section 6; integers that fit stay integers, every
  // other number becomes the nearest double. The digits are gathered as they
  // are checked, so that the common numbers (integers of up to 19 digits,
  // decimals that one exact operation gives) need no second look.
  [[gnu::noinline]] bool parse_number() {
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
      p = gather_digits(p, end, significand, digits);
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
      const int before = digits;
      p = gather_digits(p, end, significand, digits);
      exponent -= digits - before;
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
    const auto length = static_cast<std::size_t>(p - start);
    if (is_integer) {
      if (digits > 19) {
        if (push_integer(start, integer_end, negative)) return true;
      } else if (!negative) {
        push_integer_text(json::kind::unsigned_integer, start, length);
        return true;
      } else if (significand != 0 && significand <= std::uint64_t{1} << 63) {
        push_integer_text(json::kind::negative_integer, start, length);
        return true;
      }
    }
    double d;
    if (digits <= 19 && (json::exact_decimal_to_double(significand, exponent, negative, d) ||
                         json::extended_decimal_to_double(significand, exponent, negative, d))) {
      push_float(d, start, writes_as_itself(start, integer_end, p) ? length : 0);
      return true;
    }
    if (!json::general_decimal_to_double(std::string_view(start, length), d)) {
      return fail_at(p - 1, reader_message::number_out_of_range);
    }
    push_float(d, start, writes_as_itself(start, integer_end, p) ? length : 0);
    return true;
  }

  // True when the float [start, end), whose integer part ends at
  // `integer_end`, is written back as it stands: it has a fraction and no
  // exponent, at most 15 significant digits, and the layout of the number
  // form (the first digit's exponent E in -5..15; no trailing zero in the
  // fraction but the one of a whole number's ".0"). A float has at most one
  // text of 15 or fewer significant digits, so those are its shortest.
  static bool writes_as_itself(const char* start, const char* integer_end, const char* end) {
    if (integer_end == end || *integer_end != '.') return false;
    const char* integer = *start == '-' ? start + 1 : start;
    const char* fraction = integer_end + 1;
    for (const char* q = fraction; q != end; ++q) {
      if (!is_digit(*q)) return false;  // an exponent
    }
    const auto fraction_digits = end - fraction;
    const auto integer_digits = integer_end - integer;
    if (*integer == '0') {
      // 0.0, or 0., up to four zeros, and the digits.
      if (fraction_digits == 1 && *fraction == '0') return true;
      if (end[-1] == '0') return false;
      const char* first = fraction;
      while (*first == '0') ++first;
      return first - fraction <= 4 && end - first <= 15;
    }
    if (integer_digits > 16) return false;
    if (fraction_digits == 1 && *fraction == '0') {
      const char* last = integer_end;
      while (last[-1] == '0') --last;
      return last - integer <= 15;
    }
    return end[-1] != '0' && integer_digits + fraction_digits <= 15;
  }

  // Adds the digits from p (at least one) to `significand`, eight at a time
  // while eight are there, and counts them; returns the first byte after
  // them.
  static const char* gather_digits(const char* p, const char* end, std::uint64_t& significand,
                                   int& digits) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (end - p >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      // All eight are '0'..'9': each high nibble 3 and each low nibble, plus
      // 6, still below 16.
      if (((bytes & 0xF0F0F0F0F0F0F0F0u) |
           (((bytes + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) != 0x3333333333333333u) {
        break;
      }
      std::uint64_t v = bytes - 0x3030303030303030u;
      v = v * 10 + (v >> 8);
      v = ((v & 0x000000FF000000FFu) * 0x000F424000000064u +
           ((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u) >>
          32;
      significand = significand * 100000000 + static_cast<std::uint32_t>(v);
      digits += 8;
      p += 8;
    }
#endif
    for (; p != end && is_digit(*p); ++p) {
      significand = significand * 10 + static_cast<unsigned>(*p - '0');
      ++digits;
    }
    return p;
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
    const auto length = static_cast<std::size_t>(end - start);
    if (!negative) {
      push_integer_text(json::kind::unsigned_integer, start, length);
      return true;
    }
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (magnitude == 0 || magnitude > min_magnitude) return false;
    push_integer_text(json::kind::negative_integer, start, length);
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
    push_float(negative ? -0.0 : 0.0, start, 0);
    return true;
  }

  void push_string(bool is_unescaped, std::uint64_t offset, std::uint64_t length) {
    tape_.push_back(static_cast<std::uint64_t>(json::kind::string) |
                    (is_unescaped ? detail::unescaped_flag : 0) |
                    length << detail::string_length_shift);
    tape_.push_back(offset);
  }

  // Reads the string whose opening quote is at p_ and writes its words. A
  // string without escapes stays where it is in the text; the others are
  // unescaped into the document's buffer.
  bool parse_string_value() {
    const char* run = ++p_;
    p_ = json::find_string_special(p_, end_);
    if (p_ != end_ && *p_ == '"') {
      const auto length = static_cast<std::uint64_t>(p_ - run);
      push_string(false, static_cast<std::uint64_t>(run - begin_), length);
      tally_.alike += length;
      ++tally_.plain_strings;
      ++p_;
      return true;
    }
    const std::size_t offset = unescaped_.size();
    unescaped_.append(run, static_cast<std::size_t>(p_ - run));
    escaped_ = {};
    const bool is_read = parse_string_rest(unescaped_);
    const std::size_t length = unescaped_.size() - offset;
    push_string(true, offset, length);
    // The bytes the writers escape again are those that escapes stood for
    // (the bytes between escapes need none), counted as they were read.
    tally_.alike += length;
    tally_.compact_strings +=
        2 + escaped_.quotes + escaped_.short_controls + 5 * escaped_.other_controls;
    tally_.nested_strings +=
        4 + 3 * escaped_.quotes + 2 * escaped_.short_controls + 6 * escaped_.other_controls;
    return is_read;
  }

  // What a string's escapes stood for, as the writers escape it again.
  struct escaped_bytes {
    std::uint64_t quotes = 0;          // " and \, with one backslash
    std::uint64_t short_controls = 0;  // \b \t \n \f \r
    std::uint64_t other_controls = 0;  // \u00xx
  };

  void count_escaped(std::uint32_t c) {
    if (c == '"' || c == '\\') {
      ++escaped_.quotes;
    } else if (c < 0x20) {
      if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
        ++escaped_.short_controls;
      } else {
        ++escaped_.other_controls;
      }
    }
  }

  // Appends the rest of a string to `out`, from the first byte at p_ that
  // cannot stand in it as it is.
  bool parse_string_rest(base::big_array<char>& out) {
    for (;;) {
      parse_string_runs(out);
      const char* run = p_;
      p_ = json::find_string_special(p_, end_);
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return fail_at_end(reader_message::eof_in_string);
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return fail_at(p_, reader_message::control_character);
      if (!parse_escape(out)) return false;
    }
  }

  // The common part of a string with escapes, sixteen bytes at a time while
  // sixteen are there: each is stored whole, and the cursors move up to the
  // first byte that cannot stand in a string; a two-byte escape there
  // (\" \\ \/ \b \f \n \r \t), or a \u escape of a character or of a
  // surrogate pair, is decoded and the scan goes on. Stops at anything else
  // (the closing quote, an error, an escape near the end of the text) for
  // parse_string_rest, which reads it the slow way and names any error, and
  // before the last sixteen bytes of the text.
  void parse_string_runs(base::big_array<char>& out) {
#if defined(__SSE2__)
    const char* p = p_;
    while (end_ - p >= 16) {
      // Sixteen bytes, or the bytes before an escape and up to four that it
      // stands for.
      char* o = out.room(20);
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned mask = string_special_mask(chunk);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), chunk);
      if (mask == 0) {
        out.commit(16);
        p += 16;
        continue;
      }
      const auto k = static_cast<std::size_t>(__builtin_ctz(mask));
      out.commit(k);
      p += k;
      // A backslash that ends the text is left to parse_string_rest, which
      // says so: the byte after it is read only when there is one.
      if (*p != '\\' || end_ - p < 2) break;
      const char plain = short_escapes[static_cast<unsigned char>(p[1])];
      if (plain != 0) {
        count_escaped(static_cast<unsigned char>(plain));
        o[k] = plain;
        out.commit(1);
        p += 2;
        continue;
      }
      if (p[1] != 'u' || end_ - p < 12) break;
      const std::int32_t unit = hex4_value(p + 2);
      if (unit < 0) break;
      if (unit < 0xD800 || unit > 0xDFFF) {
        count_escaped(static_cast<std::uint32_t>(unit));
        out.commit(put_utf8(o + k, static_cast<std::uint32_t>(unit)));
        p += 6;
        continue;
      }
      if (unit > 0xDBFF || p[6] != '\\' || p[7] != 'u') break;
      const std::int32_t low = hex4_value(p + 8);
      if (low < 0xDC00 || low > 0xDFFF) break;
      out.commit(put_utf8(
          o + k, static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00))));
      p += 12;
    }
    p_ = p;
#else
    (void)out;
#endif
  }

  // p_ at a backslash inside a string.
  bool parse_escape(base::big_array<char>& out) {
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
    count_escaped(static_cast<unsigned char>(plain));
    out.push_back(plain);
    ++p_;
    return true;
  }

  // Reads the four places after the "u" at p_ and leaves p_ after them.
  // Errors in them are reported at the last of the four.
  bool read_hex4(std::uint32_t& unit) {
    if (end_ - p_ < 5) return fail_at_end(reader_message::eof_in_string);
    const std::int32_t value = hex4_value(p_ + 1);
    p_ += 4;
    if (value < 0) return fail_at(p_, reader_message::invalid_escape);
    unit = static_cast<std::uint32_t>(value);
    ++p_;
    return true;
  }

  // p_ at the "u" of a \u escape. A high surrogate must be followed at once
  // by the \u escape of a low one; a low surrogate alone is an error.
  bool parse_unicode_escape(base::big_array<char>& out) {
    std::uint32_t unit;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail_at(p_ - 1, reader_message::lone_leading_surrogate);
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
      count_escaped(unit);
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

  [[gnu::noinline]] bool parse_array() {
    if (!enter(p_)) return false;
    ++p_;
    const std::size_t at = tape_.size();
    push(0);  // the head and the end, once known
    push(0);
    const fill_mark elements = mark();
    std::uint64_t count = 0;
    skip_white();
    if (p_ == end_) return fail_at_end(reader_message::eof_in_list);
    if (*p_ != ']') {
      for (;;) {
        // The run writes every integer of a long array before it returns:
        // a reading that keeps nothing reads them one by one.
        if (keeps_values_ && (is_digit(*p_) || *p_ == '-')) {
          const std::size_t run = parse_integer_run();
          if (run > 0) {
            // The run ends after a comma.
            count += run;
            skip_white();
            if (p_ == end_) return fail_at_end(reader_message::eof_in_value);
            if (*p_ == ']') return fail_at(p_, reader_message::trailing_comma);
          }
        }
        ++count;
        if (!parse_element()) return false;
        forget_since(elements);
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
    tape_[at] = static_cast<std::uint64_t>(json::kind::json_array) | count << 8;
    tape_[at + 1] = tape_.size();
    tally_container(count, 1);
    return true;
  }

  // Adds the punctuation of a container at depth_ with `count` elements or
  // members to the tally: in the compact text its brackets and the commas,
  // and `per_member` bytes more for each (an object's colon); in the pretty
  // literal besides, before each element a line feed written \n and its
  // indent (and an object's ": " for each member), then the line feed and
  // indent of the closing bracket.
  void tally_container(std::uint64_t count, std::uint64_t per_member) {
    if (count == 0) {
      tally_.alike += 2;
      return;
    }
    const auto level = static_cast<std::uint64_t>(depth_);
    tally_.compact_layout += 1 + per_member * count;
    tally_.pretty_layout += 3 + 2 * level + count * (3 + 2 * (level + 1) + 2 * (per_member - 1));
  }

  [[gnu::noinline]] bool parse_object() {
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
    if (*p_ != '}') {
      for (;;) {
        if (*p_ != '"') return fail_at(p_, reader_message::key_must_be_a_string);
        if (keeps_values_) keys_.push_back(tape_.size());
        if (!parse_string_value()) return false;
        skip_white();
        if (p_ == end_) return fail_at_end(reader_message::eof_in_object);
        if (*p_ != ':') return fail_at(p_, reader_message::expected_colon);
        ++p_;
        skip_white();
        if (!parse_value()) return false;
        forget_since(members);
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
    const std::size_t kept = keeps_values_ ? put_members_in_order(key_base) : 0;
    // The tally counted every member read: it is out when one was dropped.
    if (kept != keys_.size() - key_base) builder_.data().is_tally_exact = false;
    tally_container(kept, 2);
    keys_.resize(key_base);
    tape_[at] = static_cast<std::uint64_t>(json::kind::json_object) | kept << 8;
    tape_[at + 1] = tape_.size();
    tape_[at + 2] = order_start;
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

  // The key whose head is at tape position `at`.
  std::string_view key_at(std::uint64_t at) const noexcept {
    const std::uint64_t head = tape_[at];
    const char* base = (head & detail::unescaped_flag) != 0 ? unescaped_.data() : begin_;
    return {base + tape_[at + 1], static_cast<std::size_t>(head >> detail::string_length_shift)};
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
      order_table_.append(keys, count);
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
  escaped_bytes escaped_;
  std::vector<std::uint64_t>& keys_;
  std::vector<sort_entry>& order_;
  reader_message message_ = reader_message::expected_value;
  std::size_t offset_ = 0;
};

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
