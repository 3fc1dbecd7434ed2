#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/deadline.h"

namespace net {

// Why a read or write on a connection failed.
struct stream_error {
  enum class reason {
    os,         // a system call failed: os_code holds errno
    timed_out,  // the deadline passed while waiting (the reader reports it in its own words)
    tls,        // the TLS layer failed: text holds its fixed text
    unexpected_eof,
    abandoned,  // the host gave the call up while it waited; nothing more is sent or read
  };
  reason why = reason::os;
  int os_code = 0;
  std::string
      text;  // the display text of this error, e.g. "Connection reset by peer (os error 104)"
};

// A connection as the HTTP code sees it: bytes in, bytes out. Plain TCP, TLS
// and the scripted streams of the tests implement it. The caller sets the
// overall deadline before every refill and before writing; every wait for the
// socket inside read_some and write_all ends at it, however many bytes
// trickle in or out meanwhile.
class byte_stream {
 public:
  virtual ~byte_stream() = default;

  // Reads at least one byte into `buf`; 0 means the peer ended the stream
  // cleanly (for TLS: with close_notify).
  virtual base::result<std::size_t, stream_error> read_some(char* buf, std::size_t len) = 0;

  // Writes all of `bytes` or fails.
  virtual base::result<void, stream_error> write_all(std::string_view bytes) = 0;

  // The moment by which every later read and write must be done.
  virtual void set_deadline(const deadline& until) = 0;
};

}  // namespace net
