// The program's own time limits, as main hands them to every tool call, not
// shortened ones: a service that accepts the request and never answers ends
// the call after the 30 s overall limit, and a name lookup that never returns
// ends it after the 10 s connect limit, as does a proxy that never answers
// CONNECT. All run at once, so the test takes about 30 s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;
using clock_type = std::chrono::steady_clock;

TEST(time_limits_process, tool_calls_end_at_the_real_connect_and_overall_limits) {
  loopback_server silent;
  silent.on_connection({read_request(), hold()});
  child_process waits_for_answer({{"VANTELMOR_URL", silent.base_url()}});

  // getaddrinfo for "hang.test" blocks for 15 s, past the connect limit.
  std::string asan_options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan_options += ":verify_asan_link_order=0";
  child_process waits_for_lookup({{"VANTELMOR_URL", "http://hang.test/"},
                                  {"LD_PRELOAD", VANTELMOR_BLOCKING_GETADDRINFO},
                                  {"ASAN_OPTIONS", asan_options}});

  loopback_server silent_proxy;
  silent_proxy.on_connection({read_request(), hold()});
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(silent_proxy.port());
  child_process waits_for_proxy(
      {{"VANTELMOR_URL", "https://127.0.0.1:9"}, {"VANTELMOR_PROXY", proxy_url}});

  const auto started = clock_type::now();
  waits_for_answer.write(call("1"));
  waits_for_lookup.write(call("2"));
  waits_for_proxy.write(call("3"));

  const std::optional<std::string> lookup_reply = waits_for_lookup.read_line(40s);
  const auto lookup_took = clock_type::now() - started;
  ASSERT_TRUE(lookup_reply);
  EXPECT_NE(lookup_reply->find("upstream unreachable: http://hang.test/verify: Network Error: "
                               "timed out reading response"),
            std::string::npos)
      << *lookup_reply;

  const std::optional<std::string> proxy_reply = waits_for_proxy.read_line(40s);
  const auto proxy_took = clock_type::now() - started;
  ASSERT_TRUE(proxy_reply);
  EXPECT_NE(proxy_reply->find("upstream unreachable: https://127.0.0.1:9/verify: Proxy Failed: "
                              "proxy " +
                              proxy_url + "/ did not answer CONNECT in time"),
            std::string::npos)
      << *proxy_reply;

  const std::optional<std::string> answer_reply = waits_for_answer.read_line(60s);
  const auto answer_took = clock_type::now() - started;
  ASSERT_TRUE(answer_reply);
  EXPECT_NE(answer_reply->find("upstream unreachable: " + silent.base_url() +
                               "/verify: Network Error: Network Error: Error encountered in the "
                               "status line: timed out reading response"),
            std::string::npos)
      << *answer_reply;

  // Every wait ends at the deadline itself; the room above each limit is for
  // a busy machine and the reply's way through a pipe. A shortened or
  // lengthened limit is seconds away.
  EXPECT_GE(lookup_took, 10s);
  EXPECT_LT(lookup_took, 12s);
  EXPECT_GE(proxy_took, 10s);
  EXPECT_LT(proxy_took, 12s);
  EXPECT_GE(answer_took, 30s);
  EXPECT_LT(answer_took, 32s);
}

}  // namespace
