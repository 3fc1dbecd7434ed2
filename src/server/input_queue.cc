#include "server/input_queue.h"

#include <unistd.h>

#include <cerrno>

#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace server {
namespace {

constexpr std::string_view cancelled_method = "notifications/cancelled";
constexpr std::size_t read_bytes = 64 * 1024;

// The echoed requestId when `line` is a cancellation, else none. Only lines
// that can be one are parsed: those naming the method, and those with escapes
// that could spell it.
std::optional<std::string> cancelled_id(const std::string& line) {
  const bool may_be = line.find(cancelled_method) != std::string::npos ||
                      line.find("\\u") != std::string::npos ||
                      line.find("\\/") != std::string::npos;
  if (!may_be) return std::nullopt;
  auto parsed = json::parse_document(std::string_view(line));
  if (!parsed) return std::nullopt;
  const json::node request = parsed->root();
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
  if (!lines_.empty()) {
    queued next = std::move(lines_.front());
    lines_.pop_front();
    if (next.cancels) {
      auto found = queued_cancels_.find(*next.cancels);
      if (found != queued_cancels_.end() && --found->second == 0) queued_cancels_.erase(found);
    }
    out = std::move(next.line);
    return line_reader::outcome::line;
  }
  // The queue is empty: an unfinished line, and the end of input if it came,
  // go back to the reader, which carries on from there.
  if (!partial_.empty() || at_eof_) {
    reader_.hand_back(partial_, at_eof_);
    partial_.clear();
    at_eof_ = false;
  }
  return reader_.read_line(out);
}

bool input_queue::cancelled_later(std::string_view id_text) const {
  return !queued_cancels_.empty() && queued_cancels_.contains(std::string(id_text));
}

void input_queue::begin_call(std::string id_text) {
  in_flight_ = std::move(id_text);
  abandoned_ = false;
  take_bytes(reader_.take_buffered());
}

bool input_queue::end_call() {
  in_flight_.reset();
  return std::exchange(abandoned_, false);
}

int input_queue::fd() const {
  return in_flight_ && !at_eof_ && !stopped_ && !past_bad_line_ ? fd_ : -1;
}

bool input_queue::on_readable() {
  std::string buf(read_bytes, '\0');
  const ssize_t n = ::read(fd_, buf.data(), buf.size());
  if (n > 0) {
    take_bytes(std::string_view(buf.data(), std::size_t(n)));
  } else if (n == 0) {
    // The end of input: a last line without a line feed is a line, as the
    // reader would have it.
    at_eof_ = true;
    if (!partial_.empty()) queue_line(std::exchange(partial_, std::string()));
  } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    // Left for the reader, which meets the error again after the queue.
    stopped_ = true;
  }
  return abandoned_;
}

void input_queue::take_bytes(std::string_view bytes) {
  std::size_t start = 0;
  for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos;
       start = lf + 1, lf = bytes.find('\n', start)) {
    partial_.append(bytes.substr(start, lf - start));
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    queue_line(std::exchange(partial_, std::string()));
  }
  partial_.append(bytes.substr(start));
}

void input_queue::queue_line(std::string line) {
  queued q{std::move(line), std::nullopt};
  if (!past_bad_line_ && !base::is_valid_utf8(q.line)) past_bad_line_ = true;
  if (!past_bad_line_) q.cancels = cancelled_id(q.line);
  if (q.cancels && in_flight_ && *q.cancels == *in_flight_) {
    // Acted on now; in the queue it is only a notification, with no reply.
    abandoned_ = true;
    q.cancels.reset();
  }
  if (q.cancels) ++queued_cancels_[*q.cancels];
  lines_.push_back(std::move(q));
}

}  // namespace server
