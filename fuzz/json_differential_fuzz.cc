// Reads arbitrary UTF-8 text with the product reader and with a plain
// reference reader below, written byte by byte from the JSON grammar with
// none of the reader's shortcuts (no runs of integers, no blocks of string
// bytes, no digits gathered eight at a time). Both must accept and refuse the
// same texts, read the same values, and the document's writers must write
// the texts the value tree writes for the reference value. The reader's own
// consistency (errors, sizes, round trips) is json_reader_fuzz's business;
// this target catches a fast path that is wrong in a way the reader agrees
// with itself about.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "literal_in_blocks.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "json_differential_fuzz: %s\n", what);
    std::abort();
  }
}

// The reader refuses a container opened inside 127 open ones.
constexpr int max_depth = 127;

// A reader of one JSON value, a byte at a time. It expects valid UTF-8 and
// copies string bytes as they are.
class reference_reader {
 public:
  explicit reference_reader(std::string_view text) : text_(text) {}

  // The value of the whole text, or nothing when it is not one JSON value
  // with white space around it.
  std::optional<json::value> read() {
    skip_white_space();
    std::optional<json::value> v = value(0);
    if (!v) return std::nullopt;
    skip_white_space();
    if (at_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return text_[at_]; }

  void skip_white_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++at_;
    }
  }

  bool take(char c) {
    if (at_end() || peek() != c) return false;
    ++at_;
    return true;
  }

  // `depth` is the number of containers open around the value.
  std::optional<json::value> value(int depth) {
    if (at_end()) return std::nullopt;
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        auto s = string();
        if (!s) return std::nullopt;
        return json::value(std::move(*s));
      }
      case 't':
        return literal("true", json::value(true));
      case 'f':
        return literal("false", json::value(false));
      case 'n':
        return literal("null", json::value(nullptr));
      default:
        return number();
    }
  }

  std::optional<json::value> literal(std::string_view word, json::value v) {
    if (text_.substr(at_, word.size()) != word) return std::nullopt;
    at_ += word.size();
    return v;
  }

  std::optional<json::value> array(int depth) {
    if (depth > max_depth) return std::nullopt;
    ++at_;  // [
    json::array elements;
    skip_white_space();
    if (take(']')) return json::value(std::move(elements));
    for (;;) {
      skip_white_space();
      auto element = value(depth);
      if (!element) return std::nullopt;
      elements.push_back(std::move(*element));
      skip_white_space();
      if (take(']')) return json::value(std::move(elements));
      if (!take(',')) return std::nullopt;
    }
  }

  std::optional<json::value> object(int depth) {
    if (depth > max_depth) return std::nullopt;
    ++at_;  // {
    std::vector<json::member> members;
    skip_white_space();
    if (take('}')) return json::value(json::object());
    for (;;) {
      skip_white_space();
      if (at_end() || peek() != '"') return std::nullopt;
      auto key = string();
      if (!key) return std::nullopt;
      skip_white_space();
      if (!take(':')) return std::nullopt;
      skip_white_space();
      auto member = value(depth);
      if (!member) return std::nullopt;
      members.emplace_back(std::move(*key), std::move(*member));
      skip_white_space();
      if (take('}')) return json::value(json::object::from_members(std::move(members)));
      if (!take(',')) return std::nullopt;
    }
  }

  // Four hex digits, or nothing.
  std::optional<unsigned> hex4() {
    if (text_.size() - at_ < 4) return std::nullopt;
    unsigned u = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      u = u * 16 + digit;
    }
    return u;
  }

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The string whose opening quote is at at_, unescaped.
  std::optional<std::string> string() {
    ++at_;  // "
    std::string out;
    for (;;) {
      if (at_end()) return std::nullopt;
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return std::nullopt;
      switch (text_[at_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto u = hex4();
          if (!u) return std::nullopt;
          unsigned cp = *u;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;  // a trailing half first
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!take('\\') || !take('u')) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
  }

  bool is_digit_at() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  std::optional<json::value> number() {
    const std::size_t start = at_;
    const bool negative = take('-');
    if (!is_digit_at()) return std::nullopt;
    if (peek() == '0') {
      ++at_;
    } else {
      while (is_digit_at()) ++at_;
    }
    bool is_integer = true;
    if (take('.')) {
      is_integer = false;
      if (!is_digit_at()) return std::nullopt;
      while (is_digit_at()) ++at_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_integer = false;
      ++at_;
      if (!take('+')) take('-');
      if (!is_digit_at()) return std::nullopt;
      while (is_digit_at()) ++at_;
    }
    const std::string literal(text_.substr(start, at_ - start));
    if (is_integer) {
      // Digits one at a time, stopping at the first that overflows.
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (std::size_t i = negative ? 1 : 0; i < literal.size() && fits; ++i) {
        const auto digit = static_cast<std::uint64_t>(literal[i] - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) {
          fits = false;
        } else {
          magnitude = magnitude * 10 + digit;
        }
      }
      if (fits && !negative) return json::value(magnitude);
      constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
      if (fits && magnitude != 0 && magnitude <= min_magnitude) {
        // Negated in unsigned arithmetic: -2^63 has no positive counterpart.
        return json::value(static_cast<std::int64_t>(0 - magnitude));
      }
    }
    // glibc's strtod rounds correctly, however many digits, and saturates a
    // written exponent of any length. Too large is refused; too small reads
    // as zero with its sign.
    const double d = std::strtod(literal.c_str(), nullptr);
    if (std::isinf(d)) return std::nullopt;
    return json::value(d);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// At most 200 bytes of `text`, for a message.
std::string shortened(std::string text) {
  if (text.size() > 200) text = text.substr(0, 200) + "...";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reader is only ever handed valid UTF-8; the caller checks that.
  if (!base::is_valid_utf8(text)) return 0;
  const std::optional<json::value> reference = reference_reader(text).read();
  auto parsed = json::parse_json(text);
  if (parsed.has_value() != reference.has_value()) {
    const std::string reader_outcome =
        parsed ? "reads " + shortened(json::to_compact_text(*parsed)) : parsed.error().text();
    const std::string reference_outcome =
        reference ? "reads " + shortened(json::to_compact_text(*reference)) : "refuses";
    std::fprintf(stderr, "json_differential_fuzz: reader %s, reference %s\n",
                 reader_outcome.c_str(), reference_outcome.c_str());
    check(false, "the reader and the reference disagree on whether the text is JSON");
  }
  check(json::check_json(text).has_value() == reference.has_value(),
        "the check and the reference disagree on whether the text is JSON");
  if (!reference) return 0;

  // Equal values; the compact text also tells -0.0 from 0.0, which == does not.
  check(*parsed == *reference, "the reader reads another value than the reference");
  const std::string compact = json::to_compact_text(*reference);
  check(json::to_compact_text(*parsed) == compact,
        "the reader's value writes another compact text than the reference's");

  const std::string pretty = json::to_pretty_text(*reference);
  auto document = json::parse_document(std::string(text));
  check(document.has_value(), "a text the reference reads does not read as a document");
  const json::node root = document->root();
  check(json::to_compact_text(root) == compact,
        "the document's compact text differs from the reference's");
  check(json::to_pretty_text(root) == pretty,
        "the document's pretty text differs from the reference's");
  check(literal_in_blocks(root, json::text_form::compact) ==
            literal_in_blocks(*reference, json::text_form::compact),
        "the document's compact text literal differs from the reference's");
  check(literal_in_blocks(root, json::text_form::pretty) ==
            literal_in_blocks(*reference, json::text_form::pretty),
        "the document's pretty text literal differs from the reference's");
  return 0;
}
