#include "server/message_loop.h"

#include <poll.h>

#include <new>
#include <string_view>

#include "base/fill.h"
#include "base/memory_policy.h"
#include "base/os_error.h"
#include "base/write_fd.h"
#include "json/json_raw.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/call_log.h"
#include "server/call_watch.h"
#include "server/dispatch.h"
#include "server/line_splitter.h"
#include "server/request.h"

namespace server {
namespace {

// A line's buffer longer than the policy's kept size is not kept for the
// next line.
void release_long_line(std::string& line) {
  if (line.capacity() > base::memory().kept_line_bytes) std::string().swap(line);
}

// Hands the reply line to standard output as the writer makes it.
class fd_sink final : public json::text_sink {
 public:
  explicit fd_sink(int fd) : fd_(fd) {}
  bool put(std::string_view block) override {
    auto wrote = base::write_fd(fd_, block);
    if (!wrote) error_ = wrote.error();
    return wrote.has_value();
  }
  const base::os_error& error() const { return error_; }

 private:
  int fd_;
  base::os_error error_;
};

int fail(int err_fd, std::string_view description) {
  // The process is about to exit with status 1 either way; a failure line
  // that cannot be written is lost.
  (void)base::write_fd(err_fd, base::fill("Error: {}\n", description));
  return 1;
}

// The -32700 reply to a line that is not one JSON value.
reply parse_error_reply(const json::reader_error& e) {
  return err(request_id(), -32700, base::fill("parse error: {}", e.text()));
}

// The reply to a line whose reading or answer needed more memory than the
// process may have, outside a tool call (which fails as a tool result). Its
// id may never have been read, so the reply names none.
reply out_of_memory_reply() { return err(request_id(), -32603, "internal error: out of memory"); }

// A tool call in flight: the queue watches for its cancellation, and the
// host's side wakes its reports, until it is over, however it ends.
class call_in_flight {
 public:
  call_in_flight(host_streams& host, call_watch& watch, std::string id_text) : host_(host) {
    host_.in.begin_call(std::move(id_text), host_.settings.now());
    host_.side.watch_call(&watch);
    watch_ = &watch;
  }
  ~call_in_flight() { (void)end(); }
  call_in_flight(const call_in_flight&) = delete;
  call_in_flight& operator=(const call_in_flight&) = delete;

  // The call is over; true when it was given up.
  bool end() {
    if (watch_ == nullptr) return false;
    watch_->stop();
    watch_ = nullptr;
    host_.side.watch_call(nullptr);
    return host_.in.end_call();
  }

