#pragma once

// The errors and failures every stream of the client builds the same way,
// with their texts, so that plain TCP, TLS and the HTTP layer say them alike.

#include <string>
#include <string_view>

#include "net/byte_stream.h"
#include "net/wait_ready.h"

namespace net {

// Every read or write that outlasts the exchange's deadline, as the HTTP
// layer reports it.
inline constexpr std::string_view read_timed_out_text = "timed out reading response";

// The cause of a call the host gave up. Never shown: such a call gets no reply.
inline constexpr std::string_view abandoned_text = "call abandoned";

// "{} (os error {})" with the system's text for `code`.
std::string os_error_text(int code);

// A failed system call's errno as a stream error, its text "{} (os error {})".
// EAGAIN and EWOULDBLOCK, a socket's own word for a call that ran out of time,
// are timed_out; everything else is os.
stream_error os_stream_error(int code);

// A wait that ended without the socket becoming ready: the deadline passing
// reads as EAGAIN (timed_out), a side watch giving the call up as abandoned,
// poll's own failure as that errno.
stream_error wait_stream_error(const wait_failure& w);

}  // namespace net
