/*
 * Checks each byte of a string against a lookup table built at compile time; an empty string
 * passes.
 */
#include "http/token.h"

#include <array>
#include <cstddef>

namespace http {
namespace {

constexpr std::array<bool, 256> make_token_table() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[std::size_t(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[std::size_t(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[std::size_t(c)] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[std::size_t(c)] = true;
  return t;
}
constexpr std::array<bool, 256> token_table = make_token_table();

}  // namespace

bool is_token(std::string_view s) {
  // As unsigned char, bytes from 0x80 up index entries 128 to 255 instead of going negative.
  for (unsigned char c : s) {
    if (!token_table[c]) return false;
  }
  return true;
}

}  // namespace http
