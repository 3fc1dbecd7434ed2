#include "service/tool_result.h"

#include <utility>
#include <vector>

#include "stdio/json_writer.h"

namespace service {

// Members are moved in rather than listed in braces: a braced list copies,
// and the answer and its pretty text may be tens of megabytes.
stdio::json::value tool_result(stdio::json::value answer, bool is_error) {
  std::vector<stdio::json::member> text_members;
  text_members.emplace_back("text", stdio::to_pretty_text(answer));
  text_members.emplace_back("type", "text");
  stdio::json::array content;
  content.emplace_back(stdio::json::object::from_members(std::move(text_members)));

  std::vector<stdio::json::member> members;
  members.emplace_back("content", std::move(content));
  members.emplace_back("isError", is_error);
  if (answer.is_object()) members.emplace_back("structuredContent", std::move(answer));
  return stdio::json::object::from_members(std::move(members));
}

}  // namespace service
