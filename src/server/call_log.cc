#include "server/call_log.h"

#include "base/ascii.h"
#include "base/fill.h"
#include "base/text_table.h"
#include "base/utf8.h"
#include "base/version.h"
#include "base/write_fd.h"

namespace server {
namespace {

// Names and peer texts on a log line are cut to this many bytes, as in
// progress messages; an outcome, which holds a URL, a failure's text and a
// hint, to this many.
constexpr std::size_t shown_log_bytes = 256;
constexpr std::size_t shown_outcome_bytes = 1024;

// The log's own lines, after the program's line prefix.
namespace log_texts {
constexpr base::text<1> unknown_level{"VANTELMOR_LOG={}: unknown value; use calls or steps\n"};
constexpr base::text<2> call{"call {} {}: "};
}  // namespace log_texts

}  // namespace

log_setting read_log_setting(const char* value) {
  if (value == nullptr) return {};
  const std::string_view v = value;
  // Read without regard to case: CALLS and Steps are what a user meant.
  if (base::iequals(v, "calls")) return {.level = log_level::calls, .unknown = std::nullopt};
  if (base::iequals(v, "steps")) return {.level = log_level::steps, .unknown = std::nullopt};
  return {.level = log_level::none, .unknown = std::string(v)};
}

std::string unknown_log_line(std::string_view value) {
  return std::string(base::line_prefix.view()) +
         log_texts::unknown_level.fill(base::log_safe(value, shown_log_bytes));
}

call_log::call_log(int err_fd, log_level level, std::string_view id_text, std::string_view tool)
    : err_fd_(err_fd), level_(level) {
  if (level_ != log_level::none) {
    prefix_ = std::string(base::line_prefix.view()) +
              log_texts::call.fill(base::log_safe(id_text, shown_log_bytes),
                                   base::log_safe(tool, shown_log_bytes));
  }
}

void call_log::step(std::string_view message, std::chrono::milliseconds since_start) const {
  if (level_ != log_level::steps) return;
  // A step's words can quote a peer (a redirect's Location).
  (void)base::write_fd(
      err_fd_, base::fill("{}{} (at {} ms)\n", prefix_, base::log_safe(message, shown_log_bytes),
                          since_start.count()));
}

void call_log::ended(std::string_view outcome, std::chrono::milliseconds took) const {
  if (level_ == log_level::none) return;
  // The outcome's words are made for this line (peer texts in it escaped
  // and cut already); the guard keeps the line one line whatever it holds.
  (void)base::write_fd(
      err_fd_, base::fill("{}{} in {} ms\n", prefix_, base::log_safe(outcome, shown_outcome_bytes),
                          took.count()));
}

void call_log::cancelled(std::chrono::milliseconds took) const {
  if (level_ == log_level::none) return;
  (void)base::write_fd(err_fd_, base::fill("{}cancelled after {} ms\n", prefix_, took.count()));
}

}  // namespace server
