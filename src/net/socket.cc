#include "net/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/fill.h"
#include "net/wait_ready.h"

namespace net {
namespace {

using std::chrono::nanoseconds;

base::unexpected<error> attempt_failed(error::what why, int code = 0) {
  return base::unexpected(error{.failed = why, .code = code});
}

// One connect attempt: a socket, or why the address did not accept
// (connect with errno, connect_timed_out, connect_abandoned).
base::result<unique_fd, error> attempt(const resolved_address& a, nanoseconds budget,
                                       side_watch* watch) {
  unique_fd fd(::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.is_open()) return attempt_failed(error::what::connect, errno);
  int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.address), a.length);
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    return attempt_failed(error::what::connect, errno);
  }
  if (rc != 0) {
    auto ready = wait_ready(fd.get(), POLLOUT, deadline::after(budget), watch);
    if (!ready) {
      switch (ready.error().failed) {
        case error::what::timed_out:
          return attempt_failed(error::what::connect_timed_out);
        case error::what::abandoned:
          return attempt_failed(error::what::connect_abandoned);
        default:
          return attempt_failed(error::what::connect, ready.error().code);
      }
    }
    int refused = 0;
    socklen_t len = sizeof refused;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &refused, &len) != 0) refused = errno;
    if (refused != 0) return attempt_failed(error::what::connect, refused);
  }
  // The socket stays non-blocking: reads and writes wait in wait_ready.
  // TCP_NODELAY only saves the body of a request from waiting on the ACK of
  // its head; the option cannot fail on a connected TCP socket, and were it
  // to, the exchange would be the same bytes, just later, so the result is
  // not needed.
  const int one = 1;
  (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

std::string_view bare_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool needs_lookup(std::string_view host) { return !ip_literal_address(host, 0).has_value(); }

base::result<std::vector<resolved_address>, error> resolve_host(std::string_view host,
                                                                std::uint16_t port,
                                                                const deadline& connect_by,
                                                                const resolver& resolve,
                                                                side_watch* watch) {
  if (auto literal = ip_literal_address(host, port)) return std::vector{*literal};
  const std::string_view bare = bare_host(host);
  const std::string port_text = std::to_string(port);
  auto found = lookup_name(resolve, std::string(bare), port_text, connect_by, watch);
  if (!found) {
    error e = std::move(found.error());
    if (e.failed == error::what::lookup || e.failed == error::what::lookup_os) {
      e.detail = base::fill("{}:{}", host, port);
    } else if (e.failed != error::what::abandoned) {
      // However the wait ran out (a slot, the resolver), the setup ran out of time.
      e = deadline_passed();
    }
    return base::unexpected(std::move(e));
  }
  if (found->empty()) {
    return base::unexpected(error{.failed = error::what::no_address, .detail = std::string(host)});
  }
  return std::move(*found);
}

nanoseconds attempt_time(nanoseconds time_left, std::size_t address_count) {
  return address_count > 1 ? time_left / 2 : time_left;
}

base::result<unique_fd, error> connect_to(std::span<const resolved_address> addresses,
                                          const deadline& connect_by, side_watch* watch) {
  const std::size_t count = addresses.size();
  // A call given up before any attempt fails as one given up during it.
  error last_error{.failed = error::what::connect_abandoned};
  for (const resolved_address& a : addresses) {
    if (connect_by.expired()) return base::unexpected(deadline_passed());
    if (watch != nullptr && watch->abandoned()) break;
    auto fd = attempt(a, attempt_time(connect_by.remaining(), count), watch);
    if (fd) return std::move(*fd);
    last_error = std::move(fd.error());
  }
  return base::unexpected(std::move(last_error));
}

base::result<std::size_t, error> tcp_stream::read_some(char* buf, std::size_t len) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buf, len, 0);
    if (n >= 0) return std::size_t(n);
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) {
      return base::unexpected(from_errno(code));
    }
    if (auto ready = wait_ready(fd_.get(), POLLIN, deadline_, watch_); !ready) {
      return base::unexpected(std::move(ready.error()));
    }
  }
}

base::result<void, error> tcp_stream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(std::size_t(n));
      continue;
    }
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) {
      return base::unexpected(from_errno(code));
    }
    if (auto ready = wait_ready(fd_.get(), POLLOUT, deadline_, watch_); !ready) return ready;
  }
  return {};
}

}  // namespace net
