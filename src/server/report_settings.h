#pragma once

#include <chrono>
#include <functional>

namespace server {

// What VANTELMOR_LOG asks for: nothing (unset), a line per tools/call when
// it ends ("calls"), or that and a line per step ("steps").
enum class log_level { none, calls, steps };

// How the loop reports on the calls it carries out, to the host (progress
// notifications) and to the user (the call log). main makes them, the
// environment read once there; tests shorten the intervals to milliseconds
// and may hand in a clock of their own.
struct report_settings {
  using clock = std::chrono::steady_clock;

  log_level log = log_level::none;
  // A call that is over within this sends no progress notification at all,
  // so a fast call costs the same with a token as without; one that runs
  // longer reports where it stands then. A queued call first hears that it
  // waits once it has waited this long.
  clock::duration first_report = std::chrono::milliseconds{250};
  // A step that goes on, and a queued call, report at least this often.
  clock::duration waiting_every = std::chrono::seconds{2};
  // The answer's bytes are reported at most this often.
  clock::duration bytes_every = std::chrono::milliseconds{250};
  // The least time between a request's last progress line and its reply.
  // The TypeScript SDK handles a notification a moment after a reply that
  // came in the same read, when the reply has already retired the token,
  // and then reports a notification for an unknown token; a reply this much
  // later comes in a read of its own. The loop holds the reply meanwhile and
  // goes on reading input.
  clock::duration reply_gap = std::chrono::milliseconds{20};
  // The time; the steady clock unless a test hands in its own.
  std::function<clock::time_point()> now = [] { return clock::now(); };
};

}  // namespace server
