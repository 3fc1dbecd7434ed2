#include "server/dispatch.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/fill.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/envelopes.h"
#include "server/texts.h"
#include "service/forward.h"
#include "tools/catalogue.h"

namespace server {
namespace {

// The arguments go to the service as their compact text, written from where
// they stand in the request line: a large argument is never made into a
// value tree or a document.
constexpr std::string_view no_arguments = "{}";

// What the reply line leaves for a tool result beside `id`, and beside the
// shortest id there is.
service::result_room room_beside(const request_id& id) {
  const auto left = [](std::size_t envelope) {
    return envelope < max_reply_line_bytes ? max_reply_line_bytes - envelope : 0;
  };
  return service::result_room(left(ok_line_size(id, 0)), id.compact_size(),
                              left(ok_line_size(json::value(0), 0)));
}

reply call_tool(request_id id, const request& r, const http::client_settings& calls,
                service::call_options options) {
  // The tool result gets what the reply line leaves around it.
  options.room = room_beside(id);
  service::arguments_text text;
  try {
    text.text = r.arguments ? json::to_compact_text(*r.arguments) : std::string(no_arguments);
  } catch (const std::bad_alloc&) {
    // Arguments too large for the memory left fail the call as its answer
    // would.
    if (tools::is_tool_name(r.tool)) {
      return reply(std::move(id), service::out_of_memory_result(options.room));
    }
  }
  auto result = service::forward_tool_call(r.tool, std::move(text), calls, options);
  if (!result) return err(std::move(id), -32601, base::fill("no such tool: {}", shown(r.tool)));
  return reply(std::move(id), std::move(*result));
}

}  // namespace

reply handle_request(const request& r, const http::client_settings& calls,
                     service::call_options options) {
  request_id id = r.id ? request_id(*r.id) : request_id();
  const std::string& method = r.method;

  if (method == "initialize") return ok(std::move(id), initialize_result());
  // Notifications get no reply, as JSON-RPC 2.0 requires; hosts send
  // notifications/cancelled and others besides notifications/initialized.
  if (method.starts_with("notifications/")) return reply();
  // Every peer of this protocol revision answers ping with an empty result.
  if (method == "ping") return ok(std::move(id), json::object{});
  if (method == "tools/list") return ok(std::move(id), tools::tool_defs());
  if (r.is_tool_call()) return call_tool(std::move(id), r, calls, options);
  return err(std::move(id), -32601, base::fill("unknown method: {}", shown(method)));
}

}  // namespace server
