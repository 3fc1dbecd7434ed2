#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "json/json_value.h"
#include "net/wait_ready.h"
#include "server/line_reader.h"

namespace server {

// Standard input as the message loop reads it, with a queue in front of the
// line reader for what arrives while a tool call waits on the service.
//
// During a call the queue is the call's side watch: every wait of the call
// also polls standard input, and what arrives is split into lines and queued
// in order, to be handled after the call exactly as if it had been read then.
// One line acts at once: a "notifications/cancelled" whose params.requestId
// is the id of the call in flight (the same JSON value, compared as ids are
// echoed). The call is then given up. A cancellation that waits in the queue
// behind a queued request drops that request when its turn comes.
//
// Nothing is looked at past a line that is not UTF-8: the input ends there.
// The queue holds only what the host has sent; how much that is, is up to
// the host, as it is for one long line.
class input_queue final : public net::side_watch {
 public:
  input_queue(line_reader& reader, int fd) : reader_(reader), fd_(fd) {}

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

  int fd() const override;
  bool on_readable() override;
  bool abandoned() const override { return abandoned_; }

 private:
  struct queued {
    std::string line;
    std::optional<std::string> cancels;  // the echoed requestId of a cancellation
  };

  // Appends `bytes` and queues every line they complete.
  void take_bytes(std::string_view bytes);
  void queue_line(std::string line);

  line_reader& reader_;
  int fd_;
  std::deque<queued> lines_;
  std::string partial_;  // bytes after the last queued line
  // Echoed requestIds of the cancellations in the queue, with their counts.
  std::unordered_map<std::string, std::size_t> queued_cancels_;
  std::optional<std::string> in_flight_;  // the echoed id of the call, during one
  bool abandoned_ = false;
  bool at_eof_ = false;         // standard input ended during a call
  bool stopped_ = false;        // read failed or a line ended the stream: not watched
  bool past_bad_line_ = false;  // a queued line was not UTF-8
};

}  // namespace server
