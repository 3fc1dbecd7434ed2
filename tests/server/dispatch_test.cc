// The server layer in process, under the sanitizers: every request line of
// the shared table gets exactly its reply from answer_line,
// the function the message loop hands each line to. The blank-line
// and CR LF rows belong to the line reader and are left to the process test.
#include <gtest/gtest.h>

#include "json/json_writer.h"
#include "server/message_loop.h"
#include "support/request_rows.h"
#include "support/requests.h"

namespace server {
namespace {

TEST(dispatch, each_request_line_gets_its_reply) {
  for (const auto& row : test_support::request_rows()) {
    if (row.is_line_level) continue;
    SCOPED_TRACE(row.in);
    EXPECT_EQ(test_support::reply_to_line(row.in), row.out);
  }
}

}  // namespace
}  // namespace server
