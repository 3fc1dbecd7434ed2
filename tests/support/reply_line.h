#pragma once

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

}  // namespace test_support
