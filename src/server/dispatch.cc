#include "server/dispatch.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/fill.h"
#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/envelopes.h"
#include "service/forward.h"
#include "tools/catalogue.h"

namespace server {
namespace {

request_id id_of(const json::raw_value& request) {
  const auto id = request.find("id");
  return id ? request_id(*id) : request_id();
}

std::string method_name(const json::raw_value& request) {
  const auto method = request.find("method");
  return method && method->is_string() ? method->as_string() : std::string();
}

// The arguments go to the service as their compact text, written from where
// they stand in the request line: a large argument is never made into a
// value tree or a document.
constexpr std::string_view no_arguments = "{}";

// A method or tool name as an error reply quotes it: names longer than 256
// bytes are cut to their first 256 bytes, back to the start of a character,
// and marked with an ellipsis, so that a huge name cannot make a reply line
// longer than a host reads.
constexpr std::size_t shown_name_bytes = 256;

std::string shown_name(std::string_view name) { return base::shortened(name, shown_name_bytes); }

// What the reply line leaves for a tool result beside `id`, and beside the
// shortest id there is.
service::result_room room_beside(const request_id& id) {
  const auto left = [](std::size_t envelope) {
    return envelope < max_reply_line_bytes ? max_reply_line_bytes - envelope : 0;
  };
  return service::result_room(left(ok_line_size(id, 0)), id.compact_size(),
                              left(ok_line_size(json::value(0), 0)));
}

reply call_tool(request_id id, const json::raw_value& request, const http::client_settings& calls,
                net::side_watch* watch, service::call_outcome* outcome) {
  const auto params = request.find("params");
  std::string name;
  std::optional<json::raw_value> arguments;
  if (params && params->is_object()) {
    if (const auto n = params->find("name"); n && n->is_string()) name = n->as_string();
    arguments = params->find("arguments");
  }
  // The tool result gets what the reply line leaves around it.
  const service::result_room room = room_beside(id);
  service::arguments_text text;
  try {
    text.text = arguments ? json::to_compact_text(*arguments) : std::string(no_arguments);
  } catch (const std::bad_alloc&) {
    // Arguments too large for the memory left fail the call as its answer
    // would.
    if (tools::is_tool_name(name)) return reply(std::move(id), service::out_of_memory_result(room));
  }
  auto result = service::forward_tool_call(
      name, std::move(text), calls,
      service::call_options{.watch = watch, .room = room, .outcome = outcome});
  if (!result) return err(std::move(id), -32601, base::fill("no such tool: {}", shown_name(name)));
  return reply(std::move(id), std::move(*result));
}

constexpr std::string_view tool_call_method = "tools/call";

}  // namespace

bool is_tool_call(const json::raw_value& request) {
  return method_name(request) == tool_call_method;
}

std::optional<std::string> progress_token(const json::raw_value& request) {
  const auto params = request.find("params");
  const auto meta = params && params->is_object() ? params->find("_meta") : std::nullopt;
  const auto token = meta && meta->is_object() ? meta->find("progressToken") : std::nullopt;
  if (!token) return std::nullopt;
  switch (token->kind()) {
    case json::kind::string:
    case json::kind::unsigned_integer:
    case json::kind::negative_integer:
      return json::to_compact_text(*token);
    default:
      return std::nullopt;
  }
}

reply handle_request(const json::raw_value& request, const http::client_settings& calls,
                     net::side_watch* watch, service::call_outcome* outcome) {
  request_id id = id_of(request);
  const std::string method = method_name(request);

  if (method == "initialize") return ok(std::move(id), initialize_result());
  // Notifications get no reply, as JSON-RPC 2.0 requires; hosts send
  // notifications/cancelled and others besides notifications/initialized.
  if (method.starts_with("notifications/")) return reply();
  // Every peer of this protocol revision answers ping with an empty result.
  if (method == "ping") return ok(std::move(id), json::object{});
  if (method == "tools/list") return ok(std::move(id), tools::tool_defs());
  if (method == tool_call_method) return call_tool(std::move(id), request, calls, watch, outcome);
  return err(std::move(id), -32601, base::fill("unknown method: {}", shown_name(method)));
}

}  // namespace server
