#include "server/call_watch.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#include "base/fill.h"
#include "base/utf8.h"
#include "base/write_fd.h"
#include "json/json_writer.h"

namespace server {
namespace {

using namespace std::chrono_literals;

// A host that resets its time-out on progress hears from a waiting call at
// least this often; the answer's bytes are reported at most this often.
constexpr auto waiting_report_interval = 2s;
constexpr auto bytes_report_interval = 250ms;

// The least time between a call's last progress line and its reply. The
// TypeScript SDK handles a notification a moment after a reply that came in
// the same read, when the reply has already retired the call's token, and
// then reports the notification as one for an unknown token; a reply that
// comes this much later arrives in a read of its own.
constexpr auto reply_gap = 20ms;

// A detail (a URL, an id) is shown up to this many bytes, so that every
// report stays a short line whatever the service sends.
constexpr std::size_t shown_detail_bytes = 256;

std::string shown(std::string_view text) { return base::shortened(text, shown_detail_bytes); }

std::string step_message(net::call_step step, std::string_view detail) {
  switch (step) {
    case net::call_step::looking_up:
      return base::fill("looking up {}", shown(detail));
    case net::call_step::connecting:
      return base::fill("connecting to {}", shown(detail));
    case net::call_step::securing:
      return base::fill("TLS handshake with {}", shown(detail));
    case net::call_step::waiting:
      return "request sent, waiting for the service";
    case net::call_step::redirected:
      return base::fill("following a redirect to {}", shown(detail));
  }
  return {};
}

std::string bytes_message(std::uint64_t received, std::optional<std::uint64_t> total) {
  return total ? base::fill("receiving the answer: {} of {} bytes", std::to_string(received),
                            std::to_string(*total))
               : base::fill("receiving the answer: {} bytes", std::to_string(received));
}

std::string milliseconds_since(net::deadline::clock::time_point start) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::deadline::clock::now() - start);
  return std::to_string(ms.count());
}

}  // namespace

log_setting read_log_setting() {
  const char* value = std::getenv("VANTELMOR_LOG");
  if (value == nullptr) return {};
  const std::string_view v = value;
  if (v == "calls") return {.level = log_level::calls, .unknown = std::nullopt};
  if (v == "steps") return {.level = log_level::steps, .unknown = std::nullopt};
  return {.level = log_level::none, .unknown = std::string(v)};
}

std::string unknown_log_line(std::string_view value) {
  return base::fill("[vantelmor-client] VANTELMOR_LOG={}: unknown value; use calls or steps\n",
                    shown(base::decode_lossy(value)));
}

call_watch::call_watch(input_queue& queue, const report_settings& settings, call_identity who)
    : queue_(queue),
      settings_(settings),
      who_(std::move(who)),
      started_(clock::now()),
      last_report_(started_),
      waiting_reported_at_(started_) {
  // What the reader had read ahead joined the queue as the call began.
  report_waiting();
}

bool call_watch::on_readable() {
  const bool give_up = queue_.on_readable();
  report_waiting();
  return give_up;
}

void call_watch::on_step(net::call_step step, std::string_view detail) {
  phase_ = step_message(step, detail);
  report(phase_, who_.progress + 1, std::nullopt, true);
}

void call_watch::on_body_bytes(std::uint64_t received, std::optional<std::uint64_t> total) {
  // Reported from the waits for more (on_tick), never as the last bytes come
  // in: a report then would come just before the reply.
  is_receiving_ = true;
  received_ = received;
  total_ = total;
}

net::deadline::clock::time_point call_watch::next_tick() const {
  if (write_error_ || queue_.abandoned()) return clock::time_point::max();
  auto tick = clock::time_point::max();
  if (!who_.token.empty()) {
    const bool has_new_bytes = is_receiving_ && received_ > reported_bytes_;
    tick = last_report_ +
           (has_new_bytes ? std::chrono::duration_cast<clock::duration>(bytes_report_interval)
                          : std::chrono::duration_cast<clock::duration>(waiting_report_interval));
  }
  if (!std::as_const(queue_).waiting_calls().empty()) {
    tick = std::min(tick, waiting_reported_at_ + waiting_report_interval);
  }
  return tick;
}

void call_watch::on_tick() {
  report_waiting();
  if (who_.token.empty() || clock::now() < next_tick()) return;
  if (is_receiving_) {
    reported_bytes_ = received_;
    report(bytes_message(received_, total_), std::max(received_, who_.progress + 1), total_, false);
    return;
  }
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock::now() - started_);
  report(base::fill("{}, {} s so far", phase_.empty() ? "starting" : phase_,
                    std::to_string(waited.count())),
         who_.progress + 1, std::nullopt, false);
}

void call_watch::report(const std::string& message, std::uint64_t progress,
                        std::optional<std::uint64_t> total, bool is_step) {
  last_report_ = clock::now();
  if (queue_.abandoned()) return;
  if (is_step && settings_.log == log_level::steps) {
    (void)base::write_fd(settings_.err_fd, base::fill("{}{}\n", log_prefix(), message));
  }
  if (who_.token.empty()) return;
  who_.progress = progress;
  if (write_progress(who_.token, message, progress, total)) last_progress_line_ = last_report_;
}

bool call_watch::write_progress(const std::string& token, const std::string& message,
                                std::uint64_t progress, std::optional<std::uint64_t> total) {
  if (write_error_) return false;
  std::string line = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":)";
  json::append_json_string(line, message);
  line += base::fill(R"(,"progress":{},"progressToken":{})", std::to_string(progress), token);
  if (total && *total >= progress) line += base::fill(R"(,"total":{})", std::to_string(*total));
  line += "}}\n";
  if (auto wrote = base::write_fd(settings_.out_fd, line); !wrote) write_error_ = wrote.error();
  return !write_error_;
}

void call_watch::report_waiting() {
  // The calls queued since the last look hear at once; all of them hear
  // again together every 2 s, so that finding the next report is one
  // comparison however many wait.
  const auto now = clock::now();
  const auto calls = queue_.waiting_calls();
  const bool all_due = now - waiting_reported_at_ >= waiting_report_interval;
  std::size_t from = all_due ? 0 : first_unheard_;
  first_unheard_ = calls.size();
  if (all_due) waiting_reported_at_ = now;
  for (; from < calls.size(); ++from) {
    auto& c = calls[from];
    // A call a queued cancellation will drop hears no more.
    if (queue_.cancelled_later(c.id_text)) continue;
    if (!write_progress(c.token, "waiting for an earlier call", c.progress + 1, std::nullopt)) {
      return;
    }
    ++c.progress;
  }
}

std::string call_watch::log_prefix() const {
  return base::fill("[vantelmor-client] call {} {}: ", shown(who_.id_text), shown(who_.tool));
}

void call_watch::finish(const std::optional<std::string>& outcome, bool cancelled) {
  if (last_progress_line_ && !cancelled) {
    const auto since = clock::now() - *last_progress_line_;
    if (since < reply_gap) std::this_thread::sleep_for(reply_gap - since);
  }
  if (settings_.log == log_level::none) return;
  std::string line;
  if (cancelled) {
    line = base::fill("{}cancelled after {} ms\n", log_prefix(), milliseconds_since(started_));
  } else if (outcome) {
    // A failure's text can carry a peer's bytes (a Location value).
    line = base::fill("{}{} in {} ms\n", log_prefix(), base::decode_lossy(*outcome),
                      milliseconds_since(started_));
  } else {
    return;
  }
  (void)base::write_fd(settings_.err_fd, line);
}

}  // namespace server
