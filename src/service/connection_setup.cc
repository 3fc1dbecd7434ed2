#include "service/connection_setup.h"

#include <optional>

#include "base/fill.h"
#include "base/os_error.h"
#include "base/text_table.h"
#include "base/utf8.h"
#include "base/version.h"
#include "tls/extra_anchors.h"
#include "tls/tls.h"
#include "url/credentials.h"

namespace service {
namespace {

// A text from the environment is shown on standard error up to this many
// bytes, as every text there is.
constexpr std::size_t shown_bytes = 256;

std::string shown(std::string_view text) { return base::log_safe(text, shown_bytes); }

// The start-up lines of the two settings, after the line prefix.
namespace start_texts {
constexpr base::text<2> ca_file_problem{
    "VANTELMOR_CA_FILE={}: {}; only the built-in roots are trusted\n"};
constexpr base::text<2> ca_file_added{
    "extra CA certificates: {}: {} added to the built-in roots\n"};
constexpr base::text<2> proxy_problem{
    "VANTELMOR_PROXY={}: {}; every call fails until it is fixed; a working value looks like "
    "http://proxy.example:3128 or http://user:password@proxy.example:3128\n"};
constexpr base::text<1> proxy{"proxy: {}\n"};
}  // namespace start_texts

// `text` as a line of standard error.
std::string line(std::string_view text) {
  return std::string(base::line_prefix.view()) + std::string(text);
}

// What can be wrong with VANTELMOR_CA_FILE's file.
constexpr base::text<> no_certificate{"holds no PEM certificate"};
constexpr base::text_table<tls::anchor_file_error::reason, 1,
                           tls::anchor_file_error::reason::unreadable,
                           tls::anchor_file_error::reason::no_certificate>
    anchor_file_problems{{
        {tls::anchor_file_error::reason::unreadable, "cannot be read: {}"},
        {tls::anchor_file_error::reason::too_large, "larger than {}"},
    }};

std::string anchor_file_problem(const tls::anchor_file_error& e) {
  using reason = tls::anchor_file_error::reason;
  switch (e.why) {
    case reason::unreadable:
      return anchor_file_problems.fill(
          e.why, base::fill("{} (os error {})", base::os_error_message(e.code), e.code));
    case reason::too_large:
      return anchor_file_problems.fill(
          e.why, base::fill("{} MiB", tls::max_anchor_file_bytes / (1024 * 1024)));
    case reason::no_certificate:
    case reason::count_:
      break;
  }
  return std::string(no_certificate.view());
}

// The certificates VANTELMOR_CA_FILE adds, if any, and its start-up line.
std::optional<tls::extra_anchors> read_ca_file(const char* path, std::vector<std::string>& lines) {
  if (path == nullptr || *path == '\0') return std::nullopt;
  auto read = tls::read_anchor_file(path);
  if (!read) {
    lines.push_back(
        line(start_texts::ca_file_problem.fill(shown(path), anchor_file_problem(read.error()))));
    return std::nullopt;
  }
  lines.push_back(line(start_texts::ca_file_added.fill(shown(path), read->count)));
  return std::move(*read);
}

}  // namespace

connection_setup read_connection_setup(const char* proxy_value, const char* ca_file_value,
                                       net::resolver resolve) {
  connection_setup setup;
  std::optional<tls::extra_anchors> extra = read_ca_file(ca_file_value, setup.startup_lines);
  http::tls_source tls = tls::shared_tls_config;
  if (extra) tls = tls::shared_tls_config_with(std::move(extra->pem));

  if (proxy_value == nullptr || *proxy_value == '\0') {
    setup.open_stream = http::network_streams(std::move(resolve), std::move(tls));
    return setup;
  }
  auto via = http::parse_proxy(proxy_value);
  if (!via) {
    const std::string masked = url::mask_url(proxy_value);
    setup.startup_lines.insert(
        setup.startup_lines.begin(),
        line(start_texts::proxy_problem.fill(shown(masked), via.error().text())));
    setup.open_stream = http::unusable_proxy_streams(masked, std::move(via.error()));
    return setup;
  }
  setup.startup_lines.insert(setup.startup_lines.begin(),
                             line(start_texts::proxy.fill(shown(via->shown_url))));
  setup.open_stream = http::proxied_streams(std::move(*via), std::move(resolve), std::move(tls));
  return setup;
}

}  // namespace service
