// A name lookup waits like every other step of a send: the connect deadline
// and the host's cancellation end the wait at once, however long the resolver
// blocks, and the lookup left behind finishes on its own without leaving a
// thread's state or a descriptor behind. Lookups left behind hold their slot
// until they return: one beyond the cap waits for a slot, by the same limit.
#include "net/name_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "http/http_client.h"
#include "support/blocking_resolver.h"
#include "support/test_settings.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using test_support::blocking_resolver;

const std::string url = "http://slow.test/verify";

// Far below how long the resolver blocks on its own (6 s): a send that ends
// within this ended without waiting for the lookup.
constexpr auto well_before_the_lookup_returns = 4s;

struct timed_outcome {
  std::string text;  // "failure: TEXT", or "answered" for anything else
  std::chrono::steady_clock::duration took;
};

timed_outcome post(const client_settings& settings, exchange_options options = {}) {
  const auto started = std::chrono::steady_clock::now();
  client c(settings, options);
  request req = c.make_request("POST", url);
  auto sent = c.send(req, "{}");
  return {!sent ? "failure: " + sent.error().display_text() : "answered",
          std::chrono::steady_clock::now() - started};
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// Whether the lookups of `dns` have all returned and their workers let go of
// everything, the descriptor count back at `descriptors`.
bool left_nothing_behind(const blocking_resolver& dns, std::size_t descriptors) {
  if (!dns.all_done(5s)) return false;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (open_descriptors() != descriptors) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

const net::lookup_result no_answer =
    base::unexpected(net::error{.failed = net::error::what::lookup, .code = EAI_AGAIN});

// The descriptors open while no lookup is under way. The process keeps one
// for its lookup slots from its first lookup on, so one is made first.
std::size_t descriptors_at_rest() {
  {
    blocking_resolver dns(no_answer);
    dns.release();
    // The resolver's own answer comes back, not a wait's failure.
    const auto warm =
        net::lookup_name(dns.get(), "warm.test", "80", net::deadline::after(5s), nullptr);
    EXPECT_TRUE(!warm && warm.error().failed == net::error::what::lookup);
    EXPECT_TRUE(dns.all_done(5s));
  }
  return open_descriptors();
}

const std::string timed_out = "failure: " + url + ": Network Error: timed out reading response";

TEST(name_lookup, a_lookup_that_never_answers_ends_at_the_connect_limit) {
  blocking_resolver dns(no_answer);
  const std::size_t descriptors = descriptors_at_rest();
  const auto got = post(client_settings{.connect_limit = 300ms,
                                        .overall_limit = 10s,
                                        .user_agent = "ua",
                                        .open_stream = test_support::network(dns.get())});
  EXPECT_EQ(got.text, "failure: " + url + ": Network Error: timed out reading response");
  EXPECT_GE(got.took, 300ms);
  EXPECT_LT(got.took, well_before_the_lookup_returns);
  EXPECT_EQ(dns.started(), 1u);
  dns.release();
  EXPECT_TRUE(left_nothing_behind(dns, descriptors));
}

// The connect deadline is the overall one when that comes first; once it
// has passed, no lookup is begun.
TEST(name_lookup, the_overall_deadline_bounds_the_lookup) {
  {
    blocking_resolver dns(no_answer);
    const std::size_t descriptors = descriptors_at_rest();
    const auto got = post(client_settings{.connect_limit = 10s,
                                          .overall_limit = 300ms,
                                          .user_agent = "ua",
                                          .open_stream = test_support::network(dns.get())});
    EXPECT_EQ(got.text, "failure: " + url + ": Network Error: timed out reading response");
    EXPECT_LT(got.took, well_before_the_lookup_returns);
    dns.release();
    EXPECT_TRUE(left_nothing_behind(dns, descriptors));
  }
  {
    blocking_resolver dns(no_answer);
    const auto got = post(client_settings{.connect_limit = 10s,
                                          .overall_limit = 0s,
                                          .user_agent = "ua",
                                          .open_stream = test_support::network(dns.get())});
    EXPECT_EQ(got.text, "failure: " + url + ": Network Error: timed out reading response");
    EXPECT_EQ(dns.started(), 0u);
  }
}

// The host cancels the call as soon as its lookup has begun.
TEST(name_lookup, a_call_given_up_during_the_lookup_ends_at_once) {
  blocking_resolver dns(no_answer);
  test_support::cancel_when_readable host(dns.started_fd());
  const std::size_t descriptors = descriptors_at_rest();
  const auto got = post(client_settings{.connect_limit = 10s,
                                        .overall_limit = 10s,
                                        .user_agent = "ua",
                                        .open_stream = test_support::network(dns.get())},
                        exchange_options{.watch = &host, .observer = nullptr});
  EXPECT_EQ(got.text, "failure: " + url + ": " + http::abandoned_failure().display_text());
  EXPECT_LT(got.took, well_before_the_lookup_returns);
  EXPECT_EQ(dns.started(), 1u);
  dns.release();
  EXPECT_TRUE(left_nothing_behind(dns, descriptors));
}

// Each call gives up its lookup at the connect limit, which holds its slot
// while the resolver blocks. Once every slot is held, the next lookup waits
// for one, as long as the connect limit allows, and starts no thread; it goes
// on as soon as a lookup returns.
TEST(name_lookup, a_lookup_beyond_the_cap_waits_for_a_slot_by_the_connect_limit) {
  blocking_resolver dns(no_answer);
  const std::size_t descriptors = descriptors_at_rest();
  const auto settings = [&](std::chrono::milliseconds connect_limit) {
    return client_settings{.connect_limit = connect_limit,
                           .overall_limit = 10s,
                           .user_agent = "ua",
                           .open_stream = test_support::network(dns.get())};
  };
  for (int i = 0; i < net::max_pending_lookups; ++i) {
    EXPECT_EQ(post(settings(100ms)).text, timed_out);
  }

  const auto waited = post(settings(300ms));
  EXPECT_EQ(waited.text, timed_out);
  EXPECT_GE(waited.took, 300ms);
  EXPECT_LT(waited.took, well_before_the_lookup_returns);
  EXPECT_EQ(dns.started(), std::size_t(net::max_pending_lookups));
  // A descriptor for each lookup left behind, none for the one that waited.
  EXPECT_EQ(open_descriptors(), descriptors + net::max_pending_lookups);

  std::thread answer_later([&] {
    std::this_thread::sleep_for(200ms);
    dns.release();
  });
  const auto served = post(settings(5s));
  answer_later.join();
  EXPECT_EQ(served.text, "failure: " + url +
                             ": Dns Failed: resolve dns name 'slow.test:80': failed to lookup "
                             "address information: " +
                             gai_strerror(EAI_AGAIN));
  EXPECT_LT(served.took, well_before_the_lookup_returns);
  EXPECT_EQ(dns.started(), std::size_t(net::max_pending_lookups) + 1);
  EXPECT_TRUE(left_nothing_behind(dns, descriptors));
}

}  // namespace
}  // namespace http
