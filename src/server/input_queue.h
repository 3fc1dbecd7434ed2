#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/big_buffer.h"
#include "net/wait_ready.h"
#include "server/line_reader.h"

namespace server {

// How much an input_queue holds and how it reads. Tests and fuzz targets
// shrink both, to reach the limit with little input.
struct queue_limits {
  // Standard input is not read during a call while more than this is queued
  // (the line being assembled included): the rest waits in the pipe, and is
  // read when the call is over. One read during a call can take the queue
  // past this by at most read_bytes. Kept well under the server's memory
  // between calls, so that a full queue and the call beside it stay within
  // 16 MiB of resident memory.
  std::size_t max_queued_bytes = 8 * 1024 * 1024;
  // What one read during a call asks for.
  std::size_t read_bytes = 64 * 1024;
};

// Standard input as the message loop reads it, with a queue in front of the
// line reader for what arrives while a tool call waits on the service.
//
// During a call the queue is the call's side watch: every wait of the call
// also polls standard input, and what arrives is split into lines and queued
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
class input_queue final : public net::side_watch {
 public:
  input_queue(line_reader& reader, int fd, queue_limits limits = {})
      : reader_(reader), fd_(fd), limits_(limits) {}

  // The next line: queued lines first, then whatever the reader gives, as
  // line_reader::read_line.
  line_reader::outcome read_line(std::string& out);
  const base::os_error& error() const { return reader_.error(); }

  // Whether a cancellation of the request whose id has the compact text
  // `id_text` waits in the queue behind the line last taken. Ids compare as
  // their compact texts, so the string "5" is not the number 5.
  bool cancelled_later(std::string_view id_text) const;

  // A tools/call whose id has the compact text `id_text` starts: what the
  // reader has already read joins the queue, so a cancellation sent with the
  // call is seen too.
  void begin_call(std::string id_text);
  // The call is over; true when it was given up (it then gets no reply).
  bool end_call();

  // The bytes of input queued and not yet taken: the lines and the line being
  // assembled. The records of queued cancellations count against
  // limits.max_queued_bytes besides, so that a flood of them stops the
  // reading sooner, never later.
  std::size_t queued_bytes() const { return buf_.size() - head_; }

  // A tools/call waiting in the queue that asked for progress reports
  // (params._meta.progressToken a string or an integer): where it stands
  // among the queued lines, its id and token as compact texts, and what has
  // been reported for it. The call in flight reports on these while it runs.
  struct waiting_call {
    std::uint64_t line = 0;
    std::string id_text;
    std::string token;
    std::uint64_t progress = 0;
  };
  // The queued calls that asked for progress, in order, from the first not
  // yet taken.
  std::span<waiting_call> waiting_calls() {
    return {waiting_calls_.data() + waiting_head_, waiting_calls_.size() - waiting_head_};
  }
  std::span<const waiting_call> waiting_calls() const {
    return {waiting_calls_.data() + waiting_head_, waiting_calls_.size() - waiting_head_};
  }
  // The progress reported for the line last taken while it was queued (0 if
  // none): its own call goes on from there.
  std::uint64_t taken_call_progress() const { return taken_call_progress_; }

  int fd() const override;
  bool on_readable() override;
  bool abandoned() const override { return abandoned_; }

 private:
  // A queued cancellation that a request before it may meet: its place among
  // the queued lines, and its echoed requestId, cancel_ids_[id_at, id_at +
  // id_size).
  struct queued_cancel {
    std::uint64_t line;
    std::uint64_t id_at;
    std::uint32_t id_size;
    std::uint32_t hash;
  };

  // Queues the lines completed by the bytes buf_[from, end), which were just
  // appended; what follows the last line feed stays as the line being
  // assembled.
  void queue_bytes(std::size_t from);
  // Queues the line being assembled as it stands (at the end of input).
  void queue_last_line();
  // Whether the complete line buf_[begin, end) is kept, noting what it means
  // for cancellations; false for a blank line, which is dropped.
  bool keep_line(std::size_t begin, std::size_t end);
  // Drops the bytes of lines already taken, and gives the buffer's excess
  // back once little of it is used.
  void drop_taken();

  // The queued cancellations: adding one, the slot of the table where `id`
  // is or would go, and letting them all go once the last is taken.
  void add_cancel(std::string_view id);
  std::size_t cancel_slot(std::string_view id, std::uint32_t hash) const;
  void rebuild_cancel_slots(std::size_t slot_count);
  void release_cancels();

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
  // The cancellations in the queue, in order from cancel_head_, their ids one
  // after the other, and an open-addressing table over them: each used slot
  // holds 1 + the index of the latest cancellation naming its id, so an id is
  // cancelled later while that index is not yet taken.
  base::big_array<queued_cancel> cancels_{base::page_size::small};
  std::size_t cancel_head_ = 0;
  base::big_array<char> cancel_ids_{base::page_size::small};
  base::big_array<std::uint32_t> cancel_slots_{base::page_size::small};
  std::size_t cancel_ids_named_ = 0;  // used slots
  // What the records of queued cancellations and waiting calls count
  // against the limit besides their lines.
  std::size_t cancel_bytes_ = 0;
  // Queued calls that asked for progress, from waiting_head_; one vector,
  // let go whole once the last is taken.
  std::vector<waiting_call> waiting_calls_;
  std::size_t waiting_head_ = 0;
  std::uint64_t taken_call_progress_ = 0;
  std::optional<std::string> in_flight_;  // the echoed id of the call, during one
  bool abandoned_ = false;
  bool at_eof_ = false;         // standard input ended during a call
  bool stopped_ = false;        // read failed: not watched
  bool past_bad_line_ = false;  // a queued line was not UTF-8
};

}  // namespace server
