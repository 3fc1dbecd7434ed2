/*
 * Keeps a request's header lines as plain text and turns them into the bytes of an HTTP/1.1
 * request head. The name is cut out at the first colon each time it is needed, so adding, looking
 * up, checking and writing agree on where it ends. request_head checks nothing itself:
 * first_invalid_line has to pass the list first, since a CR or LF inside a line would split it in
 * two.
 */
#include "http/http_request.h"

#include "base/ascii.h"
#include "http/token.h"

namespace http {
namespace {

bool is_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }

}  // namespace

std::string_view line_name(std::string_view line) { return line.substr(0, line.find(':')); }

void header_list::add(std::string_view name, std::string_view value) {
  const bool may_repeat = name.starts_with("x-") || name.starts_with("X-");
  // The new line goes to the end of the list, not to the place of the one it replaces.
  if (!may_repeat)
    std::erase_if(lines_, [&](const std::string& l) { return line_name(l) == name; });
  std::string line;
  line.reserve(name.size() + 2 + value.size());
  line.append(name).append(": ").append(value);
  lines_.push_back(std::move(line));
}

void header_list::remove(std::string_view name) {
  std::erase_if(lines_, [&](const std::string& l) { return base::iequals(line_name(l), name); });
}

bool header_list::contains(std::string_view name) const {
  for (const std::string& l : lines_) {
    if (base::iequals(line_name(l), name)) return true;
  }
  return false;
}

std::optional<std::string> first_invalid_line(const header_list& headers) {
  for (const std::string& line : headers.lines()) {
    const std::string_view name = line_name(line);
    bool ok = !name.empty() && is_token(name);
    // A line without a colon is all name, so it has no value to check and passes as soon as it is
    // a token.
    if (ok && name.size() < line.size()) {
      for (unsigned char c : std::string_view(line).substr(name.size() + 1)) {
        if (!is_value_byte(c)) {
          ok = false;
          break;
        }
      }
    }
    if (!ok) return line;
  }
  return std::nullopt;
}

std::string request_head(std::string_view method, std::string_view target, std::string_view host,
                         std::string_view user_agent, const header_list& headers) {
  std::string head;
  head.reserve(256);
  head.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  if (!headers.contains("Host")) head.append("Host: ").append(host).append("\r\n");
  if (!headers.contains("User-Agent")) {
    head.append("User-Agent: ").append(user_agent).append("\r\n");
  }
  if (!headers.contains("Accept")) head.append("Accept: */*\r\n");
  if (!headers.contains("Content-Type")) head.append("Content-Type: application/json\r\n");
  for (const std::string& line : headers.lines()) {
    const std::string_view name = line_name(line);
    // Without a colon the value is empty: the line "X-Foo" goes out as "X-Foo: ".
    const std::string_view value =
        name.size() < line.size() ? std::string_view(line).substr(name.size() + 1) : "";
    head.append(name).append(": ").append(base::trim(value)).append("\r\n");
  }
  head.append("\r\n");
  return head;
}

}  // namespace http
