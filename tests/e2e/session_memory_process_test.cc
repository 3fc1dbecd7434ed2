// What the host and the service can do to the server's memory and to its
// speed over a long session: a flood of cancellations, a full queue, large
// answers and lines under an address-space limit, a call that runs out of
// memory. The figures are judged on the release binary (build/release, which
// the README's run command builds first): the sanitizers' allocator and shadow
// memory would hide or distort every one of them. The test build goes through
// the same scenarios for their replies. Nothing here times the code against a
// clock: times are compared within the test, and bounds are many times what a
// quiet machine needs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"
#include "support/process_memory.h"
#include "support/server_build.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t mib = 1 << 20;

// Only keeps a broken test from hanging: nothing here waits on a clock.
constexpr auto patience = 120s;

std::map<std::string, std::optional<std::string>> server_env(const loopback_server& server) {
  return {{"VANTELMOR_URL", server.base_url()}};
}

void wait_for_requests(const loopback_server& server, std::size_t n) {
  const auto until = clock_type::now() + patience;
  while (server.requests().size() < n && clock_type::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(server.requests().size(), n);
}

// Sets the address-space limit of the running server (RLIMIT_AS), in bytes;
// RLIM_INFINITY lifts it.
void limit_address_space(pid_t pid, rlim_t bytes) {
  const rlimit limit{.rlim_cur = bytes, .rlim_max = RLIM_INFINITY};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
}

// How long the server takes to answer `count` pings sent at once, the best of
// three rounds: the least disturbed figure of a noisy machine.
clock_type::duration ping_time(child_process& host, int count) {
  clock_type::duration best = clock_type::duration::max();
  for (int round = 0; round < 3; ++round) {
    std::string pings;
    for (int i = 0; i < count; ++i) pings += ping(std::to_string(i));
    const auto start = clock_type::now();
    background_writer writer(host, {std::move(pings)});
    for (int i = 0; i < count; ++i) {
      const auto line = host.read_line(patience);
      if (line != pong(std::to_string(i))) {
        ADD_FAILURE() << "ping " << i << " answered " << line.value_or("(nothing)");
        return best;
      }
    }
    best = std::min(best, clock_type::now() - start);
  }
  return best;
}

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

// A line of about `bytes` bytes: a ping whose params carry padding.
std::string padded_ping(std::string_view id, std::size_t bytes) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"ping","params":{"pad":")" +
         std::string(bytes, 'x') + "\"}}\n";
}

class session_memory_process : public on_both_builds {};
INSTANTIATE_TEST_SUITE_P(builds, session_memory_process, both_builds(), build_name);

TEST_P(session_memory_process, a_burst_of_cancellations_during_a_call_leaves_the_server_as_fast) {
  gate answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(answer), send(empty_object)});
  child_process host(server_env(server), {.binary = binary()});
  const auto before = ping_time(host, 20'000);

  host.write(call("1"));
  wait_for_requests(server, 1);
  {
    // 300,000 cancellations of distinct requests that were never sent, then
    // a ping: the queue takes what it holds, the rest waits in the pipe.
    std::vector<std::string> burst(300);
    for (int i = 0; i < 300'000; ++i) burst[i / 1000] += cancel(std::to_string(100'000 + i));
    burst.push_back(ping("2"));
    background_writer writer(host, std::move(burst));
    // What the queue holds during the call, short of its limit (the records
    // of cancellations count against it besides their lines).
    ASSERT_TRUE(writer.wait_written(3 * mib));
    answer.open();
    ASSERT_EQ(host.read_line(patience), answered("1"));
    const auto replied = clock_type::now();
    ASSERT_EQ(host.read_line(patience), pong("2"));
    // About a second of work on a quiet machine; this only fails a server
    // that stalls on the records the burst left.
    if (judges_figures()) {
      EXPECT_LT(seconds(clock_type::now() - replied), 20.0);
    }
  }

  // A server that walks the records the burst left answers these about 8
  // times slower than before it; a loaded machine moves the figures by 2
  // times between one measurement and the next, so the bound lies between.
  const auto after = ping_time(host, 20'000);
  if (judges_figures()) {
    EXPECT_LE(seconds(after), 3 * seconds(before) + 0.1)
        << "20,000 pings: " << seconds(before) << " s before the burst, " << seconds(after)
        << " s after";
  }
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
}

