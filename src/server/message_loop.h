#pragma once

#include <string>

#include "json/json_value.h"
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

}  // namespace server
