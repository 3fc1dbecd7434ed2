// A host that stops reading standard output (a 4 KiB pipe, full) while a
// tool call that asked for progress runs: the call still ends at its
// deadline and at its cancellation as the service sees it, and a call
// cancelled while its reply waits for the host gets none. The program's real
// 30 s limit, so this takes about that long.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;
using clock_type = std::chrono::steady_clock;

constexpr int stalled_pipe_bytes = 4096;

// A call whose every progress line is over 1 KB, so that a few fill the pipe.
std::string call_with_long_token(std::string_view id) {
  const std::string token = "\"" + std::string(998, 't') + "\"";
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"tools/call","params":{"name":"verify","arguments":{},"_meta":{"progressToken":)" +
         token + "}}}\n";
}

// An answer of `bytes` bytes, one byte every 100 ms after the head.
std::vector<server_action> trickled_answer(std::size_t bytes) {
  return {read_request(),
          send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n"),
          trickle(std::string(bytes, 'x'), 100ms)};
}

// When the service saw its one connection end, waiting up to `limit`.
std::optional<clock_type::time_point> connection_end(const loopback_server& service,
                                                     std::chrono::seconds limit) {
  const auto until = clock_type::now() + limit;
  while (clock_type::now() < until) {
    if (const auto ends = service.connection_ends(); !ends.empty()) return ends.front();
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Every line the host had not read, once it reads again.
std::vector<std::string> drain(child_process& host) {
  host.write(ping("999"));
  std::vector<std::string> lines;
  for (;;) {
    const auto line = host.read_line(60s);
    if (!line || *line == pong("999")) return lines;
    lines.push_back(*line);
  }
}

bool has_reply_for(const std::vector<std::string>& lines, std::string_view id) {
  const std::string start = R"({"id":)" + std::string(id) + ",";
  for (const auto& l : lines) {
    if (l.starts_with(start)) return true;
  }
  return false;
}

TEST(stalled_host_process, the_deadline_holds_while_the_host_reads_nothing) {
  loopback_server service;
  service.on_connection(trickled_answer(450));  // 45 s of answer
  child_process host({{"VANTELMOR_URL", service.base_url()}},
                     child_options{.out_pipe_bytes = stalled_pipe_bytes});
  const auto started = clock_type::now();
  host.write(call_with_long_token("5"));
  const auto ended = connection_end(service, 60s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_LE(*ended - started, 31500ms);
  EXPECT_GE(*ended - started, 29s);
  const auto lines = drain(host);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("timed out reading response"), std::string::npos) << lines.back();
}

TEST(stalled_host_process, a_cancellation_holds_while_the_host_reads_nothing) {
  loopback_server service;
  service.on_connection(trickled_answer(450));
  child_process host({{"VANTELMOR_URL", service.base_url()}},
                     child_options{.out_pipe_bytes = stalled_pipe_bytes});
  const auto started = clock_type::now();
  host.write(call_with_long_token("5"));
  std::this_thread::sleep_until(started + 12s);
  host.write(cancel("5"));
  const auto ended = connection_end(service, 60s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_LE(*ended - started, 13500ms);
  EXPECT_FALSE(has_reply_for(drain(host), "5"));
}

TEST(stalled_host_process, a_call_cancelled_while_its_reply_waits_for_the_host_gets_none) {
  loopback_server service;
  service.on_connection(trickled_answer(30));  // over in 3 s
  child_process host({{"VANTELMOR_URL", service.base_url()}},
                     child_options{.out_pipe_bytes = stalled_pipe_bytes});
  host.write(call_with_long_token("7"));
  ASSERT_TRUE(connection_end(service, 60s).has_value());
  // The answer is in; its reply waits behind the progress lines the host
  // has not read.
  std::this_thread::sleep_for(500ms);
  host.write(cancel("7"));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(has_reply_for(drain(host), "7"));
  EXPECT_EQ(host.finish().exit_status, 0);
}

}  // namespace
