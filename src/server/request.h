#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_raw.h"

namespace server {

// A progress token is echoed in every notification about its call; one
// longer than this (as compact text) gets no notifications rather than lines
// that grow with it.
inline constexpr std::size_t max_progress_token_bytes = 1024;

// One request, its members read once, where they stand in its line, when the
// line is checked: nothing else looks a member up by name. A view of the
// line, which must outlive it.
struct request {
  // The "id" member, whatever its type; none when the request has none (or
  // is not an object).
  std::optional<json::raw_value> id;
  // The "method" member when it is a string; else empty.
  std::string method;

  // tools/call: params.name when it is a string, else empty; params.arguments
  // whatever its type, none when missing (the call then sends {}).
  std::string tool;
  std::optional<json::raw_value> arguments;
  // params._meta.progressToken's compact text when it is a string or an
  // integer of at most max_progress_token_bytes; else empty: no progress.
  std::string progress_token;

  // notifications/cancelled: params.requestId, whatever its type.
  std::optional<json::raw_value> cancelled_id;

  bool is_tool_call() const { return method == "tools/call"; }
  bool is_cancellation() const { return method == "notifications/cancelled"; }
  // The compact text of the id ("null" when it has none): how ids compare,
  // so that the string "5" is not the number 5. Made where it is needed.
  std::string id_text() const;
};

// Reads the members of `message` (any JSON value a line held).
request read_request(const json::raw_value& message);

// Whether `line` may be a cancellation or a tools/call that asked for
// progress: true for every line that is, and false for most that are not,
// without parsing it (the queue parses only these).
bool may_matter_in_queue(std::string_view line);

}  // namespace server
