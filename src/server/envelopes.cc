#include "server/envelopes.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/version.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace server {
namespace {

// The pieces of the compact text of ok(id, result) around the id and the
// result; the keys are in byte order, "result" last.
constexpr std::string_view before_id = R"({"id":)";
constexpr std::string_view before_result = R"(,"jsonrpc":"2.0","result":)";
constexpr std::string_view line_end = "}\n";

}  // namespace

json::value ok(json::value id, json::value result) {
  // Members are moved in: a braced list could only copy them, and the result
  // may be a 10 MiB answer.
  std::vector<json::member> members;
  members.reserve(3);
  members.emplace_back("id", std::move(id));
  members.emplace_back("jsonrpc", "2.0");
  members.emplace_back("result", std::move(result));
  return json::object::from_members(std::move(members));
}

std::size_t ok_line_size(const json::value& id, std::size_t result_bytes) noexcept {
  return before_id.size() + compact_text_size(id) + before_result.size() + result_bytes +
         line_end.size();
}

json::value err(json::value id, std::int32_t code, std::string_view message) {
  return json::object{
      {"error", json::object{{"code", code}, {"message", message}}},
      {"id", std::move(id)},
      {"jsonrpc", "2.0"},
  };
}

json::value initialize_result() {
  return json::object{
      {"capabilities", json::object{{"tools", json::object{}}}},
      {"protocolVersion", "2024-11-05"},
      {"serverInfo",
       json::object{{"name", base::program_name}, {"version", base::program_version}}},
  };
}

reply::reply(json::value v) : reply_(std::move(v)) {}

reply::reply(json::value id, service::tool_result result)
    : reply_(tool_call{std::move(id), std::move(result)}) {}

bool reply::is_none() const noexcept { return std::holds_alternative<std::monostate>(reply_); }

bool reply::write_line(json::text_sink& sink) const {
  if (const auto* v = std::get_if<json::value>(&reply_)) {
    return json::write_compact_text(*v, "\n", sink);
  }
  const auto* call = std::get_if<tool_call>(&reply_);
  if (call == nullptr) return true;
  json::text_writer out(sink);
  out.raw(before_id);
  out.compact(call->id);
  out.raw(before_result);
  call->result.write(out);
  out.raw(line_end);
  return out.finish();
}

}  // namespace server
