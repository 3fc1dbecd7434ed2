#pragma once

#include <string>
#include <string_view>

#include "server/envelopes.h"
#include "service/tool_result.h"

namespace test_support {

// The line a reply is written as, line feed included.
inline std::string line_of(const server::reply& r) {
  struct string_sink final : json::text_sink {
    bool put(std::string_view block) override {
      text.append(block);
      return true;
    }
    std::string text;
  } sink;
  (void)r.write_line(sink);  // the sink takes every block
  return sink.text;
}

}  // namespace test_support
