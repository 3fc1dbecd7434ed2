#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/envelopes.h"
#include "service/tool_result.h"

namespace test_support {

// The line a reply is written as, line feed included.
inline std::string line_of(const server::reply& r) {
  json::string_sink sink;
  (void)r.write_line(sink);  // the sink takes every block
  return sink.text;
}

// The compact text of a tool result, as it is written inside its reply.
inline std::string compact_text(const service::tool_result& r) {
  json::string_sink sink;
  {
    json::text_writer out(sink);
    r.write(out);
    (void)out.finish();  // the sink takes every block
  }
  return std::move(sink.text);
}

// The length of the compact text of tool_result(answer, is_error, form), as
// it is written.
inline std::size_t tool_result_size(const json::value& answer, bool is_error,
                                    service::answer_form form) {
  return compact_text(service::tool_result(answer, is_error, form)).size();
}

}  // namespace test_support
