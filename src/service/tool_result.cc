#include "service/tool_result.h"

#include <string_view>
#include <utility>
#include <vector>

#include "json/json_writer.h"

namespace service {
namespace {

// The fixed pieces of a tool result's compact text around the text literal
// and the answer: {"content":[{"text":T,"type":"text"}],"isError":B[,"structuredContent":A]}
constexpr std::string_view before_text = R"({"content":[{"text":)";
constexpr std::string_view before_is_error = R"(,"type":"text"}],"isError":)";
constexpr std::string_view before_structured = R"(,"structuredContent":)";
constexpr std::string_view closing = "}";

std::size_t frame_size(bool is_error) {
  return before_text.size() + before_is_error.size() + (is_error ? 4 : 5) + closing.size();
}

bool has_structured(const json::value& answer, answer_form form) {
  return form == answer_form::pretty_and_structured && answer.is_object();
}

}  // namespace

// Members are moved in rather than listed in braces: a braced list copies,
// and the answer and its pretty text may be tens of megabytes.
json::value tool_result(json::value answer, bool is_error, answer_form form) {
  std::vector<json::member> text_members;
  text_members.emplace_back("text", form == answer_form::compact_text
                                        ? json::to_compact_text(answer)
                                        : json::to_pretty_text(answer));
  text_members.emplace_back("type", "text");
  json::array content;
  content.emplace_back(json::object::from_members(std::move(text_members)));

  std::vector<json::member> members;
  members.emplace_back("content", std::move(content));
  members.emplace_back("isError", is_error);
  if (has_structured(answer, form)) members.emplace_back("structuredContent", std::move(answer));
  return json::object::from_members(std::move(members));
}

std::size_t tool_result_size(const json::value& answer, bool is_error, answer_form form) {
  std::size_t size = frame_size(is_error);
  size += form == answer_form::compact_text ? json::compact_text_string_size(answer)
                                            : json::pretty_text_string_size(answer);
  if (has_structured(answer, form)) {
    size += before_structured.size() + json::compact_text_size(answer);
  }
  return size;
}

std::optional<answer_form> fitting_answer_form(const json::value& answer, bool is_error,
                                               std::size_t max_result_bytes) {
  const json::text_sizes sizes = json::measure_texts(answer);
  const std::size_t frame = frame_size(is_error);
  const std::size_t structured = answer.is_object() ? before_structured.size() + sizes.compact : 0;
  if (frame + sizes.pretty_string + structured <= max_result_bytes) {
    return answer_form::pretty_and_structured;
  }
  if (frame + sizes.pretty_string <= max_result_bytes) return answer_form::pretty_text;
  if (frame + sizes.compact_string <= max_result_bytes) return answer_form::compact_text;
  return std::nullopt;
}

}  // namespace service
