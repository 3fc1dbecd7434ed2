#include "server/message_loop.h"

#include <malloc.h>

#include <string_view>

#include "base/fill.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/write_fd.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "server/dispatch.h"
#include "server/envelopes.h"
#include "server/input_queue.h"

namespace server {
namespace {

constexpr std::size_t keep_bytes = 1 << 20;

// Free memory the allocator may keep between calls. Giving memory back costs
// the next large call its page faults afresh, and a trim walks the heap, so
// it is done only when there is much to give back.
constexpr std::size_t keep_free_bytes = 8 << 20;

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

reply answer_request(const json::raw_value& request, input_queue& in) {
  const auto id = request.find("id");
  // Only a line queued behind this one can cancel it; the id's compact text
  // is made only then, or for a tool call, which the host may cancel.
  if (id && in.queued_bytes() > 0 && in.cancelled_later(json::to_compact_text(*id))) {
    // Cancelled by a line the host sent after it: dropped, no reply.
    return reply();
  }
  if (!is_tool_call(request)) return handle_request(request);
  // Standard input is watched while the call waits; a cancellation of this
  // call gives it up, and it gets no reply.
  in.begin_call(id ? json::to_compact_text(*id) : std::string("null"));
  reply out;
  if (!in.abandoned()) out = handle_request(request, &in);
  if (in.end_call()) return reply();
  return out;
}

}  // namespace

reply answer_line(std::string& line, input_queue& in) {
  // The request is read where it stands in the line, which it needs until it
  // is answered: the reply keeps what it echoes. Reading it into a document
  // or a value would cost many times the line for some shapes of text.
  auto request = json::check_json(line);
  reply out = request ? answer_request(*request, in) : parse_error_reply(request.error());
  // A long line's buffer is not kept while the next line is read; a short
  // one's is, for the next.
  if (line.capacity() > keep_bytes) std::string().swap(line);
  return out;
}

int serve(line_reader& reader, int out_fd, int err_fd) {
  input_queue in(reader, reader.fd());
  return serve(in, out_fd, err_fd);
}

int serve(input_queue& in, int out_fd, int err_fd) {
  std::string line;
  bool is_trim_due = false;
  for (;;) {
    // The memory a tool call or a large line used goes back to the system
    // once its values are gone: the allocator would otherwise keep the free
    // blocks of the request, the answer and its texts for the life of the
    // process.
    if (is_trim_due && mallinfo2().fordblks > keep_free_bytes) malloc_trim(0);
    switch (in.read_line(line)) {
      case line_reader::outcome::end_of_input:
        return 0;
      case line_reader::outcome::error:
        return fail(err_fd, in.error().description());
      case line_reader::outcome::line:
        break;
    }
    // Buffers the input grew for a long line, given back as it was read, and
    // the line itself once it has been handled.
    is_trim_due = in.gave_back_memory() || line.size() > keep_bytes;
    if (!base::is_valid_utf8(line)) {
      return fail(err_fd,
                  "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
    }
    if (base::is_unicode_blank(line)) {
      if (line.capacity() > keep_bytes) std::string().swap(line);
      continue;
    }

    // Whatever the line held, a tool call's request, answer and texts among
    // it, is gone once its reply is written: the check at the loop head
    // looks whether there is enough free memory to give back.
    is_trim_due = true;
    const server::reply reply = answer_line(line, in);
    if (reply.is_none()) continue;
    // The reply line goes out in blocks as it is written, never whole.
    fd_sink sink(out_fd);
    if (!reply.write_line(sink)) {
      return fail(err_fd, sink.error().description());
    }
  }
}

}  // namespace server
