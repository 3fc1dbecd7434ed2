#include "server/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/wait_fd.h"
#include "server/line_splitter.h"

namespace server {

line_reader::outcome line_reader::read_line(std::string& out) {
  out.clear();
  return read_rest(out);
}

line_reader::outcome line_reader::finish_line(std::string& out) { return read_rest(out); }

line_reader::outcome line_reader::read_rest(std::string& out) {
  bool have_bytes = !out.empty();
  for (;;) {
    if (begin_ < end_) {
      have_bytes = true;
      const line_cut cut = cut_line({buf_.data() + begin_, end_ - begin_});
      out.append(buf_.data() + begin_, cut.length);
      begin_ += cut.used();
      if (cut.ends_line) {
        out.resize(ended_line(out).size());
        shrink();
        return outcome::line;
      }
      begin_ = end_ = 0;
    }
    if (at_eof_) {
      shrink();
      return have_bytes ? outcome::line : outcome::end_of_input;
    }
    // A line longer than the buffer grows the buffer, so that a large request
    // is read in few system calls.
    if (out.size() > buf_.size() && buf_.size() < max_buffer_bytes) buf_.resize(buf_.size() * 2);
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

void line_reader::shrink() {
  if (buf_.size() <= read_bytes || end_ - begin_ > read_bytes) return;
  std::vector<char> smaller(read_bytes);
  std::memcpy(smaller.data(), buf_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  buf_ = std::move(smaller);
}

std::string line_reader::take_buffered() {
  std::string out(buf_.data() + begin_, end_ - begin_);
  begin_ = end_ = 0;
  shrink();
  return out;
}

}  // namespace server
