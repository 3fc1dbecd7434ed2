/*
 * Sorts byte values into percent-encode sets through a 256-entry table of bit masks, built at
 * compile time. Encoding looks up each input byte there and tests the bit of the set asked for.
 * Decoding needs no table and goes by the hex digits alone.
 */
#include "url/percent_encode.h"

#include <array>
#include <cstdint>

#include "base/ascii.h"

namespace url {
namespace {

// One bit per encode set: bit n set means the byte belongs to set n.
constexpr std::uint8_t bit(encode_set s) { return std::uint8_t(1u << unsigned(s)); }

constexpr std::array<std::uint8_t, 256> make_sets() {
  std::array<std::uint8_t, 256> t{};
  // Bits 0 to 6, one for each of the seven sets; a further set needs this mask widened too.
  const std::uint8_t all = 0x7F;
  for (int b = 0; b < 0x20; ++b) t[b] = all;
  for (int b = 0x7F; b < 0x100; ++b) t[b] = all;
  const auto add = [&t](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= sets;
  };
  const std::uint8_t from_query = bit(encode_set::query) | bit(encode_set::special_query) |
                                  bit(encode_set::path) | bit(encode_set::userinfo) |
                                  bit(encode_set::component);
  const std::uint8_t from_path =
      bit(encode_set::path) | bit(encode_set::userinfo) | bit(encode_set::component);
  const std::uint8_t from_userinfo = bit(encode_set::userinfo) | bit(encode_set::component);
  add(" \"<>", bit(encode_set::fragment) | from_query);
  add("`", bit(encode_set::fragment) | from_path);
  add("#", from_query);
  // Not part of the nesting: the path, userinfo and component sets leave "'" as it is.
  add("'", bit(encode_set::special_query));
  add("?^{}", from_path);
  add("/:;=@[\\]|", from_userinfo);
  // As "%" is in the component set alone, "%20" becomes "%2520" there but passes unchanged through
  // the others.
  add("$%&+,", bit(encode_set::component));
  return t;
}

constexpr std::array<std::uint8_t, 256> sets = make_sets();

constexpr char hex_upper[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, encode_set set) noexcept {
  return (sets[byte] & bit(set)) != 0;
}

void percent_encode_append(std::string& out, std::string_view bytes, encode_set set) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, set)) {
      out += '%';
      out += hex_upper[b >> 4];
      out += hex_upper[b & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes first, so a cut-off "%4" at the end is copied, not read past.
    if (text[i] == '%' && i + 2 < text.size() && base::hex_value(text[i + 1]) >= 0 &&
        base::hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(base::hex_value(text[i + 1]) * 16 + base::hex_value(text[i + 2]));
      // Decoded bytes are not scanned again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace url
