/*
 * Moves the reader's unread bytes out, and puts bytes back ahead of those still held, so later
 * lines come in stream order.
 */
#include <algorithm>

#include "server/line_reader.h"

namespace server {

std::string line_reader::take_buffered() {
  std::string out(buf_.data() + begin_, end_ - begin_);
  begin_ = end_ = 0;
  return out;
}

void line_reader::hand_back(std::string_view bytes, bool at_eof) {
  if (!bytes.empty()) {
    std::vector<char> joined;
    joined.reserve(std::max(buf_.size(), bytes.size() + (end_ - begin_)));
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    joined.insert(joined.end(), buf_.begin() + std::ptrdiff_t(begin_),
                  buf_.begin() + std::ptrdiff_t(end_));
    // Set before the resize below, so its zero padding never counts as unread input.
    end_ = joined.size();
    begin_ = 0;
    // Reads fill the whole buffer once it is empty: keep its size.
    joined.resize(std::max(joined.size(), buf_.size()));
    buf_ = std::move(joined);
  }
  // False leaves an end already seen in place.
  if (at_eof) at_eof_ = true;
}

}  // namespace server
