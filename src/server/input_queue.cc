#include "server/input_queue.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace server {
namespace {

constexpr std::string_view cancelled_method = "notifications/cancelled";

// A buffer grown past this for a long line, or for much queued input, goes
// back to the allocator once it is no longer needed.
constexpr std::size_t keep_bytes = 1 << 20;

// What the record of one queued cancellation costs besides its id: a slot in
// the list and a share of the count table. Counted against the limit with the
// queued bytes, so that a flood of cancellations stays within it too.
constexpr std::size_t cancel_record_bytes = 64;

// The echoed requestId when `line` is a cancellation, else none. Only lines
// that can be one are parsed: those naming the method, and those with escapes
// that could spell it.
std::optional<std::string> cancelled_id(std::string_view line) {
  const bool may_be = line.find(cancelled_method) != std::string_view::npos ||
                      line.find("\\u") != std::string_view::npos ||
                      line.find("\\/") != std::string_view::npos;
  if (!may_be) return std::nullopt;
  // Read where it stands, as a request is: a document of a long id such as
  // [{},{},…] would cost many times the line.
  auto parsed = json::check_json(line);
  if (!parsed) return std::nullopt;
  const json::raw_value request = *parsed;
  const auto method = request.find("method");
  if (!method || !method->is_string() || method->as_string() != cancelled_method) {
    return std::nullopt;
  }
  const auto params = request.find("params");
  const auto id = params ? params->find("requestId") : std::nullopt;
  if (!id) return std::nullopt;
  return to_compact_text(*id);
}

}  // namespace

line_reader::outcome input_queue::read_line(std::string& out) {
  if (head_ < lines_end_) {
    const char* start = buf_.data() + head_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', lines_end_ - head_));
    out.assign(start, lf);
    head_ += out.size() + 1;
    if (!cancels_.empty() && cancels_.front().line == lines_taken_) {
      const queued_cancel& c = cancels_.front();
      auto found = cancel_counts_.find(c.id);
      if (--found->second == 0) cancel_counts_.erase(found);
      cancel_bytes_ -= c.id.size() + cancel_record_bytes;
      cancels_.pop_front();
    }
    ++lines_taken_;
    if (head_ == lines_end_) drop_taken();
    return line_reader::outcome::line;
  }
  // Standard input ended during a call, after every line now taken.
  if (at_eof_) return line_reader::outcome::end_of_input;
  if (head_ == buf_.size()) return reader_.read_line(out);
  // The line being assembled goes back to the reader, which reads its rest.
  out.assign(buf_, head_);
  buf_.clear();
  head_ = lines_end_ = 0;
  drop_taken();
  return reader_.finish_line(out);
}

bool input_queue::cancelled_later(std::string_view id_text) const {
  return !cancel_counts_.empty() && cancel_counts_.contains(std::string(id_text));
}

void input_queue::begin_call(std::string id_text) {
  in_flight_ = std::move(id_text);
  abandoned_ = false;
  // Empty unless the queue is: the reader reads only once the queue is.
  const std::string read_ahead = reader_.take_buffered();
  if (read_ahead.empty()) return;
  const std::size_t from = buf_.size();
  buf_.append(read_ahead);
  queue_bytes(from);
}

bool input_queue::end_call() {
  in_flight_.reset();
  return std::exchange(abandoned_, false);
}

bool input_queue::gave_back_memory() {
  const bool by_reader = reader_.gave_back_memory();
  return std::exchange(gave_back_memory_, false) || by_reader;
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
  buf_.resize(from + limits_.read_bytes);
  const ssize_t n = ::read(fd_, buf_.data() + from, limits_.read_bytes);
  const int code = errno;
  buf_.resize(from + std::size_t(n > 0 ? n : 0));
  if (n > 0) {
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
    const void* found = std::memchr(b + read, '\n', end - read);
    if (found == nullptr) break;
    const auto lf = std::size_t(static_cast<const char*>(found) - b);
    std::memmove(b + write, b + read, lf - read);
    write += lf - read;
    read = lf + 1;
    // The line is b[lines_end_, write), less one carriage return at its end.
    if (write > lines_end_ && b[write - 1] == '\r') --write;
    if (keep_line(lines_end_, write)) {
      b[write++] = '\n';
      lines_end_ = write;
    } else {
      write = lines_end_;
    }
  }
  std::memmove(b + write, b + read, end - read);
  buf_.resize(write + (end - read));
}

void input_queue::queue_last_line() {
  if (lines_end_ == buf_.size()) return;
  if (keep_line(lines_end_, buf_.size())) {
    buf_.push_back('\n');
    lines_end_ = buf_.size();
  } else {
    buf_.resize(lines_end_);
  }
}

bool input_queue::keep_line(std::size_t begin, std::size_t end) {
  const std::string_view line(buf_.data() + begin, end - begin);
  if (!past_bad_line_) {
    // What the loop skips is dropped here: blank lines that are UTF-8, before
    // the first line that is not.
    if (!base::is_valid_utf8(line)) {
      past_bad_line_ = true;
    } else if (base::is_unicode_blank(line)) {
      return false;
    } else if (auto id = cancelled_id(line)) {
      if (in_flight_ && *id == *in_flight_) {
        // Acted on now; in the queue it is only a notification, with no reply.
        abandoned_ = true;
      } else {
        ++cancel_counts_[*id];
        cancel_bytes_ += id->size() + cancel_record_bytes;
        cancels_.push_back({lines_queued_, std::move(*id)});
      }
    }
  }
  ++lines_queued_;
  return true;
}

void input_queue::drop_taken() {
  buf_.erase(0, head_);
  lines_end_ -= head_;
  head_ = 0;
  if (buf_.capacity() > keep_bytes && buf_.size() <= buf_.capacity() / 4) {
    std::string(buf_).swap(buf_);
    gave_back_memory_ = true;
  }
}

}  // namespace server
