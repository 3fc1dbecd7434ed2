#include "server/call_log.h"

#include "base/fill.h"
#include "base/utf8.h"
#include "base/write_fd.h"
#include "server/texts.h"

namespace server {

log_setting read_log_setting(const char* value) {
  if (value == nullptr) return {};
  const std::string_view v = value;
  if (v == "calls") return {.level = log_level::calls, .unknown = std::nullopt};
  if (v == "steps") return {.level = log_level::steps, .unknown = std::nullopt};
  return {.level = log_level::none, .unknown = std::string(v)};
}

std::string unknown_log_line(std::string_view value) {
  return base::fill("[vantelmor-client] VANTELMOR_LOG={}: unknown value; use calls or steps\n",
                    shown(base::decode_lossy(value)));
}

call_log::call_log(int err_fd, log_level level, std::string_view id_text, std::string_view tool)
    : err_fd_(err_fd), level_(level) {
  if (level_ != log_level::none) {
    prefix_ = base::fill("[vantelmor-client] call {} {}: ", shown(id_text), shown(tool));
  }
}

void call_log::step(std::string_view message) const {
  if (level_ != log_level::steps) return;
  (void)base::write_fd(err_fd_, base::fill("{}{}\n", prefix_, message));
}

void call_log::ended(std::string_view outcome, std::chrono::milliseconds took) const {
  if (level_ == log_level::none) return;
  // A failure's text can carry a peer's bytes (a Location value).
  (void)base::write_fd(
      err_fd_, base::fill("{}{} in {} ms\n", prefix_, base::decode_lossy(outcome), took.count()));
}

void call_log::cancelled(std::chrono::milliseconds took) const {
  if (level_ == log_level::none) return;
  (void)base::write_fd(err_fd_, base::fill("{}cancelled after {} ms\n", prefix_, took.count()));
}

}  // namespace server
