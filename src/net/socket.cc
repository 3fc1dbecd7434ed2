#include "net/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/fill.h"

namespace net {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view timed_out_text = "timed out reading response";
constexpr std::string_view connect_timed_out_text = "connection timed out";

struct addrinfo_free {
  void operator()(addrinfo* p) const noexcept { freeaddrinfo(p); }
};
using addrinfo_ptr = std::unique_ptr<addrinfo, addrinfo_free>;

failure deadline_passed() {
  return failure{.kind = failure_kind::io, .cause = std::string(timed_out_text)};
}

// The result of one connect attempt: a socket, or the text of its error.
base::result<unique_fd, std::string> attempt(const addrinfo& ai, nanoseconds budget) {
  unique_fd fd(
      ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
  if (!fd.is_open()) return base::unexpected(os_error_text(errno));
  int rc = ::connect(fd.get(), ai.ai_addr, ai.ai_addrlen);
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    return base::unexpected(os_error_text(errno));
  }
  if (rc != 0) {
    const auto until = deadline::clock::now() + budget;
    for (;;) {
      const auto left = until - deadline::clock::now();
      if (left <= nanoseconds::zero()) return base::unexpected(std::string(connect_timed_out_text));
      // Rounded up: a poll of 0 ms would spin until the budget is gone.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd p{.fd = fd.get(), .events = POLLOUT, .revents = 0};
      const int n = ::poll(&p, 1, int(ms));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::unexpected(os_error_text(errno));
      if (n == 0) continue;  // the loop head decides whether time is left
      break;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) return base::unexpected(os_error_text(error));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

nanoseconds attempt_time(nanoseconds time_left, std::size_t address_count) {
  return address_count > 1 ? time_left / 2 : time_left;
}

base::result<unique_fd, failure> connect_tcp(std::string_view host, std::uint16_t port,
                                             nanoseconds connect_limit) {
  const deadline connect_deadline = deadline::after(connect_limit);
  const std::string port_text = std::to_string(port);
  std::string_view bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(std::string(bare).c_str(), port_text.c_str(), &hints, &found);
  addrinfo_ptr list(found);
  if (rc != 0) {
    const std::string reason = rc == EAI_SYSTEM ? os_error_text(errno) : gai_strerror(rc);
    return base::unexpected(failure{
        .kind = failure_kind::name_lookup,
        .message = base::fill("resolve dns name '{}'", {base::fill("{}:{}", {host, port_text})}),
        .cause = base::fill("failed to lookup address information: {}", {reason})});
  }
  std::size_t count = 0;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) ++count;
  if (count == 0) {
    return base::unexpected(failure{.kind = failure_kind::name_lookup,
                                    .message = base::fill("No ip address for {}", {host})});
  }

  std::string last_error;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    if (connect_deadline.expired()) return base::unexpected(deadline_passed());
    auto fd = attempt(*ai, attempt_time(connect_deadline.remaining(), count));
    if (fd) return std::move(*fd);
    last_error = std::move(fd.error());
  }
  return base::unexpected(failure{
      .kind = failure_kind::connection_setup, .message = "Connect error", .cause = last_error});
}

void set_socket_timeouts(int fd, nanoseconds limit) {
  const auto us = std::chrono::ceil<std::chrono::microseconds>(limit).count();
  timeval tv{.tv_sec = time_t(us / 1000000), .tv_usec = suseconds_t(us % 1000000)};
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

base::result<std::size_t, stream_error> tcp_stream::read_some(char* buf, std::size_t len) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buf, len, 0);
    if (n >= 0) return std::size_t(n);
    if (errno == EINTR) continue;
    const int code = errno;
    const bool timed_out = code == EAGAIN || code == EWOULDBLOCK;
    return base::unexpected(
        stream_error{.why = timed_out ? stream_error::reason::timed_out : stream_error::reason::os,
                     .os_code = code,
                     .text = os_error_text(code)});
  }
}

base::result<void, stream_error> tcp_stream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      const bool timed_out = code == EAGAIN || code == EWOULDBLOCK;
      return base::unexpected(stream_error{
          .why = timed_out ? stream_error::reason::timed_out : stream_error::reason::os,
          .os_code = code,
          .text = os_error_text(code)});
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return {};
}

void tcp_stream::set_timeouts(nanoseconds limit) { set_socket_timeouts(fd_.get(), limit); }

}  // namespace net
