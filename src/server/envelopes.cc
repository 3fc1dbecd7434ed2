#include "server/envelopes.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/version.h"
#include "json/json_writer.h"

namespace server {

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
  constexpr std::string_view before_id = R"({"id":)";
  constexpr std::string_view before_result = R"(,"jsonrpc":"2.0","result":)";
  constexpr std::string_view line_end = "}\n";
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

}  // namespace server
