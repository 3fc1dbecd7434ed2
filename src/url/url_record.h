#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

// The special schemes, and the URL record as the parser builds it.
namespace url::detail {

// A scheme the Standard treats as special, with its default port.
struct special_scheme {
  std::string_view name;
  std::uint16_t default_port;  // 0: none (file)
};

inline constexpr special_scheme special_schemes[] = {
    {"ftp", 21}, {"file", 0}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

inline const special_scheme* find_special(std::string_view scheme) {
  for (const special_scheme& s : special_schemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// The URL record while it is being built: the path as a list of segments.
struct record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  host_kind host_type = host_kind::empty;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::string opaque_path;
  bool has_opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// The record of a parsed URL, for a reference parsed against it, and back.
record to_record(const url& u);
url from_record(record&& r);

}  // namespace url::detail
