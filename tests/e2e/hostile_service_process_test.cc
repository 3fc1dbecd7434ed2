// The built binary against a service that answers in ways a client must put
// up with: interim responses before the answer, and name lookups that never
// return, one cancelled or hundreds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "net/name_lookup.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"
#include "support/run_binary.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;

// The server's environment with `url` as the service and getaddrinfo for
// "hang.test" blocking (15 s, or `lookup_seconds`).
std::map<std::string, std::optional<std::string>> hanging_lookups(
    const std::string& url, std::optional<int> lookup_seconds = std::nullopt) {
  std::string asan_options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // The preloaded library comes before the sanitizer's runtime in the list.
  asan_options += ":verify_asan_link_order=0";
  std::map<std::string, std::optional<std::string>> env{
      {"VANTELMOR_URL", url},
      {"LD_PRELOAD", VANTELMOR_BLOCKING_GETADDRINFO},
      {"ASAN_OPTIONS", asan_options}};
  if (lookup_seconds) env["VANTELMOR_TEST_LOOKUP_SECONDS"] = std::to_string(*lookup_seconds);
  return env;
}

std::size_t entries_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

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
  auto env = hanging_lookups("http://hang.test/");
  env["VANTELMOR_TEST_LOOKUP_STARTED"] = started.string();
  child_process host(env);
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

// The service redirects call after call to a name whose lookup hangs for a
// minute, and the host cancels each call once it is under way. However many
// lookups are left hanging, the server holds a bounded number of threads and
// descriptors, and a call to the service, an IP address that needs no
// lookup, is answered at once, also with the descriptors limited to 64.
TEST(hostile_service_process, cancelled_hanging_lookups_leave_threads_and_descriptors_bounded) {
  constexpr int cancelled_calls = 200;
  const std::string to_hanging_name =
      "HTTP/1.1 302 Found\r\nLocation: http://hang.test:9/verify\r\n"
      "Content-Length: 0\r\n\r\n";
  for (const auto max_open_files : {std::optional<unsigned>(), std::optional<unsigned>(64)}) {
    SCOPED_TRACE(max_open_files ? "64 descriptors" : "no descriptor limit");
    loopback_server server;
    for (int i = 0; i < cancelled_calls; ++i) server.answer(to_hanging_name);
    server.answer(empty_object);
    child_process host(hanging_lookups(server.base_url(), 60), {.max_open_files = max_open_files});
    for (int i = 1; i <= cancelled_calls; ++i) {
      const std::string id = std::to_string(i);
      host.write(call(id));
      // The service has the call (so the one before is over) and redirects it;
      // a moment later its lookup is under way, or waits for a slot.
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (server.requests().size() < std::size_t(i) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_EQ(server.requests().size(), std::size_t(i)) << "call " << id << " never came";
      std::this_thread::sleep_for(10ms);
      host.write(cancel(id));
    }
    host.write(call("0"));
    EXPECT_EQ(host.read_line(10s), answered("0"));

    const std::filesystem::path proc = "/proc/" + std::to_string(host.pid());
    // The main thread and a worker per lookup slot, with room to spare.
    EXPECT_LE(entries_in(proc / "task"), std::size_t(net::max_pending_lookups) + 4);
    // The standard streams, the slots and an eventfd per lookup, with room.
    EXPECT_LE(entries_in(proc / "fd"), std::size_t(net::max_pending_lookups) + 12);
    const auto end = host.finish();
    EXPECT_EQ(end.rest_of_out, "");  // nothing for the cancelled calls
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(end.err.find("Sanitizer"), std::string::npos) << end.err;
  }
}

}  // namespace
