/*
 * Builds the JSON-RPC 2.0 success and error replies and the fixed MCP initialize result, moving
 * the caller's id and result into the reply.
 */
#include "stdio/envelopes.h"

#include <utility>

namespace stdio {

json::value ok(json::value id, json::value result) {
  return json::object{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

json::value err(json::value id, std::int32_t code, std::string_view message) {
  return json::object{
      {"error", json::object{{"code", code}, {"message", message}}},
      {"id", std::move(id)},
      {"jsonrpc", "2.0"},
  };
}

// The empty tools object announces tool support without any optional tool features.
json::value initialize_result() {
  return json::object{
      {"capabilities", json::object{{"tools", json::object{}}}},
      {"protocolVersion", "2024-11-05"},
      {"serverInfo", json::object{{"name", "vantelmor-client"}, {"version", "0.1.0"}}},
  };
}

}  // namespace stdio
