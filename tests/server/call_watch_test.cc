// What a call reports and when, on a clock the test moves: nothing for a
// fast call, where it stands after the first interval, then its steps, its
// waits and its answer's bytes; and the calls waiting in the queue, each
// about once per interval however many there are.
#include "server/call_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/call_log.h"
#include "server/outbox.h"
#include "server/waiting_calls.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using clock_type = report_settings::clock;

// Standard output and error as pipes the test reads.
struct pipes {
  pipes() {
    EXPECT_EQ(::pipe2(out_fds, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_EQ(::pipe2(err_fds, O_CLOEXEC | O_NONBLOCK), 0);
  }
  ~pipes() {
    for (int fd : {out_fds[0], out_fds[1], err_fds[0], err_fds[1]}) ::close(fd);
  }
  int out_fds[2] = {-1, -1};
  int err_fds[2] = {-1, -1};
};

// The pipes, an outbox over the first, and a clock the test moves.
struct reports : pipes {
  reports() {
    settings.now = [this] { return now; };
  }
  static std::vector<std::string> lines_of(int fd) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, std::size_t(n));
    std::vector<std::string> lines;
    for (std::size_t at = 0, lf; (lf = all.find('\n', at)) != std::string::npos; at = lf + 1) {
      lines.push_back(all.substr(at, lf - at));
    }
    return lines;
  }
  std::vector<std::string> out_lines() { return lines_of(out_fds[0]); }
  std::vector<std::string> err_lines() { return lines_of(err_fds[0]); }
  // Moves the clock to `at` after the start and wakes `watch` if it is due.
  void wake_at(call_watch& watch, clock_type::duration at) {
    now = start + at;
    if (watch.wake_at() <= now) watch.on_wake();
  }

  clock_type::time_point start = clock_type::time_point{} + 1000s;
  clock_type::time_point now = start;
  report_settings settings;
  outbox out{out_fds[1]};
};

std::string note(std::string_view message, int progress, std::string_view extra = "") {
  return R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":")" +
         std::string(message) + R"(","progress":)" + std::to_string(progress) +
         R"(,"progressToken":"t")" + std::string(extra) + "}}";
}

TEST(call_watch, a_call_over_within_the_first_interval_reports_nothing) {
  reports r;
  const call_log log(r.err_fds[1], log_level::steps, "1", "ask");
  call_watch watch(r.settings, r.out, log, {.owner = 0, .token = R"("t")", .progress = 0});
  watch.on_step(http::exchange_step::connecting, "127.0.0.1:80");
  r.now = r.start + 12ms;
  watch.on_step(http::exchange_step::request_sent, "");
  EXPECT_EQ(watch.wake_at(), r.start + 250ms);
  r.wake_at(watch, 249ms);
  watch.stop();
  EXPECT_EQ(watch.wake_at(), clock_type::time_point::max());
  EXPECT_TRUE(r.out_lines().empty());
  // The step log hears every step at once.
  EXPECT_EQ(r.err_lines(),
            (std::vector<std::string>{
                "[vantelmor-client] call 1 ask: connecting to 127.0.0.1:80 (at 0 ms)",
                "[vantelmor-client] call 1 ask: request sent, waiting for the service (at 12 ms)",
            }));
}

TEST(call_watch, a_longer_call_reports_where_it_stands_then_its_steps_waits_and_bytes) {
  reports r;
  const call_log log(r.err_fds[1], log_level::none, "1", "ask");
  call_watch watch(r.settings, r.out, log, {.owner = 0, .token = R"("t")", .progress = 0});
  watch.on_step(http::exchange_step::connecting, "h:80");
  watch.on_step(http::exchange_step::request_sent, "");
  r.wake_at(watch, 250ms);
  r.wake_at(watch, 2249ms);  // not yet due
  r.wake_at(watch, 2250ms);
  watch.on_step(http::exchange_step::redirected, "http://h/x");
  r.now = r.start + 2300ms;
  watch.on_body_bytes(10, 1000);
  r.wake_at(watch, 2549ms);
  r.wake_at(watch, 2550ms);
  r.wake_at(watch, 3000ms);  // no new bytes: the next report is a wait's
  watch.on_body_bytes(900, 1000);
  r.wake_at(watch, 3000ms);
  EXPECT_EQ(r.out_lines(),
            (std::vector<std::string>{
                note("request sent, waiting for the service", 2),
                note("request sent, waiting for the service, 2 s so far", 3),
                note("following a redirect to http://h/x", 4),
                note("receiving the answer: 10 of 1000 bytes", 10, R"(,"total":1000)"),
                note("receiving the answer: 900 of 1000 bytes", 900, R"(,"total":1000)"),
            }));
}

TEST(call_watch, a_call_that_heard_in_the_queue_goes_on_at_once_and_one_without_token_never) {
  reports r;
  const call_log log(r.err_fds[1], log_level::none, "1", "ask");
  {
    call_watch watch(r.settings, r.out, log, {.owner = 0, .token = R"("t")", .progress = 3});
    watch.on_step(http::exchange_step::connecting, "h:80");
  }
  {
    call_watch watch(r.settings, r.out, log, {.owner = 1, .token = "", .progress = 0});
    watch.on_step(http::exchange_step::connecting, "h:80");
    EXPECT_EQ(watch.wake_at(), clock_type::time_point::max());
  }
  EXPECT_EQ(r.out_lines(), (std::vector<std::string>{note("connecting to h:80", 4)}));
}

TEST(waiting_calls, each_hears_after_the_first_interval_then_once_a_round) {
  reports r;
  waiting_calls waiting;
  const auto none_dropped = [](std::string_view) { return false; };
  for (std::uint64_t i = 0; i < 3; ++i) {
    waiting.add({.line = i,
                 .owner = 10 + i,
                 .id_text = std::to_string(i),
                 .token = R"("t")",
                 .progress = 0,
                 .queued_at = r.start});
  }
  EXPECT_EQ(waiting.next_report(r.settings), r.start + 250ms);
  waiting.report_due(r.out, r.settings, r.start + 250ms, none_dropped);
  EXPECT_EQ(r.out_lines().size(), 3u);
  // One more arrives; it hears at its own first interval, and then with the
  // others in their round.
  waiting.add({.line = 3,
               .owner = 13,
               .id_text = "3",
               .token = R"("t")",
               .progress = 0,
               .queued_at = r.start + 1s});
  EXPECT_EQ(waiting.next_report(r.settings), r.start + 1250ms);
  waiting.report_due(r.out, r.settings, r.start + 1250ms, none_dropped);
  EXPECT_EQ(r.out_lines().size(), 1u);
  EXPECT_EQ(waiting.next_report(r.settings), r.start + 2250ms);
  // The first is taken; one a queued cancellation will drop hears no more.
  EXPECT_EQ(waiting.take(0), 1u);
  waiting.report_due(r.out, r.settings, r.start + 2250ms,
                     [](std::string_view id) { return id == "2"; });
  EXPECT_EQ(r.out_lines(), (std::vector<std::string>{
                               note("waiting for an earlier call", 2),
                               note("waiting for an earlier call", 2),
                           }));
  EXPECT_EQ(r.out.last_written(11), r.start + 2250ms);
  EXPECT_EQ(r.out.last_written(12), r.start + 250ms);
}

}  // namespace
}  // namespace server
