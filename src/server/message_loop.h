#pragma once

#include <functional>
#include <string>

#include "json/json_document.h"
#include "json/json_value.h"
#include "net/wait_ready.h"
#include "server/envelopes.h"
#include "server/input_queue.h"
#include "server/line_reader.h"

namespace server {

// The reply line for one input line (blank lines excluded): the -32700 error
// reply for text that is not one JSON value, else whatever handle_request
// makes. Null means no reply.
json::value reply_to_line(const std::string& line);

// Serves lines from `in` until the input ends or a stream fails, writing each
// reply as one line of compact text to `out_fd`. While a tool call waits on the
// service, input is read ahead into a queue (see input_queue), so that the
// host can cancel the call with notifications/cancelled; a cancelled call or
// queued request gets no reply. Returns the exit status: 0 at
// end of input, 1 after a stream failure, whose failure line ("Error: ...")
// has then been written to `err_fd`.
int serve(line_reader& in, int out_fd, int err_fd);

// How serve answers one parsed request, with the input queue as the side
// watch of a tools/call (null for other methods). Empty means
// handle_request; fuzz targets script the service a call reaches through it.
using request_handler = std::function<reply(const json::node& request, net::side_watch* watch)>;

// serve over a queue the caller made, with its limits, answering through
// `handle`.
int serve(input_queue& in, int out_fd, int err_fd, const request_handler& handle = {});

}  // namespace server
