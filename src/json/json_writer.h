#pragma once

#include <string>
#include <string_view>

#include "json/json_value.h"

namespace json {

// The single-line form: no white space outside strings, keys in byte order.
std::string to_compact_text(const json::value& v);

// Indented by two spaces per level, ": " after keys, no final line feed.
std::string to_pretty_text(const json::value& v);

// Appends `s` as a JSON string literal, quotes included, with the escapes
// both writers use.
void append_json_string(std::string& out, std::string_view s);

}  // namespace json
