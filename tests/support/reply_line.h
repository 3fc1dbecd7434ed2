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

}  // namespace test_support
