#include "net/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/fill.h"
#include "net/stream_errors.h"
#include "net/wait_ready.h"

namespace net {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view connect_timed_out_text = "connection timed out";

struct addrinfo_free {
  void operator()(addrinfo* p) const noexcept { freeaddrinfo(p); }
};
using addrinfo_ptr = std::unique_ptr<addrinfo, addrinfo_free>;

// The result of one connect attempt: a socket, or the text of its error.
base::result<unique_fd, std::string> attempt(const resolved_address& a, nanoseconds budget,
                                             side_watch* watch) {
  unique_fd fd(::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.is_open()) return base::unexpected(os_error_text(errno));
  int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.address), a.length);
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    return base::unexpected(os_error_text(errno));
  }
  if (rc != 0) {
    auto ready = wait_ready(fd.get(), POLLOUT, deadline::after(budget), watch);
    if (!ready && ready.error().why == wait_failure::reason::timed_out) {
      return base::unexpected(std::string(connect_timed_out_text));
    }
    if (!ready && ready.error().why == wait_failure::reason::abandoned) {
      return base::unexpected(std::string(abandoned_text));
    }
    if (!ready) return base::unexpected(os_error_text(ready.error().os_code));
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) return base::unexpected(os_error_text(error));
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

nanoseconds attempt_time(nanoseconds time_left, std::size_t address_count) {
  return address_count > 1 ? time_left / 2 : time_left;
}

lookup_result system_resolve(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  const int saved_errno = errno;
  addrinfo_ptr list(found);
  if (rc != 0) return base::unexpected(lookup_error{.code = rc, .os_code = saved_errno});
  std::vector<resolved_address> out;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    resolved_address a;
    a.family = ai->ai_family;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  return out;
}

base::result<unique_fd, failure> connect_tcp(std::string_view host, std::uint16_t port,
                                             const deadline& connect_by, const resolver& resolve,
                                             side_watch* watch) {
  const std::string port_text = std::to_string(port);
  std::string_view bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }

  auto found = resolve ? resolve(std::string(bare), port_text)
                       : system_resolve(std::string(bare), port_text);
  if (!found) {
    const lookup_error& e = found.error();
    const std::string reason =
        e.code == EAI_SYSTEM ? os_error_text(e.os_code) : gai_strerror(e.code);
    return base::unexpected(failure{
        .kind = failure_kind::name_lookup,
        .message = base::fill("resolve dns name '{}'", {base::fill("{}:{}", {host, port_text})}),
        .cause = base::fill("failed to lookup address information: {}", {reason})});
  }
  const std::size_t count = found->size();
  if (count == 0) {
    return base::unexpected(failure{.kind = failure_kind::name_lookup,
                                    .message = base::fill("No ip address for {}", {host})});
  }

  std::string last_error;
  for (const resolved_address& a : *found) {
    if (connect_by.expired()) return base::unexpected(deadline_passed_failure());
    if (watch != nullptr && watch->abandoned()) break;
    auto fd = attempt(a, attempt_time(connect_by.remaining(), count), watch);
    if (fd) return std::move(*fd);
    last_error = std::move(fd.error());
  }
  return base::unexpected(failure{
      .kind = failure_kind::connection_setup, .message = "Connect error", .cause = last_error});
}

base::result<std::size_t, stream_error> tcp_stream::read_some(char* buf, std::size_t len) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buf, len, 0);
    if (n >= 0) return std::size_t(n);
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) {
      return base::unexpected(os_stream_error(code));
    }
    if (auto ready = wait_ready(fd_.get(), POLLIN, deadline_, watch_); !ready) {
      return base::unexpected(wait_stream_error(ready.error()));
    }
  }
}

base::result<void, stream_error> tcp_stream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(std::size_t(n));
      continue;
    }
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) {
      return base::unexpected(os_stream_error(code));
    }
    if (auto ready = wait_ready(fd_.get(), POLLOUT, deadline_, watch_); !ready) {
      return base::unexpected(wait_stream_error(ready.error()));
    }
  }
  return {};
}

}  // namespace net
