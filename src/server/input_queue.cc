#include "server/input_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/dispatch.h"
#include "server/line_splitter.h"

namespace server {
namespace {

constexpr std::string_view cancelled_method = "notifications/cancelled";

// A buffer grown past this for a long line, or for much queued input, is
// cut down to what it holds once three quarters of it are unused.
constexpr std::size_t keep_bytes = 1 << 20;

// What the record of one queued cancellation costs besides its id, at most: its
// record and its share of the table, grown by doubling. Counted against the
// limit with the queued bytes, so that a flood of cancellations stays within
// it too.
constexpr std::size_t cancel_record_bytes = 64;

// The table of cancelled ids has at least this many slots, a power of two,
// and is grown before more than half of them are used.
constexpr std::size_t min_cancel_slots = 64;

std::uint32_t id_hash(std::string_view id) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(id));
}

// What a queued line is to the queue: a cancellation (its echoed requestId),
// a tools/call that asked for progress (its id and token), or nothing of
// note. Only lines that can be one of those are parsed: those naming the
// method or the token, and those with escapes that could spell them.
struct line_meaning {
  std::optional<std::string> cancelled_id;
  std::optional<input_queue::waiting_call> waiting;
};

line_meaning meaning_of(std::string_view line) {
  const bool may_be = line.find(cancelled_method) != std::string_view::npos ||
                      line.find("progressToken") != std::string_view::npos ||
                      line.find("\\u") != std::string_view::npos ||
                      line.find("\\/") != std::string_view::npos;
  if (!may_be) return {};
  // Read where it stands, as a request is: a document of a long id such as
  // [{},{},…] would cost many times the line.
  auto parsed = json::check_json(line);
  if (!parsed) return {};
  const json::raw_value request = *parsed;
  const auto method = request.find("method");
  if (!method || !method->is_string()) return {};
  const auto params = request.find("params");
  if (method->as_string() == cancelled_method) {
    const auto id = params ? params->find("requestId") : std::nullopt;
    if (!id) return {};
    return {.cancelled_id = to_compact_text(*id), .waiting = std::nullopt};
  }
  auto token = is_tool_call(request) ? progress_token(request) : std::nullopt;
  if (!token) return {};
  const auto id = request.find("id");
  input_queue::waiting_call call;
  call.id_text = id ? to_compact_text(*id) : std::string("null");
  call.token = std::move(*token);
  return {.cancelled_id = std::nullopt, .waiting = std::move(call)};
}

}  // namespace

line_reader::outcome input_queue::read_line(std::string& out) {
  taken_call_progress_ = 0;
  if (head_ < lines_end_) {
    const char* start = buf_.data() + head_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', lines_end_ - head_));
    out.assign(start, lf);
    head_ += out.size() + 1;
    if (cancel_head_ < cancels_.size() && cancels_[cancel_head_].line == lines_taken_) {
      cancel_bytes_ -= cancels_[cancel_head_].id_size + cancel_record_bytes;
      if (++cancel_head_ == cancels_.size()) release_cancels();
    }
    if (waiting_head_ < waiting_calls_.size() &&
        waiting_calls_[waiting_head_].line == lines_taken_) {
      const waiting_call& c = waiting_calls_[waiting_head_];
      taken_call_progress_ = c.progress;
      cancel_bytes_ -= c.id_text.size() + c.token.size() + cancel_record_bytes;
      if (++waiting_head_ == waiting_calls_.size()) {
        std::vector<waiting_call>().swap(waiting_calls_);
        waiting_head_ = 0;
      }
    }
    ++lines_taken_;
    // The taken lines go once they are all there is, or half of a large
    // buffer: moving the rest down costs no more than taking what went.
    if (head_ == lines_end_ || (head_ > keep_bytes && head_ >= buf_.size() - head_)) {
      drop_taken();
    }
    return line_reader::outcome::line;
  }
  // Standard input ended during a call, after every line now taken.
  if (at_eof_) return line_reader::outcome::end_of_input;
  if (head_ == buf_.size()) return reader_.read_line(out);
  // The line being assembled goes back to the reader, which reads its rest.
  out.assign(buf_.data() + head_, buf_.size() - head_);
  head_ = lines_end_ = buf_.size();
  drop_taken();
  return reader_.finish_line(out);
}

