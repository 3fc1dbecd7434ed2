#include "net/buffered_stream.h"

#include "net/stream_errors.h"

namespace net {

stream_error deadline_passed_error() {
  return stream_error{.why = stream_error::reason::timed_out,
                      .os_code = 0,
                      .text = std::string(read_timed_out_text)};
}

base::result<std::size_t, stream_error> buffered_stream::fill(std::size_t max_bytes) {
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > buf_.size() / 2) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const std::size_t old = buf_.size();
  buf_.resize(old + max_bytes);
  auto n = read_into(buf_.data() + old, max_bytes);
  buf_.resize(old + (n ? *n : 0));
  return n;
}

base::result<std::size_t, stream_error> buffered_stream::read_into(char* into,
                                                                   std::size_t max_bytes) {
  if (deadline_.expired()) return base::unexpected(deadline_passed_error());
  stream_->set_deadline(deadline_);
  auto n = stream_->read_some(into, max_bytes);
  if (!n && n.error().why == stream_error::reason::timed_out) {
    return base::unexpected(deadline_passed_error());
  }
  return n;
}

base::result<void, stream_error> buffered_stream::write_all(std::string_view bytes) {
  if (deadline_.expired()) return base::unexpected(deadline_passed_error());
  stream_->set_deadline(deadline_);
  return stream_->write_all(bytes);
}

}  // namespace net
