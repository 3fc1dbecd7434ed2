#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace http {

// Undoes chunked transfer coding over bytes as they arrive, a step at a time:
// fed any split of a body's bytes, it finds the same data and the same
// verdict. It reads no stream and keeps no data: a data step hands back chunk
// bytes where they stand in its input, so the caller may move them down over
// the framing in place.
//
// The framing: a size line (hex digits, then optionally spaces or tabs and
// extensions after ";"), that many bytes of data, an empty line; after the
// chunk of size 0, trailer lines up to an empty line. Every line ends in
// CR LF and holds at most max_line_bytes before its LF. A bare LF, a longer
// line, a size that is not hex or does not fit 64 bits, and a non-empty line
// after the data are bad chunks.
class chunk_decoder {
 public:
  static constexpr std::size_t max_line_bytes = 4096;  // CR included, LF not

  struct step {
    enum class status {
      data,       // `data` is the next run of chunk bytes
      need_more,  // all of the input was taken; a line cut short is kept
      done,       // the empty line after the trailers was taken
      bad,        // the framing is wrong; feed nothing more
    };
    status what = status::need_more;
    std::size_t used = 0;        // bytes of the input this step took
    std::string_view data = {};  // for data: a part of the input
  };

  // The next step over `in`, the bytes that follow those already taken.
  // After done, the bytes past `used` are not the body's.
  step next(std::string_view in);

 private:
  enum class state { size_line, data, data_end, trailers, done, bad };

  // Takes the rest of a line from `in` into line_: true once its LF is taken.
  // `used` grows by the bytes taken; a line past the limit sets state bad.
  bool take_line(std::string_view in, std::size_t& used);
  // Acts on the line in line_, now complete without its CR LF.
  void finish_line();

  state state_ = state::size_line;
  std::uint64_t left_ = 0;  // data bytes left in the chunk
  std::string line_;        // the line being read, its LF not yet seen
};

}  // namespace http
