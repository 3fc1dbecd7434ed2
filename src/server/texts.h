#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_table.h"
#include "http/http_client.h"

namespace server {

// A detail (a URL, an id, a name) as a report or a log line shows it: at
// most 256 bytes, cut back to the start of a character and marked with an
// ellipsis, so that every line stays short whatever the service sends.
std::string shown(std::string_view text);

// The progress messages, which the step log uses too.
std::string step_message(http::exchange_step step, std::string_view detail);
std::string bytes_message(std::uint64_t received, std::optional<std::uint64_t> total);
// A step that goes on: "PHASE, N s so far" ("starting" before any step).
std::string still_message(std::string_view phase, std::int64_t seconds);
// What a call waiting in the queue hears.
inline constexpr base::text<> waiting_message{"waiting for an earlier call"};

}  // namespace server
