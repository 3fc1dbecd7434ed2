#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/os_error.h"

namespace server {

// Reads lines from a file descriptor, cut as line_splitter.h says: the bytes
// up to the next line feed, or up to the end of input for a last line without
// one; the line feed and one carriage return right before it dropped. Lines
// have no length limit. A non-blocking `fd` with nothing to read is waited on.
class line_reader {
 public:
  // What one read asks for; a long line grows the buffer up to
  // max_buffer_bytes, and the buffer goes back to this size after it.
  static constexpr std::size_t read_bytes = 64 * 1024;
  static constexpr std::size_t max_buffer_bytes = 4 * 1024 * 1024;

  explicit line_reader(int fd) : fd_(fd), buf_(read_bytes) {}

  enum class outcome { line, end_of_input, error };

  // On `line`, `out` holds the line (its previous contents are replaced).
  // On `error`, error() holds the failure of the read.
  outcome read_line(std::string& out);
  // The same for a line whose first bytes, read elsewhere, are already in
  // `out`: reads its rest. At the end of input a non-empty `out` is the line.
  outcome finish_line(std::string& out);
  const base::os_error& error() const { return error_; }
  int fd() const { return fd_; }

  // For a reader that reads ahead elsewhere (input_queue): takes the bytes
  // read but not yet returned as lines out of the reader, which then reads
  // on from the descriptor.
  std::string take_buffered();

 private:
  outcome read_rest(std::string& out);
  // After a long line: back to a buffer of read_bytes once what is left
  // unread fits in one.
  void shrink();

  int fd_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;  // unread bytes are buf_[begin_, end_)
  std::size_t end_ = 0;
  bool at_eof_ = false;
  base::os_error error_;
};

}  // namespace server
