#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/outbox.h"
#include "server/report_settings.h"

namespace server {

// The tools/calls waiting in the input queue that asked for progress, in
// queue order, and what they have heard: "waiting for an earlier call" once
// one has waited report_settings::first_report, then every waiting_every,
// all of them together in one round, so that reports cost one line per
// waiting call per interval however many arrive meanwhile.
class waiting_calls {
 public:
  using clock = report_settings::clock;

  struct call {
    std::uint64_t line = 0;   // its place among the queued lines
    std::uint64_t owner = 0;  // the number its lines and its reply are known by
    std::string id_text;      // compact texts
    std::string token;
    std::uint64_t progress = 0;  // the last progress reported for it
    clock::time_point queued_at;
  };

  // What one record costs against the queue's limit besides its texts.
  static constexpr std::size_t record_bytes = 64;

  void add(call c);
  // The queued line `line` is taken; the progress reported for it, when it
  // is a waiting call (0 otherwise).
  std::uint64_t take(std::uint64_t line);

  bool empty() const { return head_ == calls_.size(); }
  std::size_t bytes() const { return bytes_; }

  // When the next report is due; time_point::max() for none.
  clock::time_point next_report(const report_settings& settings) const;
  // Writes the reports due at `now` to `out`. A call that `dropped` names
  // (one a queued cancellation will drop) hears no more.
  void report_due(outbox& out, const report_settings& settings, clock::time_point now,
                  const std::function<bool(std::string_view id_text)>& dropped);

 private:
  void report(call& c, outbox& out, clock::time_point now);

  std::vector<call> calls_;
  std::size_t head_ = 0;
  // calls_[head_, heard_end_) have heard at least once, and hear again
  // together at round_at_.
  std::size_t heard_end_ = 0;
  clock::time_point round_at_;
  std::size_t bytes_ = 0;
};

}  // namespace server
