#include "service/forward.h"

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "service/credentials.h"
#include "service/endpoint.h"
#include "service/tool_result.h"
#include "stdio/envelopes.h"
#include "stdio/fill.h"
#include "stdio/json_reader.h"
#include "stdio/json_writer.h"
#include "tools/tool_names.h"

namespace service {
namespace {

using stdio::json::object;
using stdio::json::value;

// What the exchange came to: the body text, or the failure text.
struct outcome {
  bool succeeded = false;
  std::string text;
};

outcome exchange(std::string_view url, std::string_view body,
                 const http::client_settings& settings) {
  http::client client(settings);
  http::request req = client.make_request("POST", url);
  req.add_header("Content-Type", "application/json");
  http::send_result sent = client.send(req, body);

  if (auto* f = std::get_if<failure>(&sent)) return {false, f->display_text()};
  if (auto* s = std::get_if<http::status_failure>(&sent)) {
    auto text = s->resp.read_body();
    return {false,
            stdio::fill("HTTP {}: {}", {std::to_string(s->resp.status()),
                                        text ? std::string_view(*text) : std::string_view{}})};
  }
  auto text = std::get<http::response>(sent).read_body();
  if (!text) return {false, std::move(text.error().text)};
  return {true, std::move(*text)};
}

// The unreachable form. The endpoint is shown with its credentials masked,
// like the start-up line: a host's log must not hold the password.
value unreachable(std::string_view failure_text) {
  return object{{"endpoint", mask_credentials(endpoint())},
                {"error", stdio::fill("upstream unreachable: {}", {failure_text})}};
}

// The too-large form, for an answer whose compact text is `answer_bytes` long
// and too long for any reply line a host reads.
value too_large(std::size_t answer_bytes) {
  return object{{"endpoint", mask_credentials(endpoint())},
                {"error", stdio::fill("upstream answer too large: {} bytes",
                                      {std::to_string(answer_bytes)})}};
}

// The success reply carrying `answer` in the fullest form whose line stays
// within what every host reads: structuredContent is left out first, then
// the pretty text gives way to the compact one, and an answer that fits in
// no form is replaced by the too-large form. The choice is made from sizes
// worked out beforehand, so no text that is too long is ever made.
value fitted_reply(const value& id, value answer, bool is_error) {
  const std::size_t envelope = stdio::ok_line_size(id, 0);
  const std::size_t room =
      envelope < stdio::max_reply_line_bytes ? stdio::max_reply_line_bytes - envelope : 0;
  if (auto form = fitting_answer_form(answer, is_error, room)) {
    return stdio::ok(id, tool_result(std::move(answer), is_error, *form));
  }
  return stdio::ok(id, tool_result(too_large(stdio::compact_text_size(answer)), true));
}

}  // namespace

http::client_settings tool_call_settings() {
  return http::client_settings{.connect_limit = std::chrono::seconds{10},
                               .overall_limit = std::chrono::seconds{30},
                               .user_agent = "vantelmor-client/0.1.0"};
}

value forward_tool_call(const value& id, std::string_view name, const value& arguments) {
  return forward_tool_call(id, name, arguments, tool_call_settings());
}

value forward_tool_call(const value& id, std::string_view name, const value& arguments,
                        const http::client_settings& settings) {
  if (!tools::is_tool_name(name))
    return stdio::err(id, -32601, stdio::fill("no such tool: {}", {name}));

  std::string base = endpoint();
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string url = stdio::fill("{}/{}", {base, name});
  const std::string body = stdio::to_compact_text(arguments);

  outcome got = exchange(url, body, settings);
  if (!got.succeeded) return fitted_reply(id, unreachable(got.text), true);

  auto parsed = stdio::parse_json(got.text);
  if (!parsed) {
    std::vector<stdio::json::member> members;
    members.emplace_back("error", stdio::fill("upstream JSON parse: {}", {parsed.error().text()}));
    members.emplace_back("raw", std::move(got.text));
    value parse_form = object::from_members(std::move(members));
    return fitted_reply(id, std::move(parse_form), true);
  }
  return fitted_reply(id, std::move(*parsed), false);
}

}  // namespace service
