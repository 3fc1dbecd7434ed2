#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {
namespace {

// Length of the well-formed sequence starting at `p`, or 0 when the bytes
// there do not begin one; `*bad_len` gets the length of the maximal invalid
// subpart (at least 1) in that case.
std::size_t sequence_length(const unsigned char* p, std::size_t left, std::size_t* bad_len) {
  const unsigned char c = p[0];
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad_len = 1;
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= left) {
      *bad_len = i;
      return 0;
    }
    const unsigned char b = p[i];
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      *bad_len = i;
      return 0;
    }
  }
  return need;
}

// The first byte of [p, end) from 0x80 up, or `end`; plain ASCII is passed
// over sixteen bytes at a time.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) noexcept {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (high != 0) return p + __builtin_ctz(static_cast<unsigned>(high));
    p += 16;
  }
#else
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & 0x8080808080808080ull) != 0) break;
    p += 8;
  }
#endif
  while (p != end && *p < 0x80) ++p;
  return p;
}

bool is_valid_utf8_by_sequence(const unsigned char* p, const unsigned char* end) noexcept {
  for (;;) {
    p = skip_ascii(p, end);
    if (p == end) return true;
    std::size_t bad;
    const std::size_t len = sequence_length(p, static_cast<std::size_t>(end - p), &bad);
    if (len == 0) return false;
    p += len;
  }
}

#if defined(__x86_64__)
// Sixteen bytes at a time, with SSSE3's table lookups (Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte", 2021): each byte
// and the one before it are classified by three 16-entry tables, whose
// entries are sets of the errors the pair can take part in; a pair is bad
// where all three agree on one. A third or fourth byte of a sequence is
// checked against the lead two or three bytes back.
namespace by_table {

constexpr std::uint8_t too_short = 1 << 0;   // lead or ASCII, then lead or ASCII
constexpr std::uint8_t too_long = 1 << 1;    // ASCII, then continuation
constexpr std::uint8_t overlong_3 = 1 << 2;  // E0, then 80..9F
constexpr std::uint8_t too_large = 1 << 3;   // F4 then 90..BF, or F5..FF
constexpr std::uint8_t surrogate = 1 << 4;   // ED, then A0..BF
constexpr std::uint8_t overlong_2 = 1 << 5;  // C0 or C1
constexpr std::uint8_t too_large_1000 = 1 << 6;
constexpr std::uint8_t overlong_4 = 1 << 6;  // F0, then 80..8F
constexpr std::uint8_t two_continuations = 1 << 7;
constexpr std::uint8_t carry = too_short | too_long | two_continuations;

__attribute__((target("ssse3"))) inline __m128i table(std::uint8_t (&&t)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
}

__attribute__((target("ssse3"))) inline __m128i high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// The errors of the pairs (previous byte, byte) in `input`.
__attribute__((target("ssse3"))) inline __m128i pair_errors(__m128i input, __m128i prev1) {
  const __m128i byte_1_high = _mm_shuffle_epi8(
      table({too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
             two_continuations, two_continuations, two_continuations, two_continuations,
             too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
             too_short | too_large | too_large_1000 | overlong_4}),
      high_nibbles(prev1));
  const __m128i byte_1_low = _mm_shuffle_epi8(
      table({carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry,
             carry | too_large, carry | too_large | too_large_1000,
             carry | too_large | too_large_1000, carry | too_large | too_large_1000,
             carry | too_large | too_large_1000, carry | too_large | too_large_1000,
             carry | too_large | too_large_1000, carry | too_large | too_large_1000,
             carry | too_large | too_large_1000, carry | too_large | too_large_1000 | surrogate,
             carry | too_large | too_large_1000, carry | too_large | too_large_1000}),
      _mm_and_si128(prev1, _mm_set1_epi8(0x0F)));
  const __m128i byte_2_high = _mm_shuffle_epi8(
      table({too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
             too_long | overlong_2 | two_continuations | overlong_3 | too_large_1000 | overlong_4,
             too_long | overlong_2 | two_continuations | overlong_3 | too_large,
             too_long | overlong_2 | two_continuations | surrogate | too_large,
             too_long | overlong_2 | two_continuations | surrogate | too_large, too_short,
             too_short, too_short, too_short}),
      high_nibbles(input));
  return _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);
}

