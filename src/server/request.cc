/*
 * Picks the members the server acts on out of a checked JSON message. read_request settles the
 * method first, because that decides which members of params are looked up. may_matter_in_queue
 * works on the plain text instead, before any parsing.
 */
#include "server/request.h"

#include "json/json_writer.h"

namespace server {
namespace {

// The token's compact text when the host may ask for progress with it.
std::string usable_token(const std::optional<json::raw_value>& token) {
  if (!token) return {};
  switch (token->kind()) {
    case json::kind::string:
    case json::kind::unsigned_integer:
    case json::kind::negative_integer:
      break;
    default:
      return {};
  }
  // Measured before the text is made, so an oversized token never costs a string of its size.
  if (json::compact_text_size(*token) > max_progress_token_bytes) return {};
  return json::to_compact_text(*token);
}

std::optional<json::raw_value> member(const std::optional<json::raw_value>& of,
                                      std::string_view key) {
  // Absence passes through, so lookups nest: without params, the inner call for _meta gives none
  // and so does the outer one.
  if (!of || !of->is_object()) return std::nullopt;
  return of->find(key);
}

}  // namespace

std::string request::id_text() const {
  return id ? json::to_compact_text(*id) : std::string("null");
}

request read_request(const json::raw_value& message) {
  request r;
  r.id = message.find("id");
  if (const auto method = message.find("method"); method && method->is_string()) {
    r.method = method->as_string();
  }
  const auto params = message.find("params");
  if (r.is_tool_call()) {
    if (const auto name = member(params, "name"); name && name->is_string()) {
      r.tool = name->as_string();
    }
    r.arguments = member(params, "arguments");
    r.progress_token = usable_token(member(member(params, "_meta"), "progressToken"));
  } else if (r.is_cancellation()) {
    r.cancelled_id = member(params, "requestId");
  }
  return r;
}

// A false match costs one parse, while a missed one would lose a cancellation. A method written as
// notifications\/cancelled, for instance, lacks the plain name and is caught by its escaped slash.
bool may_matter_in_queue(std::string_view line) {
  // Escapes could spell either name.
  return line.find("notifications/cancelled") != std::string_view::npos ||
         line.find("progressToken") != std::string_view::npos ||
         line.find("\\u") != std::string_view::npos || line.find("\\/") != std::string_view::npos;
}

}  // namespace server
