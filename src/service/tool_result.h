#pragma once

#include <cstddef>
#include <optional>

#include "json/json_value.h"

namespace service {

// How a tool result carries its answer.
enum class answer_form {
  // The pretty text, and "structuredContent" when the answer is an object.
  pretty_and_structured,
  // The pretty text alone: the text carries the whole answer.
  pretty_text,
  // The compact text alone, for an answer whose indentation is too large.
  compact_text,
};

// The result of a tools/call: one text content element holding the pretty
// text of `answer`, "isError", and "structuredContent" when `answer` is an
// object. `is_error` is true when `answer` is one of the error objects that
// stand in for a failed exchange, so a host can tell a failed call from an
// answer. MCP clients require "structuredContent" to be an object, so it is
// left out for any other answer; the text carries every answer. `form` can
// leave "structuredContent" out and make the text the compact one.
json::value tool_result(json::value answer, bool is_error,
                        answer_form form = answer_form::pretty_and_structured);

// The length of the compact text of tool_result(answer, is_error, form),
// worked out without making it.
std::size_t tool_result_size(const json::value& answer, bool is_error, answer_form form);

// The first form, in the order of answer_form, whose tool result has a
// compact text of at most `max_result_bytes`; nullopt when none has.
std::optional<answer_form> fitting_answer_form(const json::value& answer, bool is_error,
                                               std::size_t max_result_bytes);

}  // namespace service
