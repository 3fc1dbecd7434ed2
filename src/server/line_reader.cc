#include "server/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/wait_fd.h"

namespace server {

line_reader::outcome line_reader::read_line(std::string& out) {
  out.clear();
  bool have_bytes = false;
  for (;;) {
    if (begin_ < end_) {
      have_bytes = true;
      const char* start = buf_.data() + begin_;
      const void* lf = std::memchr(start, '\n', end_ - begin_);
      if (lf != nullptr) {
        const auto len = std::size_t(static_cast<const char*>(lf) - start);
        out.append(start, len);
        begin_ += len + 1;
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return outcome::line;
      }
      out.append(start, end_ - begin_);
      begin_ = end_ = 0;
    }
    if (at_eof_) return have_bytes ? outcome::line : outcome::end_of_input;
    // A line longer than the buffer grows the buffer, so that a large request
    // is read in few system calls.
    if (out.size() > buf_.size() && buf_.size() < 4u * 1024 * 1024) buf_.resize(buf_.size() * 2);
    ssize_t n;
    // A non-blocking input with nothing in it is waited on.
    for (;;) {
      n = ::read(fd_, buf_.data(), buf_.size());
      if (n >= 0) break;
      if (errno == EINTR) continue;
      if (auto waited = base::wait_if_would_block(fd_, POLLIN, errno); !waited) {
        error_ = waited.error();
        return outcome::error;
      }
    }
    if (n == 0) {
      at_eof_ = true;
    } else {
      begin_ = 0;
      end_ = std::size_t(n);
    }
  }
}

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
    end_ = joined.size();
    begin_ = 0;
    // Reads fill the whole buffer once it is empty: keep its size.
    joined.resize(std::max(joined.size(), buf_.size()));
    buf_ = std::move(joined);
  }
  if (at_eof) at_eof_ = true;
}

}  // namespace server
