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
#include "stdio/utf8.h"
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
// like the start-up line: a host's log must not hold the password. Every
// failure text passes here, and it can carry a peer's bytes (a Location value,
// names from a certificate): bytes that are not UTF-8 are decoded lossily, so
// the reply a host reads is UTF-8.
value unreachable(std::string_view failure_text) {
  std::string decoded;
  if (!stdio::is_valid_utf8(failure_text)) {
    decoded = stdio::decode_lossy(failure_text);
    failure_text = decoded;
  }
  return object{{"endpoint", mask_credentials(endpoint())},
                {"error", stdio::fill("upstream unreachable: {}", {failure_text})}};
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
  if (!got.succeeded) return stdio::ok(id, tool_result(unreachable(got.text), true));

  auto parsed = stdio::parse_json(got.text);
  if (!parsed) {
    std::vector<stdio::json::member> members;
    members.emplace_back("error", stdio::fill("upstream JSON parse: {}", {parsed.error().text()}));
    members.emplace_back("raw", std::move(got.text));
    value parse_form = object::from_members(std::move(members));
    return stdio::ok(id, tool_result(std::move(parse_form), true));
  }
  return stdio::ok(id, tool_result(std::move(*parsed), false));
}

}  // namespace service
