#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"

namespace server {

// Reads lines from a file descriptor: the bytes up to the next line feed, or
// up to the end of input for a last line without one. The line feed is
// dropped, and one carriage return right before it. A carriage return
// anywhere else stays. Lines have no length limit. A non-blocking `fd` with
// nothing to read is waited on.
class line_reader {
 public:
  explicit line_reader(int fd) : fd_(fd), buf_(64 * 1024) {}

  enum class outcome { line, end_of_input, error };

  // On `line`, `out` holds the line (its previous contents are replaced).
  // On `error`, error() holds the failure of the read.
  outcome read_line(std::string& out);
  const base::os_error& error() const { return error_; }
  int fd() const { return fd_; }

  // For a reader that reads ahead elsewhere (line_reader_hand_back.cc): takes
  // the bytes read but not yet returned as lines out of the reader...
  std::string take_buffered();
  // ...and gives bytes back, to be read before anything else; with `at_eof`
  // the input ends after them.
  void hand_back(std::string_view bytes, bool at_eof);

 private:
  int fd_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;  // unread bytes are buf_[begin_, end_)
  std::size_t end_ = 0;
  bool at_eof_ = false;
  base::os_error error_;
};

}  // namespace server
