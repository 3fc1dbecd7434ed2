#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "server/report_settings.h"

namespace server {

// VANTELMOR_LOG's value read: the level, or the value that is none of the
// known ones, to be named in a start-up line (the level is then none).
struct log_setting {
  log_level level = log_level::none;
  std::optional<std::string> unknown;
};
// `value` is the variable's value, or null when it is unset.
log_setting read_log_setting(const char* value);

// The start-up line for an unknown VANTELMOR_LOG value, line feed included:
// "[vantelmor-client] VANTELMOR_LOG=...: unknown value; use calls or steps".
std::string unknown_log_line(std::string_view value);

// The call log of one tools/call on standard error, as `level` asks: a line
// per step ("steps"), and a line when the call ends ("calls" or "steps").
// Each line names the call by its id and tool; every text on it is escaped
// for a terminal (base::log_safe), so no peer can forge or hide a line. A
// line that cannot be written
// is lost: the log is for the user, and never ends the loop.
class call_log {
 public:
  call_log(int err_fd, log_level level, std::string_view id_text, std::string_view tool);

  // A step began, `since_start` into the call.
  void step(std::string_view message, std::chrono::milliseconds since_start) const;
  // The call ended with `outcome` (what it came to, in a few words), after
  // `took`.
  void ended(std::string_view outcome, std::chrono::milliseconds took) const;
  void cancelled(std::chrono::milliseconds took) const;

 private:
  int err_fd_;
  log_level level_;
  std::string prefix_;
};

}  // namespace server
