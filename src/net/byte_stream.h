#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "net/deadline.h"
#include "net/error.h"

namespace net {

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
  virtual base::result<std::size_t, error> read_some(char* buf, std::size_t len) = 0;

  // Writes all of `bytes` or fails.
  virtual base::result<void, error> write_all(std::string_view bytes) = 0;

  // The moment by which every later read and write must be done.
  virtual void set_deadline(const deadline& until) = 0;
};

}  // namespace net
