#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "json/json_document.h"
#include "json/json_value.h"
#include "json/json_writer.h"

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
// text of the answer, "isError", and "structuredContent" when the answer is
// an object:
//   {"content":[{"text":T,"type":"text"}],"isError":B[,"structuredContent":A]}
// `is_error` is true when the answer is one of the error objects that stand
// in for a failed exchange, so a host can tell a failed call from an answer.
// MCP clients require "structuredContent" to be an object, so it is left out
// for any other answer; the text carries every answer. `form` can leave
// "structuredContent" out and make the text the compact one.
//
// The answer is the service's document as read, or a value made here; the
// result is written straight from it, so neither its texts nor a value tree
// of a large answer are ever made.
class tool_result {
 public:
  tool_result(json::value answer, bool is_error,
              answer_form form = answer_form::pretty_and_structured);
  tool_result(json::document answer, bool is_error,
              answer_form form = answer_form::pretty_and_structured);

  // Writes its compact text.
  void write(json::text_writer& out) const;

 private:
  std::variant<json::document, json::value> answer_;
  bool is_error_;
  answer_form form_;
};

// The first form, in the order of answer_form, whose tool result has a
// compact text of at most `max_result_bytes`; nullopt when none has.
std::optional<answer_form> fitting_answer_form(const json::value& answer, bool is_error,
                                               std::size_t max_result_bytes);
std::optional<answer_form> fitting_answer_form(const json::node& answer, bool is_error,
                                               std::size_t max_result_bytes);
// The same from the answer's sizes (json::measure_texts) and whether it is
// an object, for a caller that needs the sizes besides.
std::optional<answer_form> fitting_answer_form(const json::text_sizes& sizes, bool is_object,
                                               bool is_error, std::size_t max_result_bytes);

}  // namespace service
