#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {

// Escapes of the bytes 0x00..0x1F: the five short ones, and \u00xx with
// lower-case hexadecimal digits for the rest.
inline constexpr auto control_escapes = [] {
  std::array<std::array<char, 6>, 32> t{};
  constexpr char hex[] = "0123456789abcdef";
  for (int c = 0; c < 32; ++c) {
    t[c] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
  }
  t['\b'] = {'\\', 'b'};
  t['\t'] = {'\\', 't'};
  t['\n'] = {'\\', 'n'};
  t['\f'] = {'\\', 'f'};
  t['\r'] = {'\\', 'r'};
  return t;
}();

// The bytes find_string_special stops at, as a table for the short tail.
inline constexpr auto string_special = [] {
  struct table {
    bool is_special[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.is_special[c] = true;
  t.is_special[static_cast<unsigned char>('"')] = true;
  t.is_special[static_cast<unsigned char>('\\')] = true;
  return t;
}();

#if defined(__SSE2__)
// A bit for each of the sixteen bytes of `chunk` that a JSON string cannot
// hold as it is: the quotation mark, the backslash, a control byte.
inline unsigned string_special_mask(__m128i chunk) noexcept {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  // Unsigned "at most 0x1F": the byte is unchanged by min with 0x1F.
  const __m128i is_control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, control_max), chunk);
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), is_control);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// What the loop below does at a byte a string cannot hold as it is: how
// many bytes of the text it takes there (0 stops the loop) and how many it
// writes in their place.
struct special_step {
  std::size_t taken;
  std::size_t written;
};

#if defined(__SSE2__)
// The one loop over a string's long runs of plain text, for the reader (that
// unescapes them) and the writers (that escape them): sixteen bytes at a
// time while sixteen are there, each chunk stored whole at
// `out.room(room_bytes)` and the cursors moved up to the first byte a JSON
// string cannot hold as it is. A run of plain text thus costs a load, a
// store and a test per sixteen bytes. At such a byte `at_special(p, o)` is
// called, `p` at the byte and `o` where what stands for it goes, and says
// what it did there; the bytes before it and those it wrote are committed to
// `out` at once. Returns where the loop stopped.
template <std::size_t room_bytes, typename buffer, typename special>
[[gnu::always_inline]] inline const char* copy_string_runs(const char* p, const char* end,
                                                           buffer& out, special&& at_special) {
  static_assert(room_bytes >= 16);
  while (end - p >= 16) {
    char* o = out.room(room_bytes);
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = string_special_mask(chunk);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), chunk);
    if (mask == 0) {
      out.commit(16);
      p += 16;
      continue;
    }
    const auto k = static_cast<std::size_t>(__builtin_ctz(mask));
    const special_step step = at_special(p + k, o + k);
    out.commit(k + step.written);
    p += k + step.taken;
    if (step.taken == 0) break;
  }
  return p;
}
#endif

// The first byte in [p, end) that a JSON string cannot hold as it is: the
// quotation mark, the backslash, or a control byte 0x00..0x1F; `end` when
// there is none. The reader stops there to end the string or decode an
// escape, the writers to write an escape. Long runs of plain text are
// skipped sixteen bytes at a time.
inline const char* find_string_special(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned mask = string_special_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#elif __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes at a time: the lowest flagged byte of each test is a true hit.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t q = w ^ (ones * '"');
    const std::uint64_t b = w ^ (ones * '\\');
    const std::uint64_t hits =
        (((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w)) & highs;
    if (hits != 0) return p + __builtin_ctzll(hits) / 8;
    p += 8;
  }
#endif
  for (; p != end; ++p) {
    if (string_special.is_special[static_cast<unsigned char>(*p)]) return p;
  }
  return end;
}

}  // namespace json
