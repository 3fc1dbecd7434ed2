#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/big_buffer.h"
#include "base/memory_policy.h"
#include "server/cancel_set.h"
#include "server/line_reader.h"
#include "server/report_settings.h"
#include "server/waiting_calls.h"

namespace server {

// How much an input_queue holds and how it reads: the memory policy's, which
// tests and fuzz targets shrink to reach the limit with little input.
struct queue_limits {
  // Standard input is not read during a call while more than this is queued
  // (the line being assembled included): the rest waits in the pipe, and is
  // read when the call is over. One read during a call can take the queue
  // past this by at most read_bytes. Kept well under the server's memory
  // between calls, so that a full queue and the call beside it stay within
  // 16 MiB of resident memory.
  std::size_t max_queued_bytes = base::memory().max_queued_bytes;
  // What one read during a call asks for.
  std::size_t read_bytes = base::memory().queue_read_bytes;
};

// Standard input as the message loop reads it, with a queue in front of the
// line reader for what arrives while a tool call waits on the service.
//
// During a call every wait of the call also polls standard input (see
// host_side), and what arrives is split into lines and queued
// in order, to be handled after the call exactly as if it had been read then.
// Blank lines (as the loop would skip them) are dropped as they arrive, so
// they cost nothing. One line acts at once: a "notifications/cancelled" whose
// params.requestId is the id of the call in flight (the same JSON value,
// compared as ids are echoed). The call is then given up. A cancellation that
// waits in the queue behind a queued request drops that request when its turn
// comes.
//
// Nothing is looked at past a line that is not UTF-8: that line and what
// follows it are queued as read, and standard input is not read further
// during the call. Past limits.max_queued_bytes standard input is not read
// either, so a cancellation behind such a backlog is seen when the call ends.
// The queue is one buffer: queued input costs its own size, and the buffer
// shrinks as the lines are taken, so a drained backlog gives its memory
// back. Queued cancellations are records in a few flat arrays, released whole
// once the last of them is taken: a flood of them leaves nothing behind in
// the allocator.
class input_queue {
 public:
  using clock = report_settings::clock;

  input_queue(line_reader& reader, int fd, queue_limits limits = {})
      : reader_(reader), fd_(fd), limits_(limits) {}

  // The next line: queued lines first, then whatever the reader gives, as
  // line_reader::read_line.
  line_reader::outcome read_line(std::string& out);
  const base::os_error& error() const { return reader_.error(); }
  // The number of the line read_line last gave: every line is numbered in
  // the order it arrives, queued or not, so that a queued call's progress
  // lines and its reply are known by the same number.
  std::uint64_t line_number() const { return lines_returned_ - 1; }

  // Whether a cancellation of the request whose id has the compact text
  // `id_text` waits in the queue behind the line last taken. Ids compare as
  // their compact texts, so the string "5" is not the number 5.
  bool cancelled_later(std::string_view id_text) const { return cancels_.named(id_text); }

  // A tools/call whose id has the compact text `id_text` starts: what the
  // reader has already read joins the queue, so a cancellation sent with the
  // call is seen too.
  void begin_call(std::string id_text, clock::time_point now = clock::now());
  // The call is over; true when it was given up (it then gets no reply).
  bool end_call();
  // The call is given up (a cancellation of it came in meanwhile).
  bool abandoned() const { return abandoned_; }

  // The bytes of input queued and not yet taken: the lines and the line being
  // assembled. The records of queued cancellations and waiting calls count
  // against limits.max_queued_bytes besides, so that a flood of them stops
  // the reading sooner, never later.
  std::size_t queued_bytes() const { return buf_.size() - head_; }

  // The queued calls that asked for progress, and what they have heard.
  waiting_calls& waiting() { return waiting_; }
  const waiting_calls& waiting() const { return waiting_; }
  // The progress reported for the line last taken while it was queued (0 if
  // none): its own call goes on from there.
  std::uint64_t taken_call_progress() const { return taken_call_progress_; }

  // Standard input is read into the queue between calls too, while the loop
  // holds a reply (a cancellation of its request then drops it): what the
  // reader has already read joins the queue first, as at a call's start.
  void read_while_holding(bool on, clock::time_point now = clock::now());

  // Standard input while it is to be watched: during a call or a held reply,
  // with room in the queue, before its end or a failure; -1 otherwise.
  int fd() const;
  // Standard input is readable (or hung up): takes what is there, at `now`.
  // True when the call in flight is to be given up.
  bool on_readable(clock::time_point now = clock::now());

 private:
  // Queues the lines completed by the bytes buf_[from, end), which were just
  // appended; what follows the last line feed stays as the line being
  // assembled.
  void queue_bytes(std::size_t from, clock::time_point now);
  // Queues the line being assembled as it stands (at the end of input).
  void queue_last_line(clock::time_point now);
  // Whether the complete line buf_[begin, end) is kept, noting what it means
  // for cancellations and waiting calls; false for a blank line, which is
  // dropped.
  bool keep_line(std::size_t begin, std::size_t end, clock::time_point now);
  // Notes what a kept line means: a cancellation, or a call that waits.
  void note_meaning(std::string_view line, clock::time_point now);
  // What the reader has read ahead joins the queue, in front of anything
  // read from standard input after it.
  void take_read_ahead(clock::time_point now);
  // Drops the bytes of lines already taken, and gives the buffer's excess
  // back once little of it is used.
  void drop_taken();

  line_reader& reader_;
  int fd_;
  queue_limits limits_;
  // buf_[head_, lines_end_) holds the queued lines, each ended by a line feed
  // (a carriage return before it already removed); buf_[lines_end_, end) is
  // the line being assembled, as read.
  base::big_array<char> buf_{base::page_size::small};
  std::size_t head_ = 0;
  std::size_t lines_end_ = 0;
  std::uint64_t lines_queued_ = 0;
  std::uint64_t lines_taken_ = 0;
  std::uint64_t lines_returned_ = 0;
  cancel_set cancels_;
  waiting_calls waiting_;
  std::uint64_t taken_call_progress_ = 0;
  std::optional<std::string> in_flight_;  // the echoed id of the call, during one
  bool abandoned_ = false;
  bool holding_ = false;
  bool at_eof_ = false;         // standard input ended during a call
  bool stopped_ = false;        // read failed: not watched
  bool past_bad_line_ = false;  // a queued line was not UTF-8
  bool starved_ = false;        // no memory to queue more: not watched
};

}  // namespace server