bool input_queue::cancelled_later(std::string_view id_text) const {
  if (cancel_head_ == cancels_.size()) return false;
  const std::uint32_t found = cancel_slots_[cancel_slot(id_text, id_hash(id_text))];
  return found != 0 && found - 1 >= cancel_head_;
}

void input_queue::begin_call(std::string id_text) {
  in_flight_ = std::move(id_text);
  abandoned_ = false;
  // Empty unless the queue is: the reader reads only once the queue is.
  const std::string read_ahead = reader_.take_buffered();
  if (read_ahead.empty()) return;
  const std::size_t from = buf_.size();
  buf_.append(read_ahead.data(), read_ahead.size());
  queue_bytes(from);
}

bool input_queue::end_call() {
  in_flight_.reset();
  return std::exchange(abandoned_, false);
}

int input_queue::fd() const {
  const bool has_room = queued_bytes() + cancel_bytes_ <= limits_.max_queued_bytes;
  return in_flight_ && has_room && !at_eof_ && !stopped_ && !past_bad_line_ ? fd_ : -1;
}

bool input_queue::on_readable() {
  // Lines taken during earlier calls are dropped once they are half the
  // buffer, so that moving the rest costs no more than reading it did.
  if (head_ > 0 && head_ >= buf_.size() - head_) drop_taken();
  const std::size_t from = buf_.size();
  const ssize_t n = ::read(fd_, buf_.room(limits_.read_bytes), limits_.read_bytes);
  const int code = errno;
  if (n > 0) {
    buf_.commit(std::size_t(n));
    queue_bytes(from);
  } else if (n == 0) {
    // The end of input: a last line without a line feed is a line, as the
    // reader would have it.
    at_eof_ = true;
    queue_last_line();
  } else if (code != EINTR && code != EAGAIN && code != EWOULDBLOCK) {
    // Left for the reader, which meets the error again after the queue.
    stopped_ = true;
  }
  return abandoned_;
}

void input_queue::queue_bytes(std::size_t from) {
  // Kept lines are moved down over dropped ones as the scan goes, so each
  // byte is moved at most once.
  char* const b = buf_.data();
  const std::size_t end = buf_.size();
  std::size_t read = from;   // the next byte not yet looked at
  std::size_t write = from;  // where it goes
  for (;;) {
    const line_cut cut = cut_line({b + read, end - read});
    if (!cut.ends_line) break;
    std::memmove(b + write, b + read, cut.length);
    write += cut.length;
    read += cut.used();
    write = lines_end_ + ended_line({b + lines_end_, write - lines_end_}).size();
    if (keep_line(lines_end_, write)) {
      b[write++] = '\n';
      lines_end_ = write;
    } else {
      write = lines_end_;
    }
  }
  std::memmove(b + write, b + read, end - read);
  buf_.truncate(write + (end - read));
}

void input_queue::queue_last_line() {
  if (lines_end_ == buf_.size()) return;
  if (keep_line(lines_end_, buf_.size())) {
    buf_.push_back('\n');
    lines_end_ = buf_.size();
  } else {
    buf_.truncate(lines_end_);
  }
}

