#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service {

enum class failure_kind {
  bad_url,
  bad_scheme,
  name_lookup,
  connection_setup,
  redirect_limit,
  bad_status,
  bad_header,
  io,
  count_
};

// "Bad URL", "Unknown Scheme", ...: the words a host reads after the URL.
std::string_view kind_text(failure_kind kind);

// A transport failure: everything that ends a send without a response, other
// than a status of 400 or more. Plain strings, joined by display_text().
struct failure {
  failure_kind kind = failure_kind::io;
  std::optional<std::string> message{};
  // The request URL as it may be shown: credentials already masked.
  std::optional<std::string> url{};
  // The display text of the lower-level error, when there is one.
  std::optional<std::string> cause{};

  // URL, kind text, message and cause, those present, joined by ": ".
  std::string display_text() const;
};

// "{} (os error {})" with the system's text for `code`.
std::string os_error_text(int code);

}  // namespace service
