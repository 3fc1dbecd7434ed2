// The product's own time limit, not a shortened one: a service that accepts
// the request and never answers ends the call with the status-line time-out
// (after the 30 seconds of the real overall limit, and not much later).
#include <gtest/gtest.h>

#include "json/json_writer.h"
#include "service/forward.h"
#include "support/env_guard.h"
#include "support/loopback_server.h"
#include "support/requests.h"

namespace service {
namespace {

using namespace test_support;

TEST(forward_limits, a_silent_service_ends_the_call_at_the_overall_limit) {
  loopback_server server;
  server.on_connection({read_request(), hold()});
  env_guard env("VANTELMOR_URL", server.base_url());
  const auto started = std::chrono::steady_clock::now();
  const std::string reply =
      test_support::compact_text(*test_support::forward_tool_call("verify", json::object{}));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_NE(reply.find("\"error\":\"upstream unreachable: " + server.base_url() +
                       "/verify: Network Error: Network Error: Error encountered in the status "
                       "line: timed out reading response\""),
            std::string::npos)
      << reply;
  // A shortened limit would end the call sooner. Every wait ends at the
  // deadline itself (kernel socket time-outs used to add up to two seconds
  // of timer slack); the half second above it is room for a busy machine.
  EXPECT_GE(took, std::chrono::seconds{30});
  EXPECT_LT(took, std::chrono::milliseconds{30500});
}

}  // namespace
}  // namespace service
