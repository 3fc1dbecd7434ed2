/*
 * Walks a chunked body as a state machine: next loops, taking framing lines through take_line and
 * acting on them in finish_line, until it has a run of data or a status to return. state_, left_
 * and line_ carry what is known from one call to the next, so input may be split at any byte. Once
 * done or bad is reached, further calls repeat that status and take nothing.
 */
#include "http/chunk_decoder.h"

#include <algorithm>

#include "base/ascii.h"

namespace http {
namespace {

// The size of a chunk from its size line: hex digits, then optionally
// white space and extensions after ";".
bool parse_chunk_size(std::string_view line, std::uint64_t& size) {
  std::size_t i = 0;
  std::uint64_t v = 0;
  while (i < line.size() && base::hex_value(line[i]) >= 0) {
    // Tested before the shift, which would push the top four bits out of any value above 2^60 - 1.
    if (v > (UINT64_MAX >> 4)) return false;
    v = (v << 4) | std::uint64_t(base::hex_value(line[i]));
    ++i;
  }
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] != ';') return false;
  size = v;
  return true;
}

}  // namespace

bool chunk_decoder::take_line(std::string_view in, std::size_t& used) {
  const std::string_view rest = in.substr(used);
  const auto lf = rest.find('\n');
  const std::size_t part = lf == std::string_view::npos ? rest.size() : lf;
  // Counts what earlier inputs left in line_, and comes before the append, so line_ never outgrows
  // the limit.
  if (line_.size() + part > max_line_bytes) {
    state_ = state::bad;
    return false;
  }
  line_.append(rest.substr(0, part));
  if (lf == std::string_view::npos) {
    used = in.size();
    return false;
  }
  used += lf + 1;
  // Looks in line_ and not in `in`, since the CR may have come with an earlier input.
  if (line_.empty() || line_.back() != '\r') {
    state_ = state::bad;
    return false;
  }
  line_.pop_back();
  return true;
}

void chunk_decoder::finish_line() {
  switch (state_) {
    case state::size_line:
      if (!parse_chunk_size(line_, left_)) {
        state_ = state::bad;
      } else {
        state_ = left_ == 0 ? state::trailers : state::data;
      }
      break;
    case state::data_end:
      state_ = line_.empty() ? state::size_line : state::bad;
      break;
    case state::trailers:
      if (line_.empty()) state_ = state::done;
      break;
    case state::data:
    case state::done:
    case state::bad:
      break;
  }
  line_.clear();
}

chunk_decoder::step chunk_decoder::next(std::string_view in) {
  using status = step::status;
  std::size_t used = 0;
  for (;;) {
    switch (state_) {
      case state::done:
        return {status::done, used, {}};
      case state::bad:
        return {status::bad, used, {}};
      case state::data: {
        if (used == in.size()) return {status::need_more, used, {}};
        // With left_ at 10 and 4 bytes of input, this hands back 4 and leaves 6 for later calls.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left_, in.size() - used));
        left_ -= n;
        if (left_ == 0) state_ = state::data_end;
        return {status::data, used + n, in.substr(used, n)};
      }
      case state::size_line:
      case state::data_end:
      case state::trailers:
        if (!take_line(in, used)) {
          if (state_ == state::bad) return {status::bad, used, {}};
          return {status::need_more, used, {}};
        }
        finish_line();
        break;
    }
  }
}

}  // namespace http
