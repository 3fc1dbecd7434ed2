#pragma once

#include <array>
#include <string_view>

namespace tools {

// The tools this server offers, in catalogue order. A tools/call is forwarded
// only for a name equal to one of these, byte for byte.
inline constexpr std::array<std::string_view, 4> tool_names = {"verify", "ask", "attest", "gaps"};

inline constexpr bool is_tool_name(std::string_view name) {
  for (std::string_view n : tool_names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace tools
