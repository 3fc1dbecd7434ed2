#include "service/endpoint.h"

#include <cstdlib>

#include "base/ascii.h"
#include "base/fill.h"
#include "base/text_table.h"
#include "base/utf8.h"
#include "base/version.h"
#include "base/write_fd.h"
#include "url/credentials.h"
#include "url/url.h"

namespace service {
namespace {

// A text from the environment is shown on standard error up to this many
// bytes, as every text there is.
constexpr std::size_t shown_bytes = 256;

// The start-up lines, after the program's line prefix.
namespace start_texts {
constexpr base::text<1> endpoint{"endpoint: {}\n"};
constexpr base::text<> override_hint{"override with VANTELMOR_URL env var\n"};
constexpr base::text<3> unusable{
    "VANTELMOR_URL={}: {}; a working value looks like {} (the default, used when it is unset) "
    "or http://127.0.0.1:8787/api\n"};
}  // namespace start_texts

// `text` as a line of standard error.
std::string line(std::string_view text) {
  return std::string(base::line_prefix.view()) + std::string(text);
}

std::string shown_url(std::string_view url_text) {
  return base::log_safe(url::mask_url(url_text), shown_bytes);
}

// What can be wrong with a value of VANTELMOR_URL.
namespace url_problems {
constexpr base::text<> empty{"empty"};
constexpr base::text<> no_scheme{"no http:// or https:// at the start"};
constexpr base::text<1> other_scheme{"the scheme '{}' is neither http nor https"};
constexpr base::text<1> not_a_url{"not a usable URL: {}"};
}  // namespace url_problems

// `text` parsed as the client parses a request URL: one without a host
// cannot be sent to.
base::result<url::url, url::url_error> parse_with_host(std::string_view text) {
  auto parsed = url::parse_url(text);
  if (parsed && (!parsed->host || parsed->host->empty())) {
    return base::unexpected(url::url_error::empty_host);
  }
  return parsed;
}

// What is wrong with `base_url` as the base of the calls' URLs, if anything.
// The base itself must name a host: "https://" followed by a tool's path
// would name the tool as the host.
std::optional<std::string> problem_with(std::string_view base_url) {
  if (base_url.empty()) return std::string(url_problems::empty.view());
  auto parsed = parse_with_host(base_url);
  if (parsed) parsed = parse_with_host(request_url(base_url, "ask"));
  if (parsed && (parsed->scheme == "http" || parsed->scheme == "https")) return std::nullopt;
  if (parsed) return url_problems::other_scheme.fill(parsed->scheme);
  if (!names_http_scheme(base_url)) return std::string(url_problems::no_scheme.view());
  return url_problems::not_a_url.fill(url::error_text(parsed.error()));
}

}  // namespace

std::string endpoint() {
  const char* value = std::getenv("VANTELMOR_URL");
  if (value != nullptr && base::is_valid_utf8(value)) return value;
  return std::string(default_endpoint);
}

std::string request_url(std::string_view base_url, std::string_view tool) {
  const std::size_t mark = base_url.find_first_of("?#");
  std::string_view path = base_url.substr(0, mark);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string url = base::fill("{}/{}", path, tool);
  if (mark != std::string_view::npos && base_url[mark] == '?') {
    const std::size_t hash = base_url.find('#', mark);
    url += base_url.substr(mark, hash == std::string_view::npos ? hash : hash - mark);
  }
  return url;
}

bool names_http_scheme(std::string_view url_text) {
  while (!url_text.empty() && static_cast<unsigned char>(url_text.front()) <= 0x20) {
    url_text.remove_prefix(1);
  }
  return base::iequals(url_text.substr(0, 5), "http:") ||
         base::iequals(url_text.substr(0, 6), "https:");
}

bool announce_endpoint(int fd) {
  return base::write_fd(fd, line(start_texts::endpoint.fill(shown_url(endpoint())))) &&
         base::write_fd(fd, line(start_texts::override_hint.view()));
}

std::optional<std::string> endpoint_problem_line() {
  const char* value = std::getenv("VANTELMOR_URL");
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  const auto problem = problem_with(value);
  if (!problem) return std::nullopt;
  return line(start_texts::unusable.fill(shown_url(value), *problem, default_endpoint));
}

}  // namespace service
