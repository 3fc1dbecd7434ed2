/*
 * Cuts bytes at line feeds and classifies lines, with no state between calls: callers join the
 * pieces.
 */
#include "server/line_splitter.h"

#include <cstring>

#include "base/utf8.h"

namespace server {

line_cut cut_line(std::string_view bytes) {
  const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
  if (lf == nullptr) return {.length = bytes.size(), .ends_line = false};
  // For "ab\ncd" the length is 2 and used() is 3.
  return {.length = std::size_t(static_cast<const char*>(lf) - bytes.data()), .ends_line = true};
}

std::string_view ended_line(std::string_view assembled) {
  // Needs the joined line: the carriage return may arrive one read before its line feed.
  if (!assembled.empty() && assembled.back() == '\r') assembled.remove_suffix(1);
  return assembled;
}

line_kind kind_of_line(std::string_view line) {
  // Validity first: bytes that are not UTF-8 are never blank.
  if (!base::is_valid_utf8(line)) return line_kind::not_utf8;
  if (base::is_unicode_blank(line)) return line_kind::blank;
  return line_kind::message;
}

}  // namespace server
