#include "server/message_loop.h"

#include <new>
#include <string_view>

#include "base/fill.h"
#include "base/os_error.h"
#include "base/write_fd.h"
#include "json/json_raw.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/call_watch.h"
#include "server/dispatch.h"
#include "server/envelopes.h"
#include "server/input_queue.h"
#include "server/line_splitter.h"

namespace server {
namespace {

// A line's buffer longer than this is not kept for the next line.
constexpr std::size_t keep_bytes = 1 << 20;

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

// Who a tools/call is, as its reports name it: its id, its tool and the
// progress token it asked for, when that is a string or an integer.
call_identity identify_call(const json::raw_value& request, std::string id_text) {
  call_identity who{.id_text = std::move(id_text), .tool = {}, .token = {}, .progress = 0};
  const auto params = request.find("params");
  if (!params || !params->is_object()) return who;
  if (const auto name = params->find("name"); name && name->is_string()) {
    who.tool = name->as_string();
  }
  who.token = progress_token(request).value_or("");
  return who;
}

reply answer_request(const json::raw_value& request, input_queue& in,
                     const http::client_settings& calls, const report_settings& reports,
                     std::optional<base::os_error>& report_failure) {
  const auto id = request.find("id");
  // Only a line queued behind this one can cancel it; the id's compact text
  // is made only then, or for a tool call, which the host may cancel.
  if (id && in.queued_bytes() > 0 && in.cancelled_later(json::to_compact_text(*id))) {
    // Cancelled by a line the host sent after it: dropped, no reply.
    return reply();
  }
  if (!is_tool_call(request)) return handle_request(request, calls);
  // Standard input is watched while the call waits; a cancellation of this
  // call gives it up, and it gets no reply.
  std::string id_text = id ? json::to_compact_text(*id) : std::string("null");
  in.begin_call(id_text);
  call_identity who = identify_call(request, std::move(id_text));
  // A call that waited in the queue goes on from what was reported for it.
  if (!who.token.empty()) who.progress = in.taken_call_progress();
  call_watch watch(in, reports, std::move(who));
  service::call_outcome outcome;
  reply out;
  try {
    if (!in.abandoned()) out = handle_request(request, calls, &watch, &outcome);
  } catch (...) {
    in.end_call();
    throw;
  }
  const bool cancelled = in.end_call();
  watch.finish(outcome.text.empty() ? std::nullopt : std::optional(outcome.text), cancelled);
  report_failure = watch.write_error();
  if (cancelled) return reply();
  return out;
}

reply read_and_answer(const std::string& line, input_queue& in, const http::client_settings& calls,
                      const report_settings& reports,
                      std::optional<base::os_error>& report_failure) {
  // The request is read where it stands in the line, which it needs until it
  // is answered: the reply keeps what it echoes. Reading it into a document
  // or a value would cost many times the line for some shapes of text.
  auto request = json::check_json(line);
  if (!request) return parse_error_reply(request.error());
  return answer_request(*request, in, calls, reports, report_failure);
}

}  // namespace

reply answer_line(std::string& line, input_queue& in, const http::client_settings& calls,
                  const report_settings& reports, std::optional<base::os_error>* report_failure) {
  std::optional<base::os_error> unused;
  reply out;
  try {
    out = read_and_answer(line, in, calls, reports, report_failure ? *report_failure : unused);
  } catch (const std::bad_alloc&) {
    // What the request had allocated is gone as it unwound.
    out = out_of_memory_reply();
  }
  // A long line's buffer is not kept while the next line is read; a short
  // one's is, for the next.
  if (line.capacity() > keep_bytes) std::string().swap(line);
  return out;
}

int serve(line_reader& reader, int out_fd, int err_fd, const http::client_settings& calls) {
  input_queue in(reader, reader.fd());
  return serve(in, out_fd, err_fd, calls);
}

int serve(input_queue& in, int out_fd, int err_fd, const http::client_settings& calls) {
  const report_settings reports{
      .out_fd = out_fd, .err_fd = err_fd, .log = read_log_setting().level};
  // Memory goes back by construction: a call's large buffers are mapped on
  // their own and unmapped when it is done (base::big_buffer), the allocator
  // maps large blocks likewise (see main), and the queue and the line
  // reader shrink their buffers as they empty. Nothing here walks the heap.
  std::string line;
  for (;;) {
    switch (in.read_line(line)) {
      case line_reader::outcome::end_of_input:
        return 0;
      case line_reader::outcome::error:
        return fail(err_fd, in.error().description());
      case line_reader::outcome::line:
        break;
    }
    switch (kind_of_line(line)) {
      case line_kind::not_utf8:
        return fail(err_fd,
                    "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
      case line_kind::blank:
        if (line.capacity() > keep_bytes) std::string().swap(line);
        continue;
      case line_kind::message:
        break;
    }

    std::optional<base::os_error> report_failure;
    const server::reply reply = answer_line(line, in, calls, reports, &report_failure);
    // A progress line that could not be written is a failure of the output,
    // as a reply's would be.
    if (report_failure) return fail(err_fd, report_failure->description());
    if (reply.is_none()) continue;
    // The reply line goes out in blocks as it is written, never whole.
    fd_sink sink(out_fd);
    if (!reply.write_line(sink)) {
      return fail(err_fd, sink.error().description());
    }
  }
}

}  // namespace server
