#include "url/url_host.h"

#include <array>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/idna.h"
#include "url/percent_encode.h"

namespace url {
namespace {

// Forbidden host code points: NUL, tab, LF, CR, space # / : < > ? @ [ \ ] ^ |.
// Forbidden domain code points add the C0 controls, % and DEL.
enum : std::uint8_t { forbidden_host = 1, forbidden_domain = 2 };

constexpr std::array<std::uint8_t, 256> make_forbidden() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = forbidden_domain;
  t[0x25] = t[0x7F] = forbidden_domain;
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18)) {
    t[static_cast<unsigned char>(c)] = forbidden_host | forbidden_domain;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> forbidden = make_forbidden();

bool has_forbidden(std::string_view s, std::uint8_t which) {
  for (char c : s) {
    if (forbidden[static_cast<unsigned char>(c)] & which) return true;
  }
  return false;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// IPv4 number parser: "0x" or "0X" means hex, a leading "0" octal, else
// decimal; "" after the prefix is 0. Values are capped just above 2^32, which
// is enough to tell every failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t cap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = base::hex_value(c);
    if (d < 0 || unsigned(d) >= radix) return std::nullopt;
    value = value * radix + unsigned(d);
    if (value > cap) value = cap;
  }
  return value;
}

// "Ends in a number": the last label (after dropping one trailing empty
// label) is all digits or parses as an IPv4 number ("0x", "0xff").
bool ends_in_a_number(std::string_view s) {
  std::vector<std::string_view> parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && base::is_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

namespace {

// What the IPv6 parser walks: its input and cursor, and the address as its
// pieces are filled.
struct ipv6_reading {
  std::string_view input;
  std::size_t p = 0;
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;  // where "::" stands; -1 before one is seen

  // The byte at `i`, or -1 past the end.
  int at(std::size_t i) const {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  }
  bool is_digit_at(std::size_t i) const {
    return at(i) != -1 && base::is_digit(static_cast<char>(at(i)));
  }
};

// One number of an IPv4 address inside an IPv6 address: at most 255, no
// leading zero; -1 when there is no such number at r.p.
int read_ipv4_number(ipv6_reading& r) {
  if (!r.is_digit_at(r.p)) return -1;
  int ipv4_piece = -1;
  for (; r.is_digit_at(r.p); ++r.p) {
    const int number = r.at(r.p) - '0';
    if (ipv4_piece == 0) return -1;
    ipv4_piece = ipv4_piece == -1 ? number : ipv4_piece * 10 + number;
    if (ipv4_piece > 255) return -1;
  }
  return ipv4_piece;
}

// An IPv4 address in place of the last two pieces, from r.p to the end.
bool read_ipv4_pieces(ipv6_reading& r) {
  if (r.piece_index > 6) return false;
  int numbers_seen = 0;
  while (r.at(r.p) != -1) {
    if (numbers_seen > 0) {
      if (r.at(r.p) != '.' || numbers_seen >= 4) return false;
      ++r.p;
    }
    const int ipv4_piece = read_ipv4_number(r);
    if (ipv4_piece < 0) return false;
    auto& piece = r.address[std::size_t(r.piece_index)];
    piece = static_cast<std::uint16_t>(piece * 0x100 + ipv4_piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++r.piece_index;
  }
  return numbers_seen == 4;
}

enum class piece_step { next, last, failed };

// The piece at r.p: up to four hex digits then ":" or the end, or the digits
// that start an IPv4 address, which ends the input.
piece_step read_piece(ipv6_reading& r) {
  unsigned value = 0;
  int length = 0;
  for (; length < 4 && r.at(r.p) != -1 && base::hex_value(static_cast<char>(r.at(r.p))) >= 0;
       ++length, ++r.p) {
    value = value * 16 + unsigned(base::hex_value(static_cast<char>(r.at(r.p))));
  }
  if (r.at(r.p) == '.') {
    // IPv4 in IPv6: the digits just read start the first IPv4 piece.
    if (length == 0) return piece_step::failed;
    r.p -= std::size_t(length);
    return read_ipv4_pieces(r) ? piece_step::last : piece_step::failed;
  }
  if (r.at(r.p) == ':') {
    ++r.p;
    if (r.at(r.p) == -1) return piece_step::failed;
  } else if (r.at(r.p) != -1) {
    return piece_step::failed;
  }
  r.address[std::size_t(r.piece_index)] = static_cast<std::uint16_t>(value);
  ++r.piece_index;
  return piece_step::next;
}

}  // namespace

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // IPv6 parser (WHATWG URL): up to eight pieces of up to four hex digits,
  // one "::" standing for a run of zero pieces, and an IPv4 address in place
  // of the last two pieces.
  ipv6_reading r{input};
  if (r.at(0) == ':') {
    if (r.at(1) != ':') return std::nullopt;
    r.p = 2;
    r.piece_index = 1;
    r.compress = 1;
  }
  while (r.at(r.p) != -1) {
    if (r.piece_index == 8) return std::nullopt;
    if (r.at(r.p) == ':') {
      if (r.compress != -1) return std::nullopt;
      ++r.p;
      ++r.piece_index;
      r.compress = r.piece_index;
      continue;
    }
    const piece_step step = read_piece(r);
    if (step == piece_step::failed) return std::nullopt;
    if (step == piece_step::last) break;
  }
  if (r.compress == -1) {
    if (r.piece_index != 8) return std::nullopt;
    return r.address;
  }
  // The pieces after "::" move to the end; zeros take their place.
  int swaps = r.piece_index - r.compress;
  for (int i = 7; i != 0 && swaps > 0; --i, --swaps) {
    std::swap(r.address[std::size_t(i)], r.address[std::size_t(r.compress + swaps - 1)]);
  }
  return r.address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of zero pieces, if at least two long, becomes "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out += hex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

base::result<parsed_host, url_error> parse_host(std::string_view input, bool is_opaque) {
  using base::unexpected;
  // Host parser step 1: a bracketed IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return unexpected(url_error::invalid_ipv6_address);
    }
    const auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return unexpected(url_error::invalid_ipv6_address);
    // Appended piece by piece: g++ 12 at -O3 warns wrongly (-Wrestrict) on
    // "[" + std::string.
    std::string bracketed = "[";
    bracketed += serialize_ipv6(*v6);
    bracketed += ']';
    return parsed_host{std::move(bracketed), host_kind::ipv6};
  }
  // Step 2: a non-special URL's host is opaque: checked for forbidden host
  // code points, then kept percent-encoded as written.
  if (is_opaque) {
    if (has_forbidden(input, forbidden_host)) {
      return unexpected(url_error::invalid_domain_character);
    }
    parsed_host host{"", input.empty() ? host_kind::empty : host_kind::opaque};
    percent_encode_append(host.text, input, encode_set::c0_control);
    return host;
  }
  // Steps 4 to 8: percent-decode, read as UTF-8 (invalid bytes become
  // U+FFFD, which IDNA rejects), domain to ASCII, forbidden domain code
  // points, and a domain that ends in a number must be an IPv4 address.
  const std::string domain = base::decode_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return unexpected(ascii.error());
  if (ascii->empty()) return unexpected(url_error::empty_host);
  if (has_forbidden(*ascii, forbidden_domain)) {
    return unexpected(url_error::invalid_domain_character);
  }
  if (ends_in_a_number(*ascii)) {
    const auto v4 = parse_ipv4(*ascii);
    if (!v4) return unexpected(url_error::invalid_ipv4_address);
    return parsed_host{serialize_ipv4(*v4), host_kind::ipv4};
  }
  return parsed_host{std::move(*ascii), host_kind::domain};
}

}  // namespace url
