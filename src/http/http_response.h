#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/failure.h"
#include "net/error.h"

namespace http {

inline constexpr std::size_t max_line_bytes = 102400;  // LF included
inline constexpr std::size_t max_header_count = 100;

struct status_line {
  std::string version;  // "HTTP/1.1"
  std::uint16_t code = 0;
  std::string text;
};

// Why a status line is not one. The texts are in failure.cc.
struct status_error {
  enum class reason {
    not_ascii,
    wrong_token_count,
    version_prefix,
    version_length,
    version_format,
    code_length,
    code_not_digits,  // names the code: "unable to parse status as u16 ({})"
    count_
  };
  reason why = reason::not_ascii;
  std::string code{};  // the code as it came, for code_not_digits

  // The message of the bad-status failure: "Status line not ASCII", ...
  std::string text() const;
};

// Parses a status line.
base::result<status_line, status_error> parse_status_line(std::string_view line);

struct header_field {
  std::string name;
  std::string value;  // white space at both ends removed
};

// A response header line, or nothing for a line the client skips: one without
// a colon or whose name is empty or not a token.
std::optional<header_field> parse_header_line(std::string_view line);

struct response_head {
  status_line status;
  std::vector<header_field> headers;  // arrival order

  // The value of the first header named `name` (any case), or nullptr.
  const std::string* find(std::string_view name) const;
};

// Why a head could not be read. `connection_closed` tells the retry rule that
// the peer had closed the connection (ended it before the first byte, reset
// or aborted it) rather than sent something wrong.
struct head_error {
  failure fail;
  bool connection_closed = false;
};

// Whether a response with status `code` is interim: 1xx other than 101
// Switching Protocols, which is final.
bool is_interim_status(std::uint16_t code);

// Reads the head of the next final response from bytes as they arrive: the
// status line and the header lines, up to and including the empty line.
// Interim responses before it are read the same way, under the same limits
// on lines and header fields, and dropped. It reads no stream: the client
// reads and feeds it. Failures, in a final or an interim head, are transport
// failures without a URL.
class head_parser {
 public:
  struct step {
    enum class status {
      complete,   // `head` is the final head; `used` ends at its empty line
      need_more,  // the bytes from `used` on are a line cut short
      error,      // `error` says why; feed nothing more
    };
    status what = status::need_more;
    // Bytes of the input taken: whole lines only. The lines taken are kept
    // (or dropped, for an interim head); what follows them is fed again,
    // with the bytes that arrive after it.
    std::size_t used = 0;
    response_head head{};
    head_error error{};
  };

  step feed(std::string_view bytes);

  // The failure when the stream ends with `rest` not yet taken: "Unexpected
  // EOF" (the peer closed) for nothing, else the bytes of the line cut short.
  head_error end_of_input(std::string_view rest) const;
  // The failure when reading more failed with `e`, named after the part of
  // the head being read: "the status line" or "a header".
  head_error read_failure(const net::error& e) const;

 private:
  bool has_status_ = false;
  response_head head_;
};

}  // namespace http
