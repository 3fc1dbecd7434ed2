/*
 * Writes an answer as a tool result in compact JSON and picks the fullest form that fits a byte
 * limit. The writer streams the answer between fixed text pieces, first as a string literal and
 * then, for an object in the fullest form, as plain JSON. The size check adds up the same pieces
 * without writing, so both sides must change together or the limit stops matching the output.
 */
#include "service/tool_result.h"

#include <string_view>
#include <utility>

#include "json/json_reader.h"

namespace service {
namespace {

// The fixed pieces of a tool result's compact text around the text literal
// and the answer: {"content":[{"text":T,"type":"text"}],"isError":B[,"structuredContent":A]}
constexpr std::string_view before_text = R"({"content":[{"text":)";
constexpr std::string_view before_is_error = R"(,"type":"text"}],"isError":)";
constexpr std::string_view before_structured = R"(,"structuredContent":)";
constexpr std::string_view closing = "}";

// Bytes of the result apart from the text literal and the structured part; 4 and 5 are the lengths
// of true and false. With is_error false this is 20 + 27 + 5 + 1 = 53.
std::size_t frame_size(bool is_error) {
  return before_text.size() + before_is_error.size() + (is_error ? 4 : 5) + closing.size();
}

template <typename V>
bool has_structured(const V& answer, answer_form form) {
  return form == answer_form::pretty_and_structured && answer.is_object();
}

// Serves both a document's root node and a built value, so the two constructors lead to the same
// output layout.
template <typename V>
void write_result(json::text_writer& out, const V& answer, bool is_error, answer_form form) {
  out.raw(before_text);
  out.text_literal(answer, form == answer_form::compact_text ? json::text_form::compact
                                                             : json::text_form::pretty);
  out.raw(before_is_error);
  out.raw(is_error ? "true" : "false");
  if (has_structured(answer, form)) {
    out.raw(before_structured);
    out.compact(answer);
  }
  out.raw(closing);
}

}  // namespace

tool_result::tool_result(json::value answer, bool is_error, answer_form form)
    : answer_(std::move(answer)), is_error_(is_error), form_(form) {}

tool_result::tool_result(json::document answer, bool is_error, answer_form form)
    : answer_(std::move(answer)), is_error_(is_error), form_(form) {}

void tool_result::write(json::text_writer& out) const {
  if (const auto* d = std::get_if<json::document>(&answer_)) {
    write_result(out, d->root(), is_error_, form_);
  } else {
    write_result(out, std::get<json::value>(answer_), is_error_, form_);
  }
}

std::optional<answer_form> fitting_answer_form(const json::value& answer, bool is_error,
                                               std::size_t max_result_bytes) {
  return fitting_answer_form(json::measure_texts(answer), answer.is_object(), is_error,
                             max_result_bytes);
}
std::optional<answer_form> fitting_answer_form(const json::node& answer, bool is_error,
                                               std::size_t max_result_bytes) {
  return fitting_answer_form(json::measure_texts(answer), answer.is_object(), is_error,
                             max_result_bytes);
}

std::optional<answer_form> fitting_answer_form(const json::text_sizes& sizes, bool is_object,
                                               bool is_error, std::size_t max_result_bytes) {
  const std::size_t frame = frame_size(is_error);
  // For a non-object this is 0, so the first form is chosen when the pretty text fits, and write
  // leaves the structured part out.
  const std::size_t structured = is_object ? before_structured.size() + sizes.compact : 0;
  // The string sizes have to include quotes and escapes, as the frame counts neither. Say
  // pretty_string is 100, compact 60, the answer an object and is_error false: 53 + 100 + 21 + 60
  // = 234, so a limit of 200 falls through to pretty_text at 153.
  if (frame + sizes.pretty_string + structured <= max_result_bytes) {
    return answer_form::pretty_and_structured;
  }
  if (frame + sizes.pretty_string <= max_result_bytes) return answer_form::pretty_text;
  if (frame + sizes.compact_string <= max_result_bytes) return answer_form::compact_text;
  return std::nullopt;
}

}  // namespace service
