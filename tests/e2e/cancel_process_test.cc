// A host cancels a tool call with notifications/cancelled: the built binary
// over real pipes, against a scripted loopback service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;

// Far below the 30 s a call may wait on a silent service: a reply that takes
// this long was held up by the call.
constexpr auto prompt = 10s;

// Waits until the service has read `n` requests, so that what the test writes
// next reaches the server while its call waits on the service.
void wait_for_requests(const loopback_server& server, std::size_t n) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (server.requests().size() < n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(server.requests().size(), n);
}

TEST(cancel_process, a_cancelled_call_gets_no_reply_and_the_next_request_is_answered_at_once) {
  loopback_server server;
  server.on_connection({read_request(), hold()});  // never answers
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call("5"));
  wait_for_requests(server, 1);
  host.write(cancel("5") + ping("6"));
  EXPECT_EQ(host.read_line(prompt), pong("6"));
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");  // nothing ever for id 5
  EXPECT_EQ(end.exit_status, 0);
}

TEST(cancel_process, a_cancelled_request_still_in_the_queue_is_dropped) {
  loopback_server server;
  server.on_connection({read_request(), pause(300ms), send(empty_object)});
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call("1"));
  wait_for_requests(server, 1);
  host.write(call("2") + ping("3") + cancel("2"));
  EXPECT_EQ(host.read_line(prompt), answered("1"));
  EXPECT_EQ(host.read_line(prompt), pong("3"));
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_EQ(server.connections(), 1u);  // the dropped call never reached the service
}

TEST(cancel_process, a_cancellation_of_another_id_changes_nothing) {
  loopback_server server;
  server.on_connection({read_request(), pause(300ms), send(empty_object)});
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call("5"));
  wait_for_requests(server, 1);
  // Ids are compared as JSON values: the string "5" is not the number 5.
  host.write(cancel("99") + cancel("\"5\""));
  EXPECT_EQ(host.read_line(prompt), answered("5"));
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
}

// A host that never cancels sees what it always saw, whatever arrives while
// a call waits.
TEST(cancel_process, a_host_that_never_cancels_sees_no_change) {
  const std::string bad_line_failure =
      "Error: Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }\n";
  struct row {
    std::string name;
    std::string during_call;  // written once the service has the request
    bool close_input;         // then standard input is closed
    std::string rest_of_out, err_tail;
    int exit_status;
  };
  const row rows[] = {
      {"a line that is not UTF-8", "\xff\xfe\n" + ping("6"), false, "", bad_line_failure, 1},
      {"input ends", "", true, "", "", 0},
      {"a ping and the end of input", ping("6"), true, pong("6") + "\n", "", 0},
      {"an unfinished last line", R"({"id":6,"method":"ping"})", true, pong("6") + "\n", "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    loopback_server server;
    server.on_connection({read_request(), pause(300ms), send(empty_object)});
    child_process host({{"VANTELMOR_URL", server.base_url()}});
    host.write(call("5"));
    wait_for_requests(server, 1);
    host.write(r.during_call);
    if (r.close_input) host.close_stdin();
    EXPECT_EQ(host.read_line(prompt), answered("5"));
    const auto end = host.finish();
    EXPECT_EQ(end.rest_of_out, r.rest_of_out);
    EXPECT_TRUE(end.err.ends_with(r.err_tail)) << end.err;
    EXPECT_EQ(end.exit_status, r.exit_status);
  }
}

}  // namespace
