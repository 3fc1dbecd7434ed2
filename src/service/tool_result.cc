#include "service/tool_result.h"

#include <utility>
#include <vector>

#include "json/json_writer.h"

namespace service {

// Members are moved in rather than listed in braces: a braced list copies,
// and the answer and its pretty text may be tens of megabytes.
json::value tool_result(json::value answer, bool is_error) {
  std::vector<json::member> text_members;
  text_members.emplace_back("text", json::to_pretty_text(answer));
  text_members.emplace_back("type", "text");
  json::array content;
  content.emplace_back(json::object::from_members(std::move(text_members)));

  std::vector<json::member> members;
  members.emplace_back("content", std::move(content));
  members.emplace_back("isError", is_error);
  if (answer.is_object()) members.emplace_back("structuredContent", std::move(answer));
  return json::object::from_members(std::move(members));
}

}  // namespace service
