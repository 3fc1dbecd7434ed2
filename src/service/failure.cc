#include "service/failure.h"

#include <iterator>

#include "stdio/fill.h"
#include "stdio/os_error.h"

namespace service {
namespace {

constexpr std::string_view kind_texts[] = {
    "Bad URL",    "Unknown Scheme", "Dns Failed",    "Connection Failed", "Too Many Redirects",
    "Bad Status", "Bad Header",     "Network Error",
};
static_assert(std::size(kind_texts) == std::size_t(failure_kind::count_));

}  // namespace

std::string_view kind_text(failure_kind kind) { return kind_texts[std::size_t(kind)]; }

std::string failure::display_text() const {
  std::string out;
  if (url) {
    out += *url;
    out += ": ";
  }
  out += kind_text(kind);
  if (message) {
    out += ": ";
    out += *message;
  }
  if (cause) {
    out += ": ";
    out += *cause;
  }
  return out;
}

std::string os_error_text(int code) {
  return stdio::fill("{} (os error {})", {stdio::os_error_message(code), std::to_string(code)});
}

}  // namespace service
