#include "json/json_raw.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/ascii.h"
#include "json/json_number.h"
#include "json/json_scan.h"

namespace json {
namespace {

// Every walk here reads a text the reader accepted, and relies on it: it
// checks nothing, and stops only where that text must have a byte it stops
// at.

constexpr bool is_white(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// White space inside a container: a closing bracket always follows.
const char* skip_white(const char* p) noexcept {
  while (is_white(*p)) ++p;
  return p;
}

// Just past the string literal whose opening quote is at `p`. Only a
// quotation mark or a backslash stops the scan (the text holds no raw
// control byte); the byte after a backslash, and the digits of a \u escape,
// are never either.
const char* string_end(const char* p, const char* end) noexcept {
  ++p;
  for (;;) {
    p = find_string_special(p, end);
    if (*p == '"') return p + 1;
    p += 2;
  }
}

// Just past the value at `p`.
const char* value_end(const char* p, const char* end) noexcept {
  if (*p == '"') return string_end(p, end);
  if (*p != '[' && *p != '{') {
    // A number or a literal runs to a delimiter or the end of the text.
    while (p != end && *p != ',' && *p != ']' && *p != '}' && !is_white(*p)) ++p;
    return p;
  }
  std::size_t depth = 0;
  for (;;) {
    switch (*p) {
      case '"':
        p = string_end(p, end);
        continue;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        if (--depth == 0) return p + 1;
        break;
      default:
        break;
    }
    ++p;
  }
}

// Where the value of the member whose key's opening quote is at `key` begins.
const char* member_value(const char* key, const char* end) noexcept {
  return skip_white(skip_white(string_end(key, end)) + 1);
}

std::uint32_t hex4(const char* p) noexcept {
  std::uint32_t unit = 0;
  for (int i = 0; i < 4; ++i) unit = unit << 4 | static_cast<std::uint32_t>(base::hex_value(p[i]));
  return unit;
}

// The escape whose backslash is at `p`: sets `c` to the character it stands
// for and returns where the string goes on. A high surrogate is always
// followed by the \u escape of a low one, and the pair is one character.
const char* decode_escape(const char* p, std::uint32_t& c) noexcept {
  switch (p[1]) {
    case 'b':
      c = '\b';
      break;
    case 'f':
      c = '\f';
      break;
    case 'n':
      c = '\n';
      break;
    case 'r':
      c = '\r';
      break;
    case 't':
      c = '\t';
      break;
    case 'u':
      c = hex4(p + 2);
      if (c >= 0xD800 && c <= 0xDBFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (hex4(p + 8) - 0xDC00);
        return p + 12;
      }
      return p + 6;
    default:  // a quotation mark, a backslash or a slash: itself
      c = static_cast<unsigned char>(p[1]);
      break;
  }
  return p + 2;
}

// Writes `c` (a Unicode scalar value) in UTF-8 at `out`; returns the length.
std::size_t encode_utf8(char* out, std::uint32_t c) noexcept {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The bytes of a string's characters, escapes decoded, one at a time: keys
// are compared this way, as the reader compares the keys it unescaped.
class string_bytes {
 public:
  explicit string_bytes(const char* quote) noexcept : p_(quote + 1) {}
  // The next byte, or -1 past the last one.
  int next() noexcept {
    if (at_ < held_) return static_cast<unsigned char>(held_bytes_[at_++]);
    if (*p_ == '"') return -1;
    if (*p_ != '\\') return static_cast<unsigned char>(*p_++);
    std::uint32_t c;
    p_ = decode_escape(p_, c);
    held_ = encode_utf8(held_bytes_, c);
    at_ = 1;
    return static_cast<unsigned char>(held_bytes_[0]);
  }

 private:
  const char* p_;
  char held_bytes_[4];
  std::size_t held_ = 0;
  std::size_t at_ = 0;
};

// The byte order of the keys whose opening quotes are at `a` and `b`; -1, 0
// or 1. A key that is a prefix of the other comes first.
int compare_keys(const char* a, const char* b) noexcept {
  string_bytes x(a);
  string_bytes y(b);
  for (;;) {
    const int i = x.next();
    const int j = y.next();
    if (i != j) return i < j ? -1 : 1;
    if (i < 0) return 0;
  }
}

bool key_equals(const char* quote, std::string_view key) noexcept {
  string_bytes x(quote);
  for (const char c : key) {
    if (x.next() != static_cast<unsigned char>(c)) return false;
  }
  return x.next() < 0;
}

// True when the decimal digits `digits` (no leading zero) are at most `max`.
bool at_most(std::string_view digits, std::string_view max) noexcept {
  return digits.size() < max.size() || (digits.size() == max.size() && digits <= max);
}

// The kind the reader reads a number literal as: an integer that fits its
// representation stays one, and everything else ("-0" too) is a float.
json::kind number_kind(std::string_view literal) noexcept {
  if (literal.find_first_of(".eE") != std::string_view::npos) return json::kind::floating;
  if (literal[0] != '-') {
    return at_most(literal, "18446744073709551615") ? json::kind::unsigned_integer
                                                    : json::kind::floating;
  }
  const std::string_view magnitude = literal.substr(1);
  return magnitude != "0" && at_most(magnitude, "9223372036854775808")
             ? json::kind::negative_integer
             : json::kind::floating;
}

// The float a number literal reads as. A written exponent with more digits
// than a signed 32-bit integer holds is accepted by the reader only when it
// makes the number 0.0 (with its sign).
double literal_double(std::string_view literal) noexcept {
  const std::size_t e = literal.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::size_t i = e + 1;
    if (literal[i] == '+' || literal[i] == '-') ++i;
    std::int64_t written = 0;
    for (; i < literal.size(); ++i) {
      written = written * 10 + (literal[i] - '0');
      if (written > INT32_MAX) return literal[0] == '-' ? -0.0 : 0.0;
    }
  }
  double d = 0.0;
  (void)decimal_to_double(literal, d);
  return d;
}

// Writes the compact text of a value to a sink, walking its text.
class compact_writer {
 public:
  compact_writer(text_sink& out, const char* end) noexcept : out_(out), end_(end) {}

  // Writes the value at `p`; returns just past it.
  const char* value(const char* p) {
    switch (*p) {
      case '{':
        return object(p);
      case '[':
        return array(p);
      case '"':
        return string(p);
      case 't':
        put("true");
        return p + 4;
      case 'f':
        put("false");
        return p + 5;
      case 'n':
        put("null");
        return p + 4;
      default:
        return number(p);
    }
  }

 private:
  void put(std::string_view piece) { (void)out_.put(piece); }

  const char* array(const char* p) {
    p = skip_white(p + 1);
    if (*p == ']') {
      put("[]");
      return p + 1;
    }
    put("[");
    for (;;) {
      p = skip_white(value(p));
      if (*p == ']') break;
      put(",");
      p = skip_white(p + 1);
    }
    put("]");
    return p + 1;
  }

  // Members in ascending byte order of their keys, the last of equal keys
  // kept. A first walk over the members finds the object's end and whether
  // the keys are already strictly ascending, as they mostly are; only when
  // they are not is the place of each key kept and sorted.
  const char* object(const char* p) {
    const char* first = skip_white(p + 1);
    if (*first == '}') {
      put("{}");
      return first + 1;
    }
    std::size_t count = 0;
    bool is_ascending = true;
    const char* last_key = nullptr;
    const char* q = first;
    for (;;) {
      if (last_key != nullptr && is_ascending) is_ascending = compare_keys(last_key, q) < 0;
      last_key = q;
      ++count;
      q = skip_white(value_end(member_value(q, end_), end_));
      if (*q == '}') break;
      q = skip_white(q + 1);
    }
    const char* close = q;
    put("{");
    if (is_ascending) {
      for (q = first;;) {
        q = skip_white(member(q));
        if (*q == '}') break;
        put(",");
        q = skip_white(q + 1);
      }
    } else {
      std::vector<const char*> keys;
      keys.reserve(count);
      for (q = first;;) {
        keys.push_back(q);
        q = skip_white(value_end(member_value(q, end_), end_));
        if (*q == '}') break;
        q = skip_white(q + 1);
      }
      // By key, and of equal keys in the order they were written: the
      // places tell those apart, so no stable sort (and its buffer) is needed.
      std::sort(keys.begin(), keys.end(), [](const char* a, const char* b) {
        const int c = compare_keys(a, b);
        return c != 0 ? c < 0 : a < b;
      });
      bool is_first = true;
      json::keep_last_of_equal_keys(
          keys.size(), [&](std::size_t i) { return compare_keys(keys[i], keys[i + 1]) == 0; },
          [&](std::size_t i) {
            if (!is_first) put(",");
            is_first = false;
            member(keys[i]);
          });
    }
    put("}");
    return close + 1;
  }

  // Writes the member whose key's opening quote is at `key`; returns just
  // past its value.
  const char* member(const char* key) {
    string(key);
    put(":");
    return value(member_value(key, end_));
  }

  // Runs without escapes go as they are; each escape is written as the
  // writers write the character it stands for.
  const char* string(const char* p) {
    put("\"");
    ++p;
    for (;;) {
      const char* special = find_string_special(p, end_);
      if (special != p) put({p, static_cast<std::size_t>(special - p)});
      if (*special == '"') {
        put("\"");
        return special + 1;
      }
      std::uint32_t c;
      p = decode_escape(special, c);
      put_character(c);
    }
  }

  void put_character(std::uint32_t c) {
    if (c < 0x20 || c == '"' || c == '\\') {
      // The one definition of the escapes is append_json_string's.
      const char byte = static_cast<char>(c);
      std::string literal;
      append_json_string(literal, std::string_view(&byte, 1));
      put(std::string_view(literal).substr(1, literal.size() - 2));
      return;
    }
    char bytes[4];
    put({bytes, encode_utf8(bytes, c)});
  }

  const char* number(const char* p) {
    const char* stop = value_end(p, end_);
    const std::string_view literal(p, static_cast<std::size_t>(stop - p));
    if (number_kind(literal) != json::kind::floating) {
      put(literal);
    } else {
      char text[max_double_text];
      put({text, write_double(text, literal_double(literal))});
    }
    return stop;
  }

  text_sink& out_;
  const char* end_;
};

// A sink that only counts.
class counting_sink final : public text_sink {
 public:
  bool put(std::string_view block) override {
    bytes += block.size();
    return true;
  }
  std::size_t bytes = 0;
};

}  // namespace

json::kind raw_value::kind() const noexcept {
  switch (bytes_.front()) {
    case '"':
      return json::kind::string;
    case '[':
      return json::kind::json_array;
    case '{':
      return json::kind::json_object;
    case 't':
    case 'f':
      return json::kind::boolean;
    case 'n':
      return json::kind::null;
    default:
      return number_kind(bytes_);
  }
}

std::string raw_value::as_string() const {
  std::string out;
  out.reserve(bytes_.size());
  const char* end = bytes_.data() + bytes_.size();
  for (const char* p = bytes_.data() + 1;;) {
    const char* special = find_string_special(p, end);
    out.append(p, special);
    if (*special == '"') return out;
    std::uint32_t c;
    p = decode_escape(special, c);
    char bytes[4];
    out.append(bytes, encode_utf8(bytes, c));
  }
}

std::optional<raw_value> raw_value::find(std::string_view key) const {
  std::optional<raw_value> found;
  if (!is_object()) return found;
  const char* end = bytes_.data() + bytes_.size();
  const char* p = skip_white(bytes_.data() + 1);
  if (*p == '}') return found;
  for (;;) {
    const char* value = member_value(p, end);
    const char* stop = value_end(value, end);
    if (key_equals(p, key)) found = raw_value({value, static_cast<std::size_t>(stop - value)});
    p = skip_white(stop);
    if (*p == '}') return found;
    p = skip_white(p + 1);
  }
}

void write_compact_pieces(const raw_value& v, text_sink& sink) {
  const std::string_view bytes = v.bytes();
  compact_writer(sink, bytes.data() + bytes.size()).value(bytes.data());
}

std::string to_compact_text(const raw_value& v) {
  string_sink sink;
  sink.text.reserve(v.bytes().size());
  write_compact_pieces(v, sink);
  return std::move(sink.text);
}

std::size_t compact_text_size(const raw_value& v) {
  counting_sink sink;
  write_compact_pieces(v, sink);
  return sink.bytes;
}

}  // namespace json
