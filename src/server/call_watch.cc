#include "server/call_watch.h"

#include <algorithm>
#include <utility>

#include "server/envelopes.h"
#include "server/texts.h"

namespace server {

call_watch::call_watch(const report_settings& settings, outbox& out, const call_log& log,
                       call_identity who)
    : settings_(settings),
      out_(out),
      log_(log),
      who_(std::move(who)),
      started_(settings.now()),
      last_report_(started_),
      // A call that heard while it was queued goes on reporting at once.
      first_report_done_(who_.progress > 0),
      counted_(who_.progress),
      sent_(who_.progress) {}

void call_watch::on_step(http::exchange_step step, std::string_view detail) {
  if (stopped_) return;
  phase_ = step_message(step, detail);
  log_.step(phase_,
            std::chrono::duration_cast<std::chrono::milliseconds>(settings_.now() - started_));
  ++counted_;
  if (reporting()) send(phase_, counted_, std::nullopt);
}

void call_watch::on_body_bytes(std::uint64_t received, std::optional<std::uint64_t> total) {
  // Reported from the waits for more (on_wake), never as the last bytes come
  // in: a report then would come just before the reply.
  is_receiving_ = true;
  received_ = received;
  total_ = total;
}

call_watch::clock::time_point call_watch::wake_at() const {
  if (stopped_ || who_.token.empty()) return clock::time_point::max();
  if (!reporting()) return started_ + settings_.first_report;
  const bool has_new_bytes = is_receiving_ && received_ > reported_bytes_;
  return last_report_ + (has_new_bytes ? settings_.bytes_every : settings_.waiting_every);
}

void call_watch::on_wake() {
  const auto now = settings_.now();
  if (now < wake_at()) return;
  const bool first = !reporting();
  first_report_done_ = true;
  if (is_receiving_) {
    reported_bytes_ = received_;
    counted_ = std::max(received_, next_progress());
    send(bytes_message(received_, total_), counted_, total_);
    return;
  }
  // The first report says where the call stands: its step as it was
  // counted; later ones that the step goes on.
  if (first && !phase_.empty() && counted_ > sent_) {
    send(phase_, counted_, std::nullopt);
    return;
  }
  ++counted_;
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - started_);
  send(still_message(phase_, waited.count()), counted_, std::nullopt);
}

void call_watch::send(std::string_view message, std::uint64_t progress,
                      std::optional<std::uint64_t> total) {
  last_report_ = settings_.now();
  sent_ = progress;
  out_.put(progress_line(who_.token, message, progress, total), who_.owner, last_report_);
}

}  // namespace server
