#include "server/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/memory_policy.h"
#include "base/wait_fd.h"
#include "server/line_splitter.h"

namespace server {

line_reader::line_reader(int fd) : fd_(fd), buf_(base::memory().input_read_bytes) {}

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
      try {
        out.append(buf_.data() + begin_, cut.length);
      } catch (const std::bad_alloc&) {
        // A line longer than the memory left: what was held of it goes, and
        // the rest is read past.
        std::string().swap(out);
        return skip_rest();
      }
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
    // is read in few system calls; without the memory for that, it is read in
    // the buffer there is.
    if (out.size() > buf_.size() && buf_.size() < base::memory().max_input_buffer_bytes) {
      try {
        buf_.resize(buf_.size() * 2);
      } catch (const std::bad_alloc&) {
      }
    }
    bool failed = false;
    if (!fill(failed) && failed) return outcome::error;
  }
}

line_reader::outcome line_reader::skip_rest() {
  for (;;) {
    if (begin_ < end_) {
      const line_cut cut = cut_line({buf_.data() + begin_, end_ - begin_});
      begin_ += cut.used();
      if (cut.ends_line) break;
      begin_ = end_ = 0;
    }
    if (at_eof_) break;
    bool failed = false;
    if (!fill(failed) && failed) return outcome::error;
  }
  shrink();
  return outcome::too_large;
}

bool line_reader::fill(bool& failed) {
  ssize_t n;
  // A non-blocking input with nothing in it is waited on.
  for (;;) {
    n = ::read(fd_, buf_.data(), buf_.size());
    if (n >= 0) break;
    if (errno == EINTR) continue;
    if (auto waited = base::wait_if_would_block(fd_, POLLIN, errno); !waited) {
      error_ = waited.error();
      failed = true;
      return false;
    }
  }
  if (n == 0) {
    at_eof_ = true;
    return false;
  }
  begin_ = 0;
  end_ = std::size_t(n);
  return true;
}

void line_reader::shrink() {
  const std::size_t read_bytes = base::memory().input_read_bytes;
  if (buf_.size() <= read_bytes || end_ - begin_ > read_bytes) return;
  std::vector<char> smaller(read_bytes);
  std::memcpy(smaller.data(), buf_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  buf_ = std::move(smaller);
}

void line_reader::drop_buffered() {
  begin_ = end_ = 0;
  shrink();
}

}  // namespace server
