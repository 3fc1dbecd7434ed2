/*
 * Runs an HTTP CONNECT proxy on a loopback port that opens tunnels to loopback targets only. One
 * thread accepts connections and gives each a handler thread, which reads the request head,
 * records it, checks the credentials if any are required, connects to the target and relays bytes
 * both ways. The mutex guards what these threads share with the test: the recorded heads, the
 * tunnel count and the list of handlers. Shutdown goes through an eventfd that is written once and
 * never read, so it stays readable and wakes every poll that watches it.
 */
#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace test_support {
namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE that would end the test program.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// A blocking TCP connection to a loopback `host` ("127.0.0.1", "localhost"
// or "[::1]") and `port`, or -1.
int connect_to_loopback(const std::string& host, std::uint16_t port) {
  // The brackets are still there because the host is cut from the CONNECT target as it was
  // written.
  if (host == "[::1]") {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (host != "127.0.0.1" && host != "localhost") return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Relays bytes between `a` and `b` until both directions have ended, or the
// proxy stops.
void relay(int a, int b, int stop_fd) {
  // Each flag says that this side may still send. They fall separately, so a client that has
  // finished sending still receives the rest of the reply.
  bool a_open = true;
  bool b_open = true;
  char buf[16 * 1024];
  while (a_open || b_open) {
    pollfd p[3] = {{a, short(a_open ? POLLIN : 0), 0},
                   {b, short(b_open ? POLLIN : 0), 0},
                   {stop_fd, POLLIN, 0}};
    if (::poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[2].revents != 0) return;
    for (int side = 0; side < 2; ++side) {
      bool& open = side == 0 ? a_open : b_open;
      if (!open || p[side].revents == 0) continue;
      const int from = side == 0 ? a : b;
      const int to = side == 0 ? b : a;
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      // A failed send ends the direction just as an end of input does.
      if (n > 0 && send_all(to, std::string_view(buf, std::size_t(n)))) continue;
      if (n < 0 && errno == EINTR) continue;
      // This direction is over: the other side hears the end of it.
      ::shutdown(to, SHUT_WR);
      open = false;
    }
  }
}

}  // namespace

connect_proxy::connect_proxy(std::string required_authorization)
    : required_authorization_(std::move(required_authorization)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // sin_port is left 0, so the kernel picks a free port; getsockname then reads back which one.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("connect_proxy: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(a.sin_port);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, since serve() uses both descriptors from its first poll.
  thread_ = std::thread([this] { serve(); });
}

connect_proxy::~connect_proxy() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  // The accept thread goes first: once it has ended, no handler can be added to the list taken
  // below.
  thread_.join();
  std::vector<std::thread> handlers;
  {
    // The list is moved out so that the joins run without the lock. A handler may still need it to
    // record its request, and joining while holding it would deadlock.
    std::lock_guard lock(mu_);
    handlers.swap(handlers_);
  }
  for (std::thread& t : handlers) t.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string connect_proxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> connect_proxy::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t connect_proxy::tunnels() const {
  std::lock_guard lock(mu_);
  return tunnels_;
}

void connect_proxy::serve() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents != 0) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mu_);
    handlers_.emplace_back([this, client] { handle(client); });
  }
}

void connect_proxy::handle(int client) {
  std::string head;
  char buf[4096];
  // A head that reaches 64 KiB without its blank line ends the loop, and the connection is closed
  // without a reply.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    pollfd p[2] = {{client, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (p[1].revents != 0) break;
    // Also reached after EINTR, when both revents are still 0, so the loop polls again.
    if (p[0].revents == 0) continue;
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, std::size_t(n));
  }
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    ::close(client);
    return;
  }
  // Keeps the blank line and drops anything after it: a client must wait for the 200 before it
  // sends tunnel bytes.
  head.resize(end + 4);
  {
    std::lock_guard lock(mu_);
    // Recorded before any check, so requests() also lists those answered with 407 or 403.
    requests_.push_back(head);
  }
  // The line breaks on both sides make the whole header line match, not part of a longer value.
  // The comparison is case-sensitive, header name included.
  if (!required_authorization_.empty() &&
      head.find("\r\nProxy-Authorization: " + required_authorization_ + "\r\n") ==
          std::string::npos) {
    send_all(client,
             "HTTP/1.1 407 Proxy Authentication Required\r\n"
             "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
    ::close(client);
    return;
  }
  // "CONNECT host:port HTTP/1.1"
  const std::size_t target_at = head.find(' ') + 1;
  // For "CONNECT localhost:8443 HTTP/1.1" the target starts at 8 and ends before the space at 22,
  // giving "localhost:8443", then host "localhost" and port 8443.
  const std::string target = head.substr(target_at, head.find(' ', target_at) - target_at);
  // The last colon, since "[::1]:8443" has others inside the address.
  const std::size_t colon = target.rfind(':');
  const std::string host = target.substr(0, colon);
  const auto port = std::uint16_t(std::strtoul(target.c_str() + colon + 1, nullptr, 10));
  const int upstream = head.starts_with("CONNECT ") && colon != std::string::npos
                           ? connect_to_loopback(host, port)
                           : -1;
  // One answer for every refusal: another method, a target without a port, a host that is not
  // loopback, or a failed connect.
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    ::close(client);
    return;
  }
  {
    // Counted before the 200 goes out, so a client that has seen the reply finds its tunnel in
    // tunnels().
    std::lock_guard lock(mu_);
    ++tunnels_;
  }
  if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    relay(client, upstream, stop_fd_);
  }
  ::close(upstream);
  ::close(client);
}

}  // namespace test_support
