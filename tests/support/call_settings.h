#pragma once

#include <optional>
#include <utility>

#include "http/http_client.h"

namespace test_support {

// The settings every tool call of the test program is made with:
// service::call_settings() as the tests link it (test_call_settings.cc).
// Without an override they are the program's own.
void set_call_settings(std::optional<http::client_settings> settings);

// Tool calls made while it lives use `settings`; the ones before come back after.
class call_settings_guard {
 public:
  explicit call_settings_guard(http::client_settings settings);
  ~call_settings_guard();
  call_settings_guard(const call_settings_guard&) = delete;
  call_settings_guard& operator=(const call_settings_guard&) = delete;

 private:
  std::optional<http::client_settings> before_;
};

}  // namespace test_support