TEST_P(session_memory_process, a_full_queue_and_its_call_stay_within_16_mib) {
  gate answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(answer), send(empty_object)});
  child_process host(server_env(server), {.binary = binary()});
  host.write(ping("0"));
  ASSERT_EQ(host.read_line(patience), pong("0"));

  host.write(call("1"));
  wait_for_requests(server, 1);
  // 20 MiB of requests during the call: more than the queue takes.
  constexpr int lines = 20 * 1024;
  std::vector<std::string> requests;
  for (int i = 0; i < lines; ++i) requests.push_back(padded_ping(std::to_string(10 + i), 1000));
  background_writer writer(host, std::move(requests));
  ASSERT_TRUE(writer.wait_written(7 * mib));
  std::this_thread::sleep_for(200ms);  // the queue fills as far as it goes
  answer.open();
  ASSERT_EQ(host.read_line(patience), answered("1"));
  if (judges_figures()) {
    EXPECT_LE(status_bytes(host.pid(), "VmRSS"), 16 * mib);
  }
  for (int i = 0; i < lines; ++i) {
    ASSERT_EQ(host.read_line(patience), pong(std::to_string(10 + i)));
  }
  ASSERT_TRUE(writer.wait_written());
  if (judges_figures()) {
    EXPECT_LE(status_bytes(host.pid(), "VmRSS"), 16 * mib);
  }
  const auto end = host.finish();
  EXPECT_EQ(end.exit_status, 0);
}

// A chunked HTTP answer carrying `body`, in chunks of 64 KiB.
std::string chunked_answer(std::string_view body) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 64 * 1024) {
    const std::string_view chunk = body.substr(at, 64 * 1024);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size;
    out += chunk;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::string sized_answer(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// `[0,0,...,0]` of `bytes` bytes or one more: the answer shape with the most
// values for its size.
std::string zeros(std::size_t bytes) {
  std::string out = "[0";
  out.reserve(bytes + 2);
  while (out.size() + 2 < bytes) out += ",0";
  return out + "]";
}

// The test build goes without the limit: the sanitizers' shadow memory alone
// takes terabytes of address space.
TEST_P(session_memory_process, under_a_256_mib_address_space_large_answers_and_lines_are_answered) {
  const std::size_t answer_bytes = 10 * mib - 64;
  struct call_case {
    const char* what;
    std::string response;
  };
  const std::vector<call_case> calls = {
      {"a chunked answer of 10 MiB", chunked_answer(zeros(answer_bytes))},
      {"an answer of 10 MiB that is not UTF-8", sized_answer(std::string(answer_bytes, '\xFF'))},
  };
  loopback_server server;
  for (const auto& c : calls) server.on_connection({read_request(), send(c.response)});
  child_process host(server_env(server), {.binary = binary()});
  if (judges_figures()) limit_address_space(host.pid(), 262144 * 1024);

  int id = 1;
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    host.write(call(std::to_string(id)));
    const auto reply = host.read_line(patience);
    ASSERT_TRUE(reply.has_value());
    // Each is too large for a reply line, and says so.
    EXPECT_NE(reply->find("upstream answer too large: "), std::string::npos)
        << reply->substr(0, 400);
    EXPECT_EQ(reply->rfind(R"({"id":)" + std::to_string(id) + ",", 0), 0u);
    host.write(ping("99"));
    EXPECT_EQ(host.read_line(patience), pong("99"));
    ++id;
  }

  // Request lines of 20 MiB: a long string, and the most values a line can
  // hold.
  host.write(padded_ping("7", 20 * mib));
  EXPECT_EQ(host.read_line(patience), pong("7"));
  host.write(R"({"jsonrpc":"2.0","id":8,"method":"ping","params":{"n":)" + zeros(20 * mib) +
             "}}\n");
  EXPECT_EQ(host.read_line(patience), pong("8"));
  host.write(ping("9"));
  EXPECT_EQ(host.read_line(patience), pong("9"));
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
}

// The release build alone: its reply comes only under an address-space limit,
// and the sanitizers' allocator ends the process when it runs out.
TEST(out_of_memory_process, a_call_that_runs_out_of_memory_fails_and_the_server_goes_on) {
  loopback_server server;
  server.on_connection({read_request(), send(sized_answer(zeros(8 * mib)))});
  server.answer(empty_object);
  child_process host(server_env(server), {.binary = release_binary()});
  host.write(ping("0"));
  ASSERT_EQ(host.read_line(patience), pong("0"));
  // Room for a small call, not for an 8 MiB answer.
  limit_address_space(host.pid(), status_bytes(host.pid(), "VmSize") + 4 * mib);

  host.write(call("1"));
  const std::string endpoint = server.base_url();
  EXPECT_EQ(
      host.read_line(patience),
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"endpoint\": \")" + endpoint +
          R"(\",\n  \"error\": \"out of memory: the call needs more than the memory limit allows\"\n}","type":"text"}],"isError":true,"structuredContent":{"endpoint":")" +
          endpoint +
          R"(","error":"out of memory: the call needs more than the memory limit allows"}}})");
  host.write(ping("2"));
  EXPECT_EQ(host.read_line(patience), pong("2"));
  limit_address_space(host.pid(), RLIM_INFINITY);
  host.write(call("3"));
  EXPECT_EQ(host.read_line(patience), answered("3"));
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
  EXPECT_EQ(end.exit_status, 0);
}

