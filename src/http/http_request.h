#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// A request's header lines in the order they were added, each "name: value"
// exactly as given. Lookups compare names without regard to ASCII case.
class header_list {
 public:
  // Appends "{name}: {value}" after removing every earlier line whose name is
  // byte for byte `name`; names starting "x-" or "X-" may repeat.
  void add(std::string_view name, std::string_view value);
  // Removes every line named `name` (any case).
  void remove(std::string_view name);
  bool contains(std::string_view name) const;

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The part of a header line before its first colon (the whole line if none).
std::string_view line_name(std::string_view line);

// The first line that is not a valid request header, or nothing: a valid line
// has a non-empty token name and only tab and 0x20..0x7E after its colon.
std::optional<std::string> first_invalid_line(const header_list& headers);

// The request head, every line ending in CR LF: the request line, then the
// lines every request carries, Host, User-Agent, "Accept: */*" and
// "Content-Type: application/json" (the service's bodies are JSON; each is
// left out when `headers` has a line of that name), then the header lines
// with their values trimmed, the empty line. `target` is the path and query
// as sent; `host` the Host value.
std::string request_head(std::string_view method, std::string_view target, std::string_view host,
                         std::string_view user_agent, const header_list& headers);

}  // namespace http
