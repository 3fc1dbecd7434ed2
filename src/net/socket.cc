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
#include "net/stream_errors.h"
#include "net/wait_ready.h"

namespace net {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view connect_timed_out_text = "connection timed out";
constexpr std::string_view connect_error_text = "Connect error";

// The failure of a connect attempt, with `cause` as the reason.
base::unexpected<connect_error> attempt_failed(std::string cause) {
  return base::unexpected(connect_error{.where = connect_error::stage::connect,
                                        .message = std::string(connect_error_text),
                                        .cause = std::move(cause)});
}

// One connect attempt: a socket, or why the address did not accept.
base::result<unique_fd, connect_error> attempt(const resolved_address& a, nanoseconds budget,
                                               side_watch* watch) {
  unique_fd fd(::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.is_open()) return attempt_failed(os_error_text(errno));
  int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.address), a.length);
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    return attempt_failed(os_error_text(errno));
  }
  if (rc != 0) {
    auto ready = wait_ready(fd.get(), POLLOUT, deadline::after(budget), watch);
    if (!ready && ready.error().why == wait_failure::reason::timed_out) {
      return attempt_failed(std::string(connect_timed_out_text));
    }
    if (!ready && ready.error().why == wait_failure::reason::abandoned) {
      return attempt_failed(std::string(abandoned_text));
    }
    if (!ready) return attempt_failed(os_error_text(ready.error().os_code));
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) return attempt_failed(os_error_text(error));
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

// The addresses to try for `host`: an IP address stands for itself; a name
// is looked up on a worker thread, waited for until `connect_by`.
connect_error deadline_passed() {
  return connect_error{.where = connect_error::stage::timed_out,
                       .cause = std::string(read_timed_out_text)};
}

base::result<std::vector<resolved_address>, connect_error> addresses_of(std::string_view host,
                                                                        std::uint16_t port,
                                                                        const deadline& connect_by,
                                                                        const resolver& resolve,
                                                                        side_watch* watch) {
  if (auto literal = ip_literal_address(host, port)) return std::vector{*literal};
  std::string_view bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  const std::string port_text = std::to_string(port);
  if (watch != nullptr) watch->on_step(call_step::looking_up, bare);
  auto waited = lookup_name(resolve, std::string(bare), port_text, connect_by, watch);
  if (!waited) {
    if (waited.error() == lookup_wait_failure::abandoned) {
      return base::unexpected(connect_error{.where = connect_error::stage::abandoned,
                                            .cause = std::string(abandoned_text)});
    }
    return base::unexpected(deadline_passed());
  }
  if (!*waited) {
    const lookup_error& e = waited->error();
    const std::string reason =
        e.code == EAI_SYSTEM ? os_error_text(e.os_code) : gai_strerror(e.code);
    return base::unexpected(connect_error{
        .where = connect_error::stage::name_lookup,
        .message = base::fill("resolve dns name '{}'", base::fill("{}:{}", host, port_text)),
        .cause = base::fill("failed to lookup address information: {}", reason)});
  }
  if ((*waited)->empty()) {
    return base::unexpected(connect_error{.where = connect_error::stage::name_lookup,
                                          .message = base::fill("No ip address for {}", host)});
  }
  return std::move(**waited);
}

}  // namespace

nanoseconds attempt_time(nanoseconds time_left, std::size_t address_count) {
  return address_count > 1 ? time_left / 2 : time_left;
}

base::result<unique_fd, connect_error> connect_tcp(std::string_view host, std::uint16_t port,
                                                   const deadline& connect_by,
                                                   const resolver& resolve, side_watch* watch) {
  auto found = addresses_of(host, port, connect_by, resolve, watch);
  if (!found) return base::unexpected(std::move(found.error()));
  if (watch != nullptr)
    watch->on_step(call_step::connecting, base::fill("{}:{}", host, std::to_string(port)));
  const std::size_t count = found->size();
  connect_error last_error{.where = connect_error::stage::connect,
                           .message = std::string(connect_error_text),
                           .cause = std::string()};
  for (const resolved_address& a : *found) {
    if (connect_by.expired()) return base::unexpected(deadline_passed());
    if (watch != nullptr && watch->abandoned()) break;
    auto fd = attempt(a, attempt_time(connect_by.remaining(), count), watch);
    if (fd) return std::move(*fd);
    last_error = std::move(fd.error());
  }
  return base::unexpected(std::move(last_error));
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
