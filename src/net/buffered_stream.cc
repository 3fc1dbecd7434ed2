/*
 * Reads append to one buffer behind the unread bytes, and reads and writes alike check the shared
 * deadline before touching the stream.
 */
#include "net/buffered_stream.h"

namespace net {

base::result<std::size_t, error> buffered_stream::fill(std::size_t max_bytes) {
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > buf_.size() / 2) {
    // Waiting until over half is consumed keeps the move smaller than what it drops: at 6 of 10,
    // four bytes shift.
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const std::size_t old = buf_.size();
  buf_.resize(old + max_bytes);
  auto n = read_into(buf_.data() + old, max_bytes);
  // Cuts the unfilled tail; a failed read leaves just the earlier unread bytes.
  buf_.resize(old + (n ? *n : 0));
  return n;
}

base::result<std::size_t, error> buffered_stream::read_into(char* into, std::size_t max_bytes) {
  if (deadline_.expired()) return base::unexpected(deadline_passed());
  stream_->set_deadline(deadline_);
  auto n = stream_->read_some(into, max_bytes);
  if (!n && n.error().failed == error::what::timed_out) {
    return base::unexpected(deadline_passed());
  }
  return n;
}

base::result<void, error> buffered_stream::write_all(std::string_view bytes) {
  if (deadline_.expired()) return base::unexpected(deadline_passed());
  stream_->set_deadline(deadline_);
  return stream_->write_all(bytes);
}

}  // namespace net
