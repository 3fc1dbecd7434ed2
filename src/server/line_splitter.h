#pragma once

#include <cstddef>
#include <string_view>

namespace server {

// How standard input is cut into lines, and what a line is to the loop: one
// rule, kept by the line reader, by the input queue that reads ahead of it
// during a call, and by the loop.
//
// A line is the bytes up to the next line feed, or up to the end of input for
// a last line that has none (and is not empty). The line feed goes, and one
// carriage return right before it; a carriage return anywhere else stays, at
// the end of a last line too. Lines have no length limit.

// One step of cutting bytes into lines: how many bytes of `bytes` belong to
// the line being assembled, and whether a line feed ends it there.
struct line_cut {
  std::size_t length = 0;
  bool ends_line = false;

  // The bytes taken: the line's, and its line feed.
  std::size_t used() const { return length + (ends_line ? 1 : 0); }
};
line_cut cut_line(std::string_view bytes);

// A line assembled up to its line feed (the feed not included), as the loop
// gets it: without one carriage return at its end.
std::string_view ended_line(std::string_view assembled);

// What a line is to the loop.
enum class line_kind {
  message,   // read as a request and answered
  blank,     // empty or only Unicode white space: skipped, nothing answered
  not_utf8,  // ends the loop with status 1; nothing after it is read
};
line_kind kind_of_line(std::string_view line);

}  // namespace server