bool input_queue::keep_line(std::size_t begin, std::size_t end) {
  const std::string_view line(buf_.data() + begin, end - begin);
  if (!past_bad_line_) {
    // What the loop skips is dropped here: blank lines, before the first line
    // that is not UTF-8.
    const line_kind kind = kind_of_line(line);
    if (kind == line_kind::not_utf8) {
      past_bad_line_ = true;
    } else if (kind == line_kind::blank) {
      return false;
    } else if (auto meaning = meaning_of(line); meaning.cancelled_id) {
      const std::string& id = *meaning.cancelled_id;
      if (in_flight_ && id == *in_flight_) {
        // Acted on now; in the queue it is only a notification, with no reply.
        abandoned_ = true;
      } else {
        add_cancel(id);
      }
    } else if (meaning.waiting) {
      meaning.waiting->line = lines_queued_;
      cancel_bytes_ +=
          meaning.waiting->id_text.size() + meaning.waiting->token.size() + cancel_record_bytes;
      waiting_calls_.push_back(std::move(*meaning.waiting));
    }
  }
  ++lines_queued_;
  return true;
}

void input_queue::drop_taken() {
  const std::size_t rest = buf_.size() - head_;
  if (buf_.capacity() > keep_bytes && rest <= buf_.capacity() / 4) {
    // A drained backlog gives its memory back: what is left moves to a
    // buffer of its own size, and the large one goes.
    base::big_array<char> smaller(base::page_size::small);
    smaller.reserve(std::max(rest, limits_.read_bytes));
    smaller.append(buf_.data() + head_, rest);
    buf_ = std::move(smaller);
  } else {
    std::memmove(buf_.data(), buf_.data() + head_, rest);
    buf_.truncate(rest);
  }
  lines_end_ -= head_;
  head_ = 0;
}

void input_queue::add_cancel(std::string_view id) {
  if (cancel_slots_.empty()) rebuild_cancel_slots(min_cancel_slots);
  const std::uint32_t hash = id_hash(id);
  std::size_t slot = cancel_slot(id, hash);
  if (cancel_slots_[slot] == 0) {
    if (2 * (cancel_ids_named_ + 1) > cancel_slots_.size()) {
      rebuild_cancel_slots(2 * cancel_slots_.size());
      slot = cancel_slot(id, hash);
    }
    ++cancel_ids_named_;
  }
  cancel_slots_[slot] = static_cast<std::uint32_t>(cancels_.size() + 1);
  cancels_.push_back({.line = lines_queued_,
                      .id_at = cancel_ids_.size(),
                      .id_size = static_cast<std::uint32_t>(id.size()),
                      .hash = hash});
  cancel_ids_.append(id.data(), id.size());
  cancel_bytes_ += id.size() + cancel_record_bytes;
}

std::size_t input_queue::cancel_slot(std::string_view id, std::uint32_t hash) const {
  const std::size_t mask = cancel_slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t used = cancel_slots_[slot];
    if (used == 0) return slot;
    const queued_cancel& c = cancels_[used - 1];
    if (c.hash == hash && std::string_view(cancel_ids_.data() + c.id_at, c.id_size) == id) {
      return slot;
    }
  }
}

void input_queue::rebuild_cancel_slots(std::size_t slot_count) {
  base::big_array<std::uint32_t> old =
      std::exchange(cancel_slots_, base::big_array<std::uint32_t>(base::page_size::small));
  std::memset(cancel_slots_.room(slot_count), 0, slot_count * sizeof(std::uint32_t));
  cancel_slots_.commit(slot_count);
  const std::size_t mask = slot_count - 1;
  for (const std::uint32_t used : old) {
    if (used == 0) continue;
    std::size_t slot = cancels_[used - 1].hash & mask;
    while (cancel_slots_[slot] != 0) slot = (slot + 1) & mask;
    cancel_slots_[slot] = used;
  }
}

void input_queue::release_cancels() {
  cancels_ = base::big_array<queued_cancel>(base::page_size::small);
  cancel_ids_ = base::big_array<char>(base::page_size::small);
  cancel_slots_ = base::big_array<std::uint32_t>(base::page_size::small);
  cancel_head_ = 0;
  cancel_ids_named_ = 0;
}

}  // namespace server
