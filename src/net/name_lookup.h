#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/deadline.h"
#include "net/error.h"
#include "net/wait_ready.h"

namespace net {

// One address a name stands for, ready for connect().
struct resolved_address {
  int family = AF_UNSPEC;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The addresses of a name, or why there are none: what the resolver said
// (lookup with getaddrinfo's EAI_* code, or lookup_os with errno for
// EAI_SYSTEM), or why the wait for it ended.
using lookup_result = base::result<std::vector<resolved_address>, error>;

// Turns a host (without the brackets of an IPv6 address) and a port text into
// the addresses of stream sockets, in the order they are to be tried.
//
// A resolver runs on a worker thread of its own, never on the caller's (see
// lookup_name). It must be safe to call from any thread and must own, or
// share ownership of, everything it uses: a lookup the caller stopped waiting
// for runs on until the resolver returns, which may be long after the
// connection setup, the client and the call that started it are gone.
using resolver = std::function<lookup_result(const std::string& host, const std::string& port)>;

// The system resolver (getaddrinfo, any address family). The program uses no
// other; tests hand resolve_host one of their own so that no name is looked up.
lookup_result system_resolve(const std::string& host, const std::string& port);

// The address of a host that is an IP address: dotted IPv4, or IPv6 in
// square brackets as a URL serialises it (or bare). Nothing for a name.
std::optional<resolved_address> ip_literal_address(std::string_view host, std::uint16_t port);

// How many lookups may be under way in the process at once, those whose
// caller stopped waiting included: each holds a thread and a descriptor until
// its resolver returns, however long that takes, so a host that gives up call
// after call on a name that never resolves cannot pile them up.
inline constexpr int max_pending_lookups = 4;

// Runs `resolve(host, port)` (the system resolver when empty) on a new worker
// thread and waits for its answer in wait_ready, beside `watch`, until `until`.
// The answer comes back through an eventfd that the wait polls, so the deadline
// and the host's cancellation end the wait at once however long the resolver
// blocks. A lookup given up so is left to finish on its own: the worker and the
// waiter share its state, and whichever of them is done last frees it and
// closes the descriptor; its answer is dropped.
// A lookup first takes one of the max_pending_lookups slots, which its worker
// gives back when the resolver returns. While all are held it waits for one in
// wait_ready, by the same deadline and beside the same watch, and fails as the
// lookup would; no thread is started meanwhile. The slots are an eventfd that
// the process opens at its first lookup and keeps.
// Fails with the resolver's own error; as deadline_passed() when `until`
// passes first, as abandoned when the watch gives the call up; as lookup_os
// with the system's errno when a thread or descriptor cannot be had or a
// wait fails in poll itself. A deadline already passed, or a call already
// given up, fails before any slot is taken.
lookup_result lookup_name(const resolver& resolve, std::string host, std::string port,
                          const deadline& until, side_watch* watch);

}  // namespace net
