// What the host sends while a tool call waits costs the server its own size at
// most, and a long line's memory goes back once the line has been handled:
// the built binary over real pipes, its memory read from /proc, against a
// scripted loopback service that answers when the test opens a gate. Each
// scenario runs on the test build for its replies and on the release build
// for its memory as well.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"
#include "support/process_memory.h"
#include "support/server_build.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;

constexpr std::size_t mib = 1 << 20;

// Only keeps a broken test from hanging: nothing here waits on a clock.
constexpr auto patience = 120s;

std::map<std::string, std::optional<std::string>> server_env(const loopback_server& server) {
  return {{"VANTELMOR_URL", server.base_url()}};
}

void wait_for_requests(const loopback_server& server, std::size_t n) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (server.requests().size() < n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(server.requests().size(), n);
}

class input_memory_process : public on_both_builds {};
INSTANTIATE_TEST_SUITE_P(builds, input_memory_process, both_builds(), build_name);

TEST_P(input_memory_process, blank_lines_sent_during_a_call_cost_next_to_nothing) {
  gate answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(answer), send(empty_object)});
  child_process host(server_env(server), {.binary = binary()});
  host.write(call("5"));
  wait_for_requests(server, 1);
  {
    // Blank lines of every kind, all read during the call: the writing ends
    // once the server has read all but what the pipe holds. 100 MiB of them
    // for the figures; the test build, which only shows the call goes on,
    // reads 16 MiB, well within the call's 30 s on a slow machine (its
    // sanitizers read a few MiB a second there).
    std::string blanks;
    while (blanks.size() < mib) blanks += "\n\r\n \t\n\xC2\xA0\n\xE3\x80\x80\r\n";
    const std::size_t total = judges_figures() ? 100 * mib : 16 * mib;
    background_writer writer(host, "", blanks, total / blanks.size(), "");
    ASSERT_TRUE(writer.wait_written());
  }
  answer.open();
  EXPECT_EQ(host.read_line(patience), answered("5"));
  if (judges_figures()) {
    EXPECT_LT(status_bytes(host.pid(), "VmHWM"), 64 * mib);
  }
  host.write(ping("6"));
  EXPECT_EQ(host.read_line(patience), pong("6"));
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
}

TEST_P(input_memory_process, a_long_line_straddling_a_call_leaves_no_memory_behind) {
  gate answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(answer), send(empty_object)});
  child_process host(server_env(server), {.binary = binary()});
  host.write(ping("1"));
  ASSERT_EQ(host.read_line(patience), pong("1"));
  host.write(call("5"));
  wait_for_requests(server, 1);
  {
    // A 200 MiB request begins while the call waits and ends after it.
    background_writer writer(host, R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"pad":")",
                             std::string(mib, 'x'), 200, "\"}}\n" + ping("8"));
    ASSERT_TRUE(writer.wait_written(6 * mib));
    answer.open();
    EXPECT_EQ(host.read_line(patience), answered("5"));
    EXPECT_EQ(host.read_line(patience), pong("7"));
    // The reply to the next line comes after the long line's memory went back.
    EXPECT_EQ(host.read_line(patience), pong("8"));
  }
  // The server starts near 6 MiB.
  if (judges_figures()) {
    EXPECT_LE(status_bytes(host.pid(), "VmRSS"), 16 * mib);
  }
  host.write(ping("9"));
  EXPECT_EQ(host.read_line(patience), pong("9"));
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
}

// An 8 MiB request whose id is a long array of small values costs the server
// the line a few times over, not a value per element: the id comes back byte
// for byte whatever the method, and the peak is read just before the end.
// An array of `element` about 8 MiB long.
std::string long_array(std::string_view element) {
  std::string id = "[";
  id += element;
  while (id.size() < 8 * mib) {
    id += ',';
    id += element;
  }
  return id + "]";
}

// What the server may take at its peak for a line of `line_bytes`: four times
// the line and 16 MiB, from a start near 6 MiB.
constexpr std::size_t peak_limit(std::size_t line_bytes) { return 4 * line_bytes + 16 * mib; }

TEST_P(input_memory_process, a_long_id_costs_a_few_times_its_line) {
  struct row {
    std::string method;
    std::string id;
    std::string reply_before_id, reply_after_id;
  };
  const row rows[] = {
      {"ping", long_array("0"), R"({"id":)", R"(,"jsonrpc":"2.0","result":{}})"},
      {"nope", long_array("{}"),
       R"({"error":{"code":-32601,"message":"unknown method: nope"},"id":)",
       R"(,"jsonrpc":"2.0"})"},
      {"tools/call", long_array("0"), R"({"id":)",
       R"(,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}],"isError":false,"structuredContent":{}}})"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.method);
    loopback_server server;
    server.answer(empty_object);
    child_process host(server_env(server), {.binary = binary()});
    host.write(ping("1"));
    ASSERT_EQ(host.read_line(patience), pong("1"));
    const std::string line = R"({"jsonrpc":"2.0","id":)" + r.id + R"(,"method":")" + r.method +
                             R"(","params":{"name":"verify","arguments":{}}})" + "\n";
    host.write(line);
    const auto reply = host.read_line(patience);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(*reply == r.reply_before_id + r.id + r.reply_after_id)
        << reply->substr(0, 200) << "…";
    if (judges_figures()) {
      EXPECT_LE(status_bytes(host.pid(), "VmHWM"), peak_limit(line.size()));
    }
    const auto end = host.finish();
    EXPECT_EQ(end.rest_of_out, "");
    EXPECT_EQ(end.exit_status, 0);
  }
}

// A cancellation read while a call waits is looked at as it is queued: one
// whose requestId is a long array costs a few times its line too.
TEST_P(input_memory_process, a_long_cancellation_read_during_a_call_costs_a_few_times_its_line) {
  gate answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(answer), send(empty_object)});
  child_process host(server_env(server), {.binary = binary()});
  host.write(ping("1"));
  ASSERT_EQ(host.read_line(patience), pong("1"));
  const std::string line = cancel(long_array("{}"));
  host.write(call("5"));
  wait_for_requests(server, 1);
  {
    background_writer writer(host, line, "", 0, ping("6"));
    ASSERT_TRUE(writer.wait_written());
  }
  answer.open();
  EXPECT_EQ(host.read_line(patience), answered("5"));
  EXPECT_EQ(host.read_line(patience), pong("6"));
  if (judges_figures()) {
    EXPECT_LE(status_bytes(host.pid(), "VmHWM"), peak_limit(line.size()));
  }
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
}

}  // namespace
