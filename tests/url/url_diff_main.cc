// Reads cases from standard input, one per line: the input's bytes in hex,
// then a space and the base's bytes in hex, or "-" for no base. Writes one
// JSON object per line: the parse's fields as the URL API names them, or the
// error's name. url_diff.mjs compares these lines with Node's URL class.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A JSON string; every byte outside printable ASCII as \u00XX would mangle
// UTF-8, so only controls, quote and backslash are escaped.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string describe(const url::url& u) {
  const std::string port = u.port ? std::to_string(*u.port) : "";
  const std::string search = u.query && !u.query->empty() ? "?" + *u.query : "";
  const std::string hash = u.fragment && !u.fragment->empty() ? "#" + *u.fragment : "";
  std::string host = u.host.value_or("");
  if (u.port) host += ":" + port;
  std::string out = "{\"href\":" + quote(u.href());
  out += ",\"protocol\":" + quote(u.scheme + ":");
  out += ",\"username\":" + quote(u.username);
  out += ",\"password\":" + quote(u.password);
  out += ",\"host\":" + quote(host);
  out += ",\"hostname\":" + quote(u.host.value_or(""));
  out += ",\"port\":" + quote(port);
  out += ",\"pathname\":" + quote(u.path);
  out += ",\"search\":" + quote(search);
  out += ",\"hash\":" + quote(hash);
  // The href must parse again to the same record.
  auto again = url::parse_url(u.href());
  out += ",\"reparses\":";
  out += again && *again == u ? "true" : "false";
  return out + "}";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) {
      std::cout << "{\"bad_line\":true}\n";
      continue;
    }
    const auto input = from_hex(std::string_view(line).substr(0, space));
    const std::string_view base_hex = std::string_view(line).substr(space + 1);
    std::optional<url::url> base;
    if (!input) {
      std::cout << "{\"bad_line\":true}\n";
      continue;
    }
    if (base_hex != "-") {
      const auto base_text = from_hex(base_hex);
      auto parsed_base = base_text ? url::parse_url(*base_text) : url::parse_url("");
      if (!parsed_base) {
        std::cout << "{\"base_failure\":" << quote(url::error_name(parsed_base.error())) << "}\n";
        continue;
      }
      base = *parsed_base;
    }
    auto parsed = url::parse_url(*input, base ? &*base : nullptr);
    if (parsed) {
      std::cout << describe(*parsed) << '\n';
    } else {
      std::cout << "{\"failure\":" << quote(url::error_name(parsed.error())) << "}\n";
    }
  }
  return 0;
}
