// The server layer in process, under the sanitizers: every request line of
// the shared table gets exactly its reply from reply_to_line. The blank-line
// and CR LF rows belong to the line reader and are left to the process test.
#include <gtest/gtest.h>

#include "json/json_writer.h"
#include "server/message_loop.h"
#include "support/request_rows.h"

namespace server {
namespace {

TEST(dispatch, each_request_line_gets_its_reply) {
  for (const auto& row : test_support::request_rows()) {
    if (row.is_line_level) continue;
    SCOPED_TRACE(row.in);
    const json::value reply = reply_to_line(row.in);
    EXPECT_EQ(reply.is_null() ? "" : json::to_compact_text(reply), row.out);
  }
}

}  // namespace
}  // namespace server
