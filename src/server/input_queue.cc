#include "server/input_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/line_splitter.h"
#include "server/request.h"

namespace server {
line_reader::outcome input_queue::read_line(std::string& out) {
  taken_call_progress_ = 0;
  ++lines_returned_;
  if (head_ < lines_end_) {
    const char* start = buf_.data() + head_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', lines_end_ - head_));
    const std::size_t length = std::size_t(lf - start);
    auto taken = line_reader::outcome::line;
    try {
      out.assign(start, length);
    } catch (const std::bad_alloc&) {
      // A queued line longer than the memory left goes as the reader's
      // would.
      std::string().swap(out);
      taken = line_reader::outcome::too_large;
    }
    head_ += length + 1;
    cancels_.take(lines_taken_);
    taken_call_progress_ = waiting_.take(lines_taken_);
    ++lines_taken_;
    // The taken lines go once they are all there is, or half of a large
    // buffer: moving the rest down costs no more than taking what went.
    if (head_ == lines_end_ ||
        (head_ > base::memory().kept_line_bytes && head_ >= buf_.size() - head_)) {
      drop_taken();
    }
    return taken;
  }
  // Standard input ended during a call, after every line now taken.
  if (at_eof_) return line_reader::outcome::end_of_input;
  if (head_ == buf_.size()) return reader_.read_line(out);
  // The line being assembled goes back to the reader, which reads its rest.
  const std::string_view start(buf_.data() + head_, buf_.size() - head_);
  bool held = true;
  try {
    out.assign(start);
  } catch (const std::bad_alloc&) {
    std::string().swap(out);
    held = false;
  }
  head_ = lines_end_ = buf_.size();
  drop_taken();
  return held ? reader_.finish_line(out) : reader_.skip_rest();
}

void input_queue::begin_call(std::string id_text, clock::time_point now) {
  in_flight_ = std::move(id_text);
  abandoned_ = false;
  take_read_ahead(now);
}

void input_queue::read_while_holding(bool on, clock::time_point now) {
  holding_ = on;
  if (on) {
    take_read_ahead(now);
  } else {
    starved_ = false;
  }
}

void input_queue::take_read_ahead(clock::time_point now) {
  // Empty unless the queue is: the reader reads only once the queue is.
  const std::string_view read_ahead = reader_.buffered();
  if (read_ahead.empty()) return;
  const std::size_t from = buf_.size();
  try {
    buf_.append(read_ahead.data(), read_ahead.size());
  } catch (const std::bad_alloc&) {
    // Without the memory to queue it, the read-ahead stays with the reader,
    // and standard input is not read until the reader has given it out.
    starved_ = true;
    return;
  }
  reader_.drop_buffered();
  queue_bytes(from, now);
}

bool input_queue::end_call() {
  in_flight_.reset();
  starved_ = false;
  return std::exchange(abandoned_, false);
}

int input_queue::fd() const {
  const bool has_room =
      queued_bytes() + cancels_.bytes() + waiting_.bytes() <= limits_.max_queued_bytes;
  return (in_flight_ || holding_) && has_room && !at_eof_ && !stopped_ && !past_bad_line_ &&
                 !starved_
             ? fd_
             : -1;
}

bool input_queue::on_readable(clock::time_point now) {
  // Lines taken during earlier calls are dropped once they are half the
  // buffer, so that moving the rest costs no more than reading it did.
  if (head_ > 0 && head_ >= buf_.size() - head_) drop_taken();
  const std::size_t from = buf_.size();
  char* room = nullptr;
  try {
    room = buf_.room(limits_.read_bytes);
  } catch (const std::bad_alloc&) {
    // No memory to queue more: the rest waits in the pipe until the call or
    // the held reply is over, as past the queue's limit.
    starved_ = true;
    return abandoned_;
  }
  const ssize_t n = ::read(fd_, room, limits_.read_bytes);
  const int code = errno;
  if (n > 0) {
    buf_.commit(std::size_t(n));
    queue_bytes(from, now);
  } else if (n == 0) {
    // The end of input: a last line without a line feed is a line, as the
    // reader would have it.
    at_eof_ = true;
    queue_last_line(now);
  } else if (code != EINTR && code != EAGAIN && code != EWOULDBLOCK) {
    // Left for the reader, which meets the error again after the queue.
    stopped_ = true;
  }
  return abandoned_;
}

void input_queue::queue_bytes(std::size_t from, clock::time_point now) {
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
    if (keep_line(lines_end_, write, now)) {
      b[write++] = '\n';
      lines_end_ = write;
    } else {
      write = lines_end_;
    }
  }
  std::memmove(b + write, b + read, end - read);
  buf_.truncate(write + (end - read));
}

void input_queue::queue_last_line(clock::time_point now) {
  if (lines_end_ == buf_.size()) return;
  if (keep_line(lines_end_, buf_.size(), now)) {
    buf_.push_back('\n');
    lines_end_ = buf_.size();
  } else {
    buf_.truncate(lines_end_);
  }
}

bool input_queue::keep_line(std::size_t begin, std::size_t end, clock::time_point now) {
  const std::string_view line(buf_.data() + begin, end - begin);
  if (!past_bad_line_) {
    // What the loop skips is dropped here: blank lines, before the first line
    // that is not UTF-8.
    const line_kind kind = kind_of_line(line);
    if (kind == line_kind::not_utf8) {
      past_bad_line_ = true;
    } else if (kind == line_kind::blank) {
      return false;
    } else if (may_matter_in_queue(line)) {
      try {
        note_meaning(line, now);
      } catch (const std::bad_alloc&) {
        // Without the memory to read it now, the line is read in its turn.
      }
    }
  }
  ++lines_queued_;
  return true;
}

void input_queue::note_meaning(std::string_view line, clock::time_point now) {
  // Read where it stands, as a request is: a document of a long id such as
  // [{},{},…] would cost many times the line.
  const auto parsed = json::check_json(line);
  if (!parsed) return;
  const request r = read_request(*parsed);
  if (r.cancelled_id) {
    std::string id = json::to_compact_text(*r.cancelled_id);
    if (in_flight_ && id == *in_flight_) {
      // Acted on now; in the queue it is only a notification, with no reply.
      abandoned_ = true;
    } else {
      cancels_.add(id, lines_queued_);
    }
  } else if (r.is_tool_call() && !r.progress_token.empty()) {
    // Every queued line is taken before the reader gives another, so this
    // line's number is the next after those waiting before it.
    waiting_.add({.line = lines_queued_,
                  .owner = lines_returned_ + (lines_queued_ - lines_taken_),
                  .id_text = r.id_text(),
                  .token = r.progress_token,
                  .progress = 0,
                  .queued_at = now});
  }
}

void input_queue::drop_taken() {
  const std::size_t rest = buf_.size() - head_;
  // A buffer grown past the kept size for a long line, or for much queued
  // input, is cut down to what it holds once three quarters of it are unused.
  if (buf_.capacity() > base::memory().kept_line_bytes && rest <= buf_.capacity() / 4) {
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

}  // namespace server
