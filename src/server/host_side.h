#pragma once

#include <array>

#include "net/wait_ready.h"
#include "server/call_watch.h"
#include "server/input_queue.h"
#include "server/outbox.h"
#include "server/report_settings.h"

namespace server {

// The host's side of the loop while it waits: standard input, read into the
// queue (where a cancellation can give the call in flight up), standard
// output, where the outbox's progress lines go as the host takes them, and
// the reports that come due, of the call in flight (when there is one) and of
// the calls waiting in the queue. Every wait of a tool call serves it, and so
// does the loop while it holds a reply; nothing here blocks.
class host_side final : public net::side_watch {
 public:
  using clock = report_settings::clock;

  host_side(input_queue& in, outbox& out, const report_settings& settings)
      : in_(in), out_(out), settings_(settings) {}

  // The call in flight, whose reports come due beside the queue's; none
  // between calls.
  void watch_call(call_watch* call) { call_ = call; }

  std::array<net::watched_fd, max_watched> watched() const override;
  bool on_ready(int fd, short revents) override;
  bool abandoned() const override { return in_.abandoned(); }
  clock::time_point wake_at() const override;
  void on_wake() override;

 private:
  input_queue& in_;
  outbox& out_;
  const report_settings& settings_;
  call_watch* call_ = nullptr;
};

}  // namespace server
