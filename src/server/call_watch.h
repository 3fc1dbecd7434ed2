#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "server/call_log.h"
#include "server/outbox.h"
#include "server/report_settings.h"

namespace server {

// Who a call is, as its reports name it.
struct call_identity {
  std::uint64_t owner = 0;     // the number its lines and its reply are known by
  std::string token;           // the progress token's compact text; empty: none asked for
  std::uint64_t progress = 0;  // the last progress already reported for it (in the queue)
};

// What one tools/call reports as it runs: it hears the exchange's steps and
// the answer's bytes (as its observer), and is woken at the moment it names.
//
// Progress, for a call that asked for it: nothing while the call is younger
// than settings.first_report, so a fast call sends no notification; then one
// line saying where it stands, and from there one at each step, one every
// waiting_every while a step waits, and while the answer arrives one at most
// every bytes_every, from the waits for more of it (never as its last bytes
// come in, just before the reply). `progress` counts the steps and waits (1,
// 2, 3, ...) until the answer arrives, then the answer's bytes received so
// far, one more than the last when no byte came since; `total` is the
// answer's length when the service gave it. A call that heard while it
// waited in the queue reports at once from there. The lines go to the outbox.
//
// The step log hears every step at once, whatever progress does.
class call_watch final : public http::exchange_observer {
 public:
  using clock = report_settings::clock;

  call_watch(const report_settings& settings, outbox& out, const call_log& log, call_identity who);

  void on_step(http::exchange_step step, std::string_view detail) override;
  void on_body_bytes(std::uint64_t received, std::optional<std::uint64_t> total) override;

  // When the call wants to report next; time_point::max() for never.
  clock::time_point wake_at() const;
  // Reports what is due now.
  void on_wake();
  // The call is over or given up: nothing more is reported.
  void stop() { stopped_ = true; }

  clock::time_point started() const { return started_; }

 private:
  bool reporting() const { return first_report_done_; }
  // Sends one progress line; `progress` must be more than the last sent.
  void send(std::string_view message, std::uint64_t progress, std::optional<std::uint64_t> total);
  // The next progress number of a report: one more than the last counted.
  std::uint64_t next_progress() const { return counted_ + 1; }

  const report_settings& settings_;
  outbox& out_;
  const call_log& log_;
  call_identity who_;
  clock::time_point started_;
  clock::time_point last_report_;
  bool first_report_done_ = false;
  bool stopped_ = false;
  // Progress counted for the steps, whether sent or not (before the first
  // report they are counted silently), and the last sent.
  std::uint64_t counted_ = 0;
  std::uint64_t sent_ = 0;
  std::string phase_;  // the last step's message, repeated while waiting
  bool is_receiving_ = false;
  std::uint64_t received_ = 0;
  std::uint64_t reported_bytes_ = 0;
  std::optional<std::uint64_t> total_;
};

}  // namespace server
