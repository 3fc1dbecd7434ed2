#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/byte_stream.h"
#include "net/deadline.h"

namespace net {

// A connection with its read buffer and the overall deadline of the exchange.
// Every refill and write first checks the deadline and hands it to the
// stream, whose waits all end at it, so no read or write outlasts the exchange.
class buffered_stream {
 public:
  buffered_stream(std::unique_ptr<byte_stream> stream, deadline overall)
      : stream_(std::move(stream)), deadline_(overall) {}

  // Bytes read but not yet consumed.
  std::string_view buffered() const { return std::string_view(buf_).substr(pos_); }
  void consume(std::size_t n) { pos_ += n; }

  // Reads more bytes onto the end of buffered(); 0 means the peer ended the
  // stream. A passed deadline, before or during the read, fails as
  // deadline_passed() ("timed out reading response"); other errors are the
  // stream's own.
  base::result<std::size_t, error> fill(std::size_t max_bytes = 16 * 1024);

  // Reads up to `max_bytes` straight into `into`, past the buffer, which must
  // be empty: a large body is read in few calls and copied no more. The
  // deadline and the errors are those of fill().
  base::result<std::size_t, error> read_into(char* into, std::size_t max_bytes);

  // Writes all of `bytes` by the deadline. A deadline passed before the write
  // fails as deadline_passed(); errors of the write are the stream's own: one
  // that cannot finish by the deadline is the system's timed-out write, EAGAIN
  // ("Resource temporarily unavailable (os error 11)").
  base::result<void, error> write_all(std::string_view bytes);

 private:
  std::unique_ptr<byte_stream> stream_;
  deadline deadline_;
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace net
