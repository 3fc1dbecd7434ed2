// The built binary against a service that answers in ways a client must put
// up with: interim responses before the answer, and a name lookup that never
// returns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"
#include "support/run_binary.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;

TEST(hostile_service_process, interim_responses_before_the_answer_are_skipped) {
  loopback_server server;
  server.answer(
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"ok\":1}");
  run_options o;
  o.stdin_bytes = call("7");
  o.env["VANTELMOR_URL"] = server.base_url();
  const run_result got = run_binary(o);
  EXPECT_EQ(
      got.out,
      R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"ok\": 1\n}","type":"text"}],"isError":false,"structuredContent":{"ok":1}}})"
      "\n");
  EXPECT_EQ(got.exit_status, 0);
}

// The lookup blocks in getaddrinfo itself (a preloaded one). A cancellation
// ends the call at once, the next request is answered, and the process ends
// cleanly at the end of its input while the lookup still blocks: nothing
// leaks (the sanitizer builds check at exit) and nothing waits for it.
TEST(hostile_service_process, a_call_cancelled_during_its_name_lookup_ends_at_once) {
  const std::filesystem::path started = std::filesystem::temp_directory_path() /
                                        ("vantelmor-lookup-started-" + std::to_string(::getpid()));
  std::filesystem::remove(started);
  std::string asan_options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // The preloaded library comes before the sanitizer's runtime in the list.
  asan_options += ":verify_asan_link_order=0";
  child_process host({{"VANTELMOR_URL", "http://hang.test/"},
                      {"LD_PRELOAD", VANTELMOR_BLOCKING_GETADDRINFO},
                      {"VANTELMOR_TEST_LOOKUP_STARTED", started.string()},
                      {"ASAN_OPTIONS", asan_options}});
  host.write(call("5"));
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(std::filesystem::exists(started));
  std::filesystem::remove(started);

  host.write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})"
             "\n"
             R"({"jsonrpc":"2.0","id":6,"method":"ping"})"
             "\n");
  // Well before the 10 s connect limit, let alone the 15 s the lookup blocks.
  EXPECT_EQ(host.read_line(5s), R"({"id":6,"jsonrpc":"2.0","result":{}})");
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");  // nothing ever for id 5
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_EQ(end.err.find("Sanitizer"), std::string::npos) << end.err;
}

}  // namespace
