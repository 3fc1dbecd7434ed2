#pragma once

#include <string>

#include "http/http_client.h"
#include "server/envelopes.h"
#include "server/host_side.h"
#include "server/input_queue.h"
#include "server/line_reader.h"
#include "server/outbox.h"
#include "server/report_settings.h"

namespace server {

// What the loop holds of the host while it serves: standard input through
// the queue, the outbox in front of standard output, standard error for the
// call log, how calls are reported, and the side of it every wait serves.
struct host_streams {
  host_streams(input_queue& queue, int out_fd, int log_fd, const report_settings& reports)
      : in(queue), out(out_fd), err_fd(log_fd), settings(reports), side(in, out, settings) {}

  input_queue& in;
  outbox out;
  int err_fd;
  const report_settings& settings;
  host_side side;
};

// The reply to one input line (valid UTF-8, not blank): the -32700 error
// reply for text that is not one JSON value, none for a request that a line
// queued in the input after it cancels, else whatever handle_request makes.
// A tools/call waits with `host.side` as its side watch and gets no reply
// when the host cancels it meanwhile; its progress lines go to host.out and
// its log lines to host.err_fd. The request is read where it stands in
// `line`; a line over 1 MiB has its buffer given back once it is answered,
// and a shorter one is left as it was. A request that runs out of memory
// outside a tool call is answered -32603 "internal error: out of memory".
// Tool calls are made with `calls`.
reply answer_line(std::string& line, host_streams& host, const http::client_settings& calls);

// Serves lines from `in` until the input ends or a stream fails, writing each
// reply as one line of compact text to `out_fd`. While a tool call waits on the
// service, input is read ahead into a queue (see input_queue), so that the
// host can cancel the call with notifications/cancelled; a cancelled call or
// queued request gets no reply. Tool calls report as call_watch and call_log
// say, with `reports`. A reply waits for the progress lines before it to go
// out, and follows the last of its own request's by reports.reply_gap; the
// loop reads input meanwhile, and a request cancelled then gets no reply.
// Every tool call is made with `calls`: the program's limits, user agent and
// connections, as main builds them. Returns the exit status: 0 at end of
// input, 1 after a stream failure, whose failure line ("Error: ...") has then
// been written to `err_fd`.
int serve(line_reader& in, int out_fd, int err_fd, const http::client_settings& calls,
          const report_settings& reports = {});

// serve over a queue the caller made, with its limits.
int serve(input_queue& in, int out_fd, int err_fd, const http::client_settings& calls,
          const report_settings& reports = {});

}  // namespace server