__attribute__((target("ssse3"))) bool is_valid(const unsigned char* p,
                                               const unsigned char* end) noexcept {
  __m128i error = _mm_setzero_si128();
  __m128i previous = _mm_setzero_si128();
  __m128i previous_incomplete = _mm_setzero_si128();
  // A block's last three bytes that begin a sequence too long for it.
  const __m128i incomplete_above =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                    static_cast<char>(0xDF), static_cast<char>(0xBF));
  unsigned char tail[16];
  for (;;) {
    __m128i input;
    if (end - p >= 16) {
      input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      p += 16;
    } else if (p != end) {
      std::memset(tail, 0, sizeof tail);  // ASCII after the end
      std::memcpy(tail, p, static_cast<std::size_t>(end - p));
      input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
      p = end;
    } else {
      break;
    }
    if (_mm_movemask_epi8(input) == 0) {
      // ASCII throughout: only a sequence cut off before it is wrong.
      error = _mm_or_si128(error, previous_incomplete);
      previous_incomplete = _mm_setzero_si128();
    } else {
      const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
      const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
      const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
      // Where a third or fourth byte of a sequence must stand (80 set).
      const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m128i must_continue =
          _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
      error = _mm_or_si128(error, _mm_xor_si128(must_continue, pair_errors(input, prev1)));
      previous_incomplete = _mm_subs_epu8(input, incomplete_above);
    }
    previous = input;
  }
  error = _mm_or_si128(error, previous_incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace by_table
#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
#if defined(__x86_64__)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (has_ssse3) return by_table::is_valid(p, end);
#endif
  return is_valid_utf8_by_sequence(p, end);
}

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Hands `bytes` to `put` in pieces: each run that is valid UTF-8 as it
// stands, and U+FFFD for each invalid sequence.
template <typename sink>
void for_each_decoded_piece(std::string_view bytes, sink put) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(p + i, n - i, &bad);
    if (len == 0) {
      put(replacement_character);
      i += bad;
    } else {
      put(bytes.substr(i, len));
      i += len;
    }
  }
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for_each_decoded_piece(bytes, [&](std::string_view piece) { out += piece; });
  return out;
}

big_array<char> decode_lossy_buffer(std::string_view bytes) {
  big_array<char> out;
  if (is_valid_utf8(bytes)) {
    out.append(bytes.data(), bytes.size());
    return out;
  }
  std::size_t size = 0;
  for_each_decoded_piece(bytes, [&](std::string_view piece) { size += piece.size(); });
  out.reserve(size);
  for_each_decoded_piece(bytes,
                         [&](std::string_view piece) { out.append(piece.data(), piece.size()); });
  return out;
}

std::string shortened(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += "…";
  return out;
}

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The escape of a code point or a byte below 0x100 ("\x9b") or of a code
// point from 0x100 up ("\u202e").
std::string escaped(std::uint32_t c) {
  if (c == '\t') return "\\t";
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  std::string out = c < 0x100 ? "\\x" : "\\u";
  for (int shift = c < 0x100 ? 4 : 12; shift >= 0; shift -= 4)
    out += hex_digits[(c >> shift) & 0xF];
  return out;
}

// The code point of the well-formed sequence of `len` bytes at `p`.
std::uint32_t code_point(const unsigned char* p, std::size_t len) {
  if (len == 1) return p[0];
  std::uint32_t c = p[0] & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

// True for what a line of standard error must not hold as it is.
bool needs_escape(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string log_safe(std::string_view bytes, std::size_t max_bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(std::min(n, max_bytes) + 8);
  // Appends `piece` when it fits; false, once the text is cut, when it does not.
  auto put = [&](std::string_view piece) {
    if (out.size() + piece.size() > max_bytes) {
      out += "…";
      return false;
    }
    out += piece;
    return true;
  };
  for (std::size_t i = 0; i < n;) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(p + i, n - i, &bad);
    if (len == 0) {
      for (std::size_t k = 0; k < bad; ++k) {
        if (!put(escaped(p[i + k]))) return out;
      }
      i += bad;
      continue;
    }
    const std::uint32_t c = code_point(p + i, len);
    const bool fits = needs_escape(c) ? put(escaped(c)) : put(bytes.substr(i, len));
    if (!fits) return out;
    i += len;
  }
  return out;
}

bool is_unicode_blank(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) {
      ++i;
    } else if (c == 0xC2 && i + 1 < n && (p[i + 1] == 0x85 || p[i + 1] == 0xA0)) {
      i += 2;  // U+0085, U+00A0
    } else if (c == 0xE1 && i + 2 < n && p[i + 1] == 0x9A && p[i + 2] == 0x80) {
      i += 3;  // U+1680
    } else if (c == 0xE2 && i + 2 < n && p[i + 1] == 0x80 &&
               (p[i + 2] <= 0x8A || p[i + 2] == 0xA8 || p[i + 2] == 0xA9 || p[i + 2] == 0xAF)) {
      i += 3;  // U+2000..U+200A, U+2028, U+2029, U+202F (p[i+2] >= 0x80 in valid UTF-8)
    } else if (c == 0xE2 && i + 2 < n && p[i + 1] == 0x81 && p[i + 2] == 0x9F) {
      i += 3;  // U+205F
    } else if (c == 0xE3 && i + 2 < n && p[i + 1] == 0x80 && p[i + 2] == 0x80) {
      i += 3;  // U+3000
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace base
