/*
 * Turns errno values and failed waits into stream_error values; every text except the abandoned
 * one comes from os_error_text.
 */
#include "net/stream_errors.h"

#include <cerrno>
#include <string>

#include "base/fill.h"
#include "base/os_error.h"

namespace net {

std::string os_error_text(int code) {
  return base::fill("{} (os error {})", base::os_error_message(code), std::to_string(code));
}

stream_error os_stream_error(int code) {
  const bool timed_out = code == EAGAIN || code == EWOULDBLOCK;
  return stream_error{.why = timed_out ? stream_error::reason::timed_out : stream_error::reason::os,
                      .os_code = code,
                      .text = os_error_text(code)};
}

stream_error wait_stream_error(const wait_failure& w) {
  switch (w.why) {
    case wait_failure::reason::abandoned:
      return stream_error{.why = stream_error::reason::abandoned,
                          .os_code = 0,
                          .text = std::string(abandoned_text)};
    case wait_failure::reason::timed_out:
      // w.os_code is not read here: EAGAIN takes its place, so on Linux the text ends in "(os
      // error 11)", just as when a socket call itself reports EAGAIN.
      return os_stream_error(EAGAIN);
    case wait_failure::reason::os:
      break;
  }
  // Built here and not through os_stream_error, so the reason stays os whatever the code, even
  // EAGAIN.
  return stream_error{
      .why = stream_error::reason::os, .os_code = w.os_code, .text = os_error_text(w.os_code)};
}

}  // namespace net