 private:
  host_streams& host_;
  call_watch* watch_ = nullptr;
};

std::chrono::milliseconds since(const report_settings& settings,
                                report_settings::clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(settings.now() - start);
}

reply call_tool(const request& r, host_streams& host, const http::client_settings& calls) {
  std::string id_text = r.id_text();
  const call_log log(host.err_fd, host.settings.log, id_text, r.tool);
  // A call that waited in the queue goes on from what was reported for it.
  call_watch watch(
      host.settings, host.out, log,
      call_identity{.owner = host.in.line_number(),
                    .token = r.progress_token,
                    .progress = r.progress_token.empty() ? 0 : host.in.taken_call_progress()});
  // Standard input is watched while the call waits; a cancellation of this
  // call gives it up, and it gets no reply.
  call_in_flight flight(host, watch, std::move(id_text));
  service::call_outcome outcome;
  reply out;
  if (!host.in.abandoned()) {
    out =
        handle_request(r, calls,
                       service::call_options{.exchange = {.watch = &host.side, .observer = &watch},
                                             .room = {},
                                             .outcome = &outcome});
  }
  if (flight.end()) {
    log.cancelled(since(host.settings, watch.started()));
    return reply();
  }
  // A call that was not carried out (no such tool) has no outcome and no line.
  if (!outcome.text.empty()) log.ended(outcome.text, since(host.settings, watch.started()));
  return out;
}

reply read_and_answer(const std::string& line, host_streams& host,
                      const http::client_settings& calls) {
  // The request is read where it stands in the line, which it needs until it
  // is answered: the reply keeps what it echoes. Reading it into a document
  // or a value would cost many times the line for some shapes of text.
  const auto checked = json::check_json(line);
  if (!checked) return parse_error_reply(checked.error());
  const request r = read_request(*checked);
  // Only a line queued behind this one can cancel it; the id's compact text
  // is made only then, or for a tool call, which the host may cancel.
  if (r.id && host.in.queued_bytes() > 0 && host.in.cancelled_later(r.id_text())) return reply();
  if (!r.is_tool_call()) return handle_request(r, calls);
  return call_tool(r, host, calls);
}

// Holds the reply to the line numbered `owner` until the progress lines
// before it are out, its own last one at least reply_gap ago, and standard
// output takes more, serving the host's side meanwhile: the queue reads on,
// and queued calls hear as they are due. False when a cancellation of the
// request (`id`) came in meanwhile: it then gets no reply.
bool hold_reply(host_streams& host, std::uint64_t owner, const request_id& id) {
  bool waited = false;
  host.in.read_while_holding(true, host.settings.now());
  for (;;) {
    if (host.out.error()) break;
    const auto last = host.out.last_written(owner);
    if (last && host.settings.now() < *last + host.settings.reply_gap) {
      (void)net::wait_ready(-1, 0, net::deadline(*last + host.settings.reply_gap), &host.side);
    } else if (!host.out.empty() || !host.out.writable()) {
      // The outbox is served first while it is not empty; once it is, the
      // wait ends when standard output takes more.
      (void)net::wait_ready(host.out.fd(), POLLOUT,
                            net::deadline(net::deadline::clock::time_point::max()), &host.side);
    } else {
      break;
    }
    waited = true;
  }
  host.in.read_while_holding(false);
  return !waited || !host.in.cancelled_later(json::to_compact_text(id.text()));
}

}  // namespace

reply answer_line(std::string& line, host_streams& host, const http::client_settings& calls) {
  reply out;
  try {
    out = read_and_answer(line, host, calls);
  } catch (const std::bad_alloc&) {
    // What the request had allocated is gone as it unwound.
    out = out_of_memory_reply();
  }
  // A long line's buffer is not kept while the next line is read; a short
  // one's is, for the next.
  release_long_line(line);
  return out;
}

int serve(line_reader& reader, int out_fd, int err_fd, const http::client_settings& calls,
          const report_settings& reports) {
  input_queue in(reader, reader.fd());
  return serve(in, out_fd, err_fd, calls, reports);
}

int serve(input_queue& in, int out_fd, int err_fd, const http::client_settings& calls,
          const report_settings& reports) {
  host_streams host(in, out_fd, err_fd, reports);
  // Memory goes back by construction: a call's large buffers are mapped on
  // their own and unmapped when it is done (base::big_buffer), the allocator
  // maps large blocks likewise (see main), and the queue and the line
  // reader shrink their buffers as they empty. Nothing here walks the heap.
  std::string line;
  for (;;) {
    const auto got = in.read_line(line);
    if (got == line_reader::outcome::end_of_input) return 0;
    if (got == line_reader::outcome::error) return fail(err_fd, in.error().description());
    // A line too long for the memory left was read past, not held.
    const bool held = got == line_reader::outcome::line;
    if (held) {
      switch (kind_of_line(line)) {
        case line_kind::not_utf8:
          return fail(
              err_fd,
              "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
        case line_kind::blank:
          release_long_line(line);
          continue;
        case line_kind::message:
          break;
      }
    }

    const std::uint64_t owner = in.line_number();
    // It is answered as a line whose reading ran out of memory.
    const server::reply reply = held ? answer_line(line, host, calls) : out_of_memory_reply();
    // A progress line that could not be written is a failure of the output,
    // as a reply's would be.
    if (host.out.error()) return fail(err_fd, host.out.error()->description());
    const bool goes_out = !reply.is_none() && hold_reply(host, owner, reply.id());
    if (host.out.error()) return fail(err_fd, host.out.error()->description());
    host.out.forget(owner);
    if (!goes_out) continue;
    // The reply line goes out in blocks as it is written, never whole.
    fd_sink sink(out_fd);
    if (!reply.write_line(sink)) return fail(err_fd, sink.error().description());
  }
}

}  // namespace server
