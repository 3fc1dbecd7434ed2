/*
 * Keeps the queued calls in the order they were added and reports to them while they wait. Two
 * indices split one vector: calls before head_ are taken, those up to heard_end_ have come due
 * once and share the next round at round_at_, and the rest await their first report. next_report
 * gives the time at which report_due next has work.
 */
#include "server/waiting_calls.h"

#include <algorithm>
#include <utility>

#include "server/envelopes.h"
#include "server/texts.h"

namespace server {

void waiting_calls::add(call c) {
  bytes_ += c.id_text.size() + c.token.size() + record_bytes;
  calls_.push_back(std::move(c));
}

std::uint64_t waiting_calls::take(std::uint64_t line) {
  if (empty() || calls_[head_].line != line) return 0;
  const call& c = calls_[head_];
  const std::uint64_t progress = c.progress;
  bytes_ -= c.id_text.size() + c.token.size() + record_bytes;
  // heard_end_ never falls behind head_: taking a call not yet heard moves both from 2 to 3, while
  // a heard_end_ of 4 stays.
  heard_end_ = std::max(heard_end_, ++head_);
  if (empty()) {
    // One vector, let go whole once the last is taken.
    std::vector<call>().swap(calls_);
    head_ = heard_end_ = 0;
  }
  return progress;
}

waiting_calls::clock::time_point waiting_calls::next_report(const report_settings& settings) const {
  auto next = clock::time_point::max();
  if (heard_end_ > head_) next = round_at_;
  if (heard_end_ < calls_.size()) {
    next = std::min(next, calls_[heard_end_].queued_at + settings.first_report);
  }
  return next;
}

void waiting_calls::report_due(outbox& out, const report_settings& settings, clock::time_point now,
                               const std::function<bool(std::string_view id_text)>& dropped) {
  const auto hear = [&](call& c) {
    if (!dropped(c.id_text)) report(c, out, now);
  };
  // The round runs before newcomers join, so none hears twice in one pass. With the default
  // intervals, a call queued at 0 ms hears at 250 and 2250; one queued at 1000 hears at 1250, then
  // joins the round at 2250.
  if (heard_end_ > head_ && now >= round_at_) {
    for (std::size_t i = head_; i < heard_end_; ++i) hear(calls_[i]);
    round_at_ = now + settings.waiting_every;
  }
  while (heard_end_ < calls_.size() &&
         calls_[heard_end_].queued_at + settings.first_report <= now) {
    // The first to hear starts the rounds; later ones join them.
    if (heard_end_ == head_) round_at_ = now + settings.waiting_every;
    hear(calls_[heard_end_++]);
  }
}

void waiting_calls::report(call& c, outbox& out, clock::time_point now) {
  ++c.progress;
  out.put(progress_line(c.token, waiting_message.view(), c.progress, std::nullopt), c.owner, now);
}

}  // namespace server
