#pragma once

#include <string>
#include <string_view>

namespace base {

// A system call that failed, as its errno. The error of base's own calls, and
// the stream failure that ends the process.
struct os_error {
  int code = 0;

  // os_error_description(code).
  std::string description() const;
};

// The name of the kind of an operating-system error: "BrokenPipe" for EPIPE,
// "ConnectionRefused", ...; "Uncategorized" for numbers without one.
std::string_view os_error_kind(int code);

// The system's text for `code`, e.g. "Broken pipe".
std::string os_error_message(int code);

// The description of a stream failure the system reported, as it follows
// "Error: " on the failure line: Os { code: 32, kind: BrokenPipe, message: "Broken pipe" }
std::string os_error_description(int code);

}  // namespace base
