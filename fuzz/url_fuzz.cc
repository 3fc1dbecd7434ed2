// The URL parser on arbitrary bytes, alone and against a base. Whatever
// parses must serialise to printable ASCII, and its href must parse again to the same
// URL record with the same href.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check_round_trip(const url::url& u) {
  const std::string href = u.href();
  for (char c : href) {
    // Only an opaque path keeps a space; nothing keeps a control or a
    // non-ASCII byte.
    if (static_cast<unsigned char>(c) >= 0x7F || static_cast<unsigned char>(c) < 0x20) {
      std::abort();
    }
  }
  auto again = url::parse_url(href);
  if (!again || !(*again == u) || again->href() != href) std::abort();
  // What is shown hides at most the password, each part of the query and the
  // fragment, each non-empty one as "***": it grows by at most 2 bytes for each.
  std::size_t hidden_parts = 3;
  for (char c : href) hidden_parts += c == '&' ? 1 : 0;
  if (u.display_href().size() > href.size() + 2 * hidden_parts) std::abort();
}

const url::url& http_base() {
  static const url::url b = *url::parse_url("https://user:pw@svc.example:8443/a/b/c?q#f");
  return b;
}

const url::url& file_base() {
  static const url::url b = *url::parse_url("file:///C:/dir/file");
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto u = url::parse_url(input)) check_round_trip(*u);
  if (auto u = url::parse_url(input, &http_base())) check_round_trip(*u);
  if (auto u = url::parse_url(input, &file_base())) check_round_trip(*u);
  return 0;
}
