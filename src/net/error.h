#pragma once

#include <cerrno>
#include <string>

namespace net {

// Why something on the network failed: a wait, a name lookup, a connection
// setup, a read or a write. What failed, the system's code where there is one,
// and the detail the texts name. The texts are made from it by the HTTP layer
// (http/failure.cc), the one place failures are put into words.
struct error {
  enum class what {
    timed_out,          // the deadline passed first; code EAGAIN when a socket call ran out of it
    abandoned,          // the side watch gave the call up; nothing more is sent or read
    os,                 // a system call failed; code: errno
    tls,                // the TLS layer failed; detail: its text
    lookup,             // the resolver said no; code: getaddrinfo's EAI_* code
    lookup_os,          // the lookup failed in the system (EAI_SYSTEM, a thread); code: errno
    no_address,         // the name stands for no address
    connect,            // no address accepted; code: the last attempt's errno
    connect_timed_out,  // the last connect attempt ran out of its time
    connect_abandoned,  // the side watch gave the call up during a connect attempt
  };
  what failed = what::os;
  int code = 0;
  // The TLS layer's text; for a lookup, the name looked up as "host:port";
  // for no_address, the host.
  std::string detail{};
};

// A wait, read or write on a socket that ran out of time, as the system
// says it of a socket with a time-out: EAGAIN.
inline error socket_timed_out() { return error{.failed = error::what::timed_out, .code = EAGAIN}; }

// The exchange's deadline passed between its steps, or while a read or a
// lookup waited: no system call to speak of.
inline error deadline_passed() { return error{.failed = error::what::timed_out}; }

inline error call_abandoned() { return error{.failed = error::what::abandoned}; }

// A failed system call's errno. EAGAIN and EWOULDBLOCK, a socket's own word
// for a call that ran out of time, are timed_out; everything else is os.
inline error from_errno(int code) {
  const bool timed_out = code == EAGAIN || code == EWOULDBLOCK;
  return error{.failed = timed_out ? error::what::timed_out : error::what::os, .code = code};
}

}  // namespace net
