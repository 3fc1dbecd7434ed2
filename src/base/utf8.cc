#include "base/utf8.h"

#include <cstdint>
#include <cstring>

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

bool all_ascii_8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    if (i + 8 <= n && all_ascii_8(p + i)) {
      i += 8;
      continue;
    }
    std::size_t bad;
    const std::size_t len = sequence_length(p + i, n - i, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(p + i, n - i, &bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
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
