#pragma once

#include <optional>
#include <string>

#include "base/os_error.h"
#include "http/http_client.h"
#include "server/call_watch.h"
#include "server/envelopes.h"
#include "server/input_queue.h"
#include "server/line_reader.h"

namespace server {

// The reply to one input line (valid UTF-8, not blank): the -32700 error
// reply for text that is not one JSON value, none for a request that a line
// queued in `in` after it cancels, else whatever handle_request makes. A
// tools/call waits with `in` as its side watch and gets no reply when the
// host cancels it meanwhile. The request is read where it stands in `line`;
// a line over 1 MiB has its buffer given back once it is answered, and a
// shorter one is left as it was. While a tools/call runs, its progress
// notifications go to reports.out_fd and its log lines to reports.err_fd (see
// call_watch); a progress line that could not be written leaves its failure
// in `report_failure`. A request that runs out of memory outside a tool call
// is answered -32603 "internal error: out of memory". Tool calls are made
// with `calls`.
reply answer_line(std::string& line, input_queue& in, const http::client_settings& calls,
                  const report_settings& reports = {},
                  std::optional<base::os_error>* report_failure = nullptr);

// Serves lines from `in` until the input ends or a stream fails, writing each
// reply as one line of compact text to `out_fd`. While a tool call waits on the
// service, input is read ahead into a queue (see input_queue), so that the
// host can cancel the call with notifications/cancelled; a cancelled call or
// queued request gets no reply. A tools/call reports its progress and its log
// lines as call_watch says, VANTELMOR_LOG read once here. Every tool call is
// made with `calls`: the program's limits, user agent and connections, as
// main builds them. Returns the exit status: 0 at end of input, 1 after a
// stream failure, whose failure line ("Error: ...") has then been written to
// `err_fd`.
int serve(line_reader& in, int out_fd, int err_fd, const http::client_settings& calls);

// serve over a queue the caller made, with its limits.
int serve(input_queue& in, int out_fd, int err_fd, const http::client_settings& calls);

}  // namespace server
