#pragma once

#include <string>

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
// shorter one is left as it was.
reply answer_line(std::string& line, input_queue& in);

// Serves lines from `in` until the input ends or a stream fails, writing each
// reply as one line of compact text to `out_fd`. While a tool call waits on the
// service, input is read ahead into a queue (see input_queue), so that the
// host can cancel the call with notifications/cancelled; a cancelled call or
// queued request gets no reply. Returns the exit status: 0 at
// end of input, 1 after a stream failure, whose failure line ("Error: ...")
// has then been written to `err_fd`.
int serve(line_reader& in, int out_fd, int err_fd);

// serve over a queue the caller made, with its limits.
int serve(input_queue& in, int out_fd, int err_fd);

}  // namespace server
