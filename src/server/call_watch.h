#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "net/deadline.h"
#include "net/wait_ready.h"
#include "server/input_queue.h"

namespace server {

// What VANTELMOR_LOG asks for: nothing (unset), a line per tools/call when
// it ends ("calls"), or that and a line per step ("steps").
enum class log_level { none, calls, steps };

struct log_setting {
  log_level level = log_level::none;
  // A value that is none of those, to be named in a start-up line.
  std::optional<std::string> unknown;
};

// VANTELMOR_LOG as the environment holds it now.
log_setting read_log_setting();

// The start-up line for an unknown VANTELMOR_LOG value, line feed included:
// "[vantelmor-client] VANTELMOR_LOG=...: unknown value; use calls or steps".
std::string unknown_log_line(std::string_view value);

// Where a call's reports go and what is asked of them.
struct report_settings {
  int out_fd = -1;  // notifications/progress lines, beside the replies
  int err_fd = -1;  // the call log
  log_level log = log_level::none;
};

// Who a call is, as its reports name it.
struct call_identity {
  std::string id_text;         // the request id's compact text
  std::string tool;            // params.name
  std::string token;           // params._meta.progressToken's compact text; empty: none asked for
  std::uint64_t progress = 0;  // the last progress already reported for it
};

// The side watch of one tools/call: the input queue, which reads the host's
// input during the call's waits and gives the call up on its cancellation,
// and the reports the call makes as it runs.
//
// Progress: when the request carried a progress token, a
// notifications/progress line goes to the host at each step of the exchange,
// while a wait goes on at least every 2 s, and while the answer arrives at
// most every 250 ms, from the waits for more of it. A tools/call queued behind it that asked for
// progress hears "waiting for an earlier call" when it is queued and every 2 s after, and its own
// reports go on from there. `progress` counts the steps and waits (1, 2, 3, ...) until the answer
// arrives, then the answer's bytes received so far, one more than the last when no byte came since;
// `total` is the answer's length when the service gave it. Nothing is reported once the call is
// given up.
//
// A reply follows its call's last progress line by at least 20 ms, so that
// a client that handles notifications a moment after replies (the
// TypeScript SDK) has handled it by then.
//
// The log: with VANTELMOR_LOG=steps a line per step on standard error, in the
// words of the progress messages; with calls or steps a line when the call
// ends (finish()).
//
// A write to standard output that fails stops the reports; write_error() then
// holds the failure, which ends the loop as a reply's would.
class call_watch final : public net::side_watch {
 public:
  call_watch(input_queue& queue, const report_settings& settings, call_identity who);

  int fd() const override { return queue_.fd(); }
  bool on_readable() override;
  bool abandoned() const override { return queue_.abandoned(); }

  void on_step(net::call_step step, std::string_view detail) override;
  void on_body_bytes(std::uint64_t received, std::optional<std::uint64_t> total) override;
  net::deadline::clock::time_point next_tick() const override;
  void on_tick() override;

  // The call is over: waits out the reply's gap after a progress line, and
  // writes its log line, with the outcome's text, or "cancelled" when it was
  // given up. A call that was not carried out (no such tool)
  // has no outcome and no line.
  void finish(const std::optional<std::string>& outcome, bool cancelled);

  const std::optional<base::os_error>& write_error() const { return write_error_; }

 private:
  using clock = net::deadline::clock;

  // Reports `message` to the host (with `progress` and `total`) and, with
  // `is_step`, to the step log.
  void report(const std::string& message, std::uint64_t progress,
              std::optional<std::uint64_t> total, bool is_step);
  std::string log_prefix() const;
  // Reports on the queued calls that asked for progress: at once when they
  // are queued, then all together every 2 s.
  void report_waiting();
  // Writes one notifications/progress line; false once output has failed.
  bool write_progress(const std::string& token, const std::string& message, std::uint64_t progress,
                      std::optional<std::uint64_t> total);

  input_queue& queue_;
  report_settings settings_;
  call_identity who_;
  clock::time_point started_;
  clock::time_point last_report_;
  std::optional<clock::time_point> last_progress_line_;  // of this call's own
  // When every queued call last heard, and how many of them had heard at all.
  clock::time_point waiting_reported_at_;
  std::size_t first_unheard_ = 0;
  std::string phase_;  // the last step's message, repeated while waiting
  bool is_receiving_ = false;
  std::uint64_t received_ = 0;
  std::uint64_t reported_bytes_ = 0;
  std::optional<std::uint64_t> total_;
  std::optional<base::os_error> write_error_;
};

}  // namespace server
