#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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
  // One read asks for the memory policy's input_read_bytes; a long line
  // grows the buffer up to its max_input_buffer_bytes, and the buffer goes
  // back to input_read_bytes after it.
  explicit line_reader(int fd);

  // too_large: the line needed more memory than the process may have; it
  // was read to its end and dropped, and `out` is empty.
  enum class outcome { line, too_large, end_of_input, error };

  // On `line`, `out` holds the line (its previous contents are replaced).
  // On `error`, error() holds the failure of the read.
  outcome read_line(std::string& out);
  // The same for a line whose first bytes, read elsewhere, are already in
  // `out`: reads its rest. At the end of input a non-empty `out` is the line.
  outcome finish_line(std::string& out);
  const base::os_error& error() const { return error_; }
  int fd() const { return fd_; }

  // For a reader that reads ahead elsewhere (input_queue): the bytes read
  // but not yet returned as lines, and dropping them once taken, after
  // which the reader reads on from the descriptor.
  std::string_view buffered() const { return {buf_.data() + begin_, end_ - begin_}; }
  void drop_buffered();

  // Drops the rest of a line whose first bytes were taken elsewhere and
  // could not be held: reads up to its line feed. too_large unless reading
  // failed.
  outcome skip_rest();

 private:
  outcome read_rest(std::string& out);
  // Reads more into the buffer; false at the end of input or on an error
  // (`failed` says which).
  bool fill(bool& failed);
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