// The release build alone, as above. A request line too long for the memory
// left under an address-space limit is read past and answered with the
// internal-error reply, and the next line is answered as ever.
TEST(out_of_memory_process, a_line_too_long_for_the_memory_left_is_answered_and_read_past) {
  struct line_case {
    const char* what;
    rlim_t address_space;
    std::string piece;  // repeated to make the line's arguments
    std::size_t count;
    bool call_may_fit;
  };
  const std::vector<line_case> cases = {
      {"8 MiB of small numbers under 64 MiB", 64 * mib, "1e5,", 2 * mib, true},
      {"150 MiB of string under 256 MiB", 256 * mib, std::string(64 * 1024, 'a'), 150 * 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    child_process host({{"VANTELMOR_URL", "http://127.0.0.1:9"}}, {.binary = release_binary()});
    host.write(ping("0"));
    ASSERT_EQ(host.read_line(patience), pong("0"));
    limit_address_space(host.pid(), c.address_space);
    const bool numbers = c.piece.back() == ',';
    background_writer writer(
        host,
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"verify",)") +
            (numbers ? R"("arguments":{"x":[)" : R"("arguments":{"x":")"),
        c.piece, c.count, std::string(numbers ? "0]}}}\n" : "\"}}}\n") + ping("2"));
    // The line itself may fit, by a few MiB, depending on how the reads
    // fell: the call then fails alone, as a call that runs out of memory.
    const auto reply = host.read_line(patience).value_or("(nothing)");
    const bool line_refused =
        reply == R"({"error":{"code":-32603,"message":"internal error: out of memory"},)"
                 R"("id":null,"jsonrpc":"2.0"})";
    const bool call_failed = reply.starts_with(R"({"id":1,"jsonrpc":"2.0","result":)") &&
                             reply.find(
                                 "out of memory: the call needs more than the memory "
                                 "limit allows") != std::string::npos;
    EXPECT_TRUE(line_refused || (c.call_may_fit && call_failed)) << reply.substr(0, 300);
    EXPECT_EQ(host.read_line(patience), pong("2"));
    ASSERT_TRUE(writer.wait_written());
    const auto end = host.finish();
    EXPECT_EQ(end.rest_of_out, "");
    EXPECT_EQ(end.exit_status, 0);
  }
}

}  // namespace
