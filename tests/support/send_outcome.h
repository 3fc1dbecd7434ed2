#pragma once

// What a send came to, as one text a test compares.
#include <string>

#include "http/http_client.h"

namespace test_support {

// The whole body of `r` as text, or the read error.
inline base::result<std::string, http::read_error> read_body(http::response& r) {
  auto bytes = r.read_body_buffer();
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  return std::string(base::as_text(*bytes));
}

// "response CODE: BODY", "status CODE: BODY" (400 or more) or "failure: TEXT";
// a body that cannot be read shows as "<read error: TEXT>".
inline std::string describe(base::result<http::response, http::failure> sent) {
  auto body_of = [](http::response& r) {
    auto text = read_body(r);
    return text ? *text : "<read error: " + text.error().text() + ">";
  };
  if (!sent) return "failure: " + sent.error().display_text();
  auto& r = *sent;
  if (r.status() >= 400) return "status " + std::to_string(r.status()) + ": " + body_of(r);
  return "response " + std::to_string(r.status()) + ": " + body_of(r);
}

}  // namespace test_support
