// The definition of service::call_settings() that test programs link in
// place of the program's: the settings a test set, else the program's own.
#include "service/forward.h"
#include "support/call_settings.h"

namespace test_support {
namespace {

std::optional<http::client_settings>& current() {
  static std::optional<http::client_settings> settings;
  return settings;
}

}  // namespace

void set_call_settings(std::optional<http::client_settings> settings) {
  current() = std::move(settings);
}

call_settings_guard::call_settings_guard(http::client_settings settings)
    : before_(std::move(current())) {
  current() = std::move(settings);
}

call_settings_guard::~call_settings_guard() { current() = std::move(before_); }

}  // namespace test_support

namespace service {

http::client_settings call_settings() {
  const auto& settings = test_support::current();
  return settings ? *settings : product_call_settings();
}

}  // namespace service
