/*
 * Plays scripted TCP peers for client tests. The free functions build server_action values, and
 * one background thread per loopback_server accepts a connection, interprets its list of actions
 * against the socket and closes it before accepting the next. That thread and the test's threads
 * share the scripts, the recorded requests, the connection count and the end times, all under mu_.
 * Waits for input also poll an eventfd, through which the destructor wakes the thread before
 * joining it. The separate unanswering_listener has no thread and works by what it leaves undone.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {
namespace {

// Waits until `fd` is readable or the server is told to stop; false on stop.
bool wait_readable(int fd, int stop_fd) {
  // The result fields of `fd` are not examined, so a hangup or error also counts as readable and
  // the caller's recv or accept4 reports it.
  pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Checked before `fd` is considered, so a stop wins when both are ready and a busy client
    // cannot delay the shutdown.
    if (p[1].revents != 0) return false;
    return true;
  }
}

// Loops because send may take part of the data: if 6 of 10 bytes go out, the next round sends the
// last 4. MSG_NOSIGNAL turns a write to a departed client into an error and a false result instead
// of a SIGPIPE that would end the test process.
bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= std::size_t(n);
  }
  return true;
}

// Looks just behind line breaks, which skips the request line and keeps "X-Content-Length: 5" from
// matching. The 15 is the length of "content-length:"; strtoul then skips the space and stops at
// the carriage return, so "Content-Length: 12" gives 12. Without the header the result is 0 and
// the request ends with its head.
std::size_t content_length(const std::string& head) {
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (::strncasecmp(head.c_str() + pos, "content-length:", 15) == 0) {
      return std::strtoul(head.c_str() + pos + 15, nullptr, 10);
    }
  }
  return 0;
}

}  // namespace

server_action read_request() { return {server_action::kind::read_request, {}, {}}; }
server_action send(std::string bytes) { return {server_action::kind::send, std::move(bytes), {}}; }
server_action trickle(std::string bytes, std::chrono::milliseconds delay) {
  return {server_action::kind::trickle, std::move(bytes), delay};
}
server_action pause(std::chrono::milliseconds delay) {
  return {server_action::kind::pause, {}, delay};
}
server_action hold() { return {server_action::kind::hold, {}, {}}; }
server_action close_connection() { return {server_action::kind::close, {}, {}}; }
server_action reset_connection() { return {server_action::kind::reset, {}, {}}; }
server_action read_slowly(std::size_t chunk, std::chrono::milliseconds every,
                          std::chrono::milliseconds for_at_most) {
  return {server_action::kind::read_slowly, {}, every, chunk, for_at_most};
}
server_action wait_for(const gate& g) {
  // Copies the descriptor number while the gate keeps ownership, so the action is usable just as
  // long as the gate lives.
  server_action a{server_action::kind::wait_gate, {}, {}};
  a.gate_fd = g.fd();
  return a;
}

gate::gate() : fd_(::eventfd(0, EFD_CLOEXEC)) {}
gate::~gate() { ::close(fd_); }
void gate::open() {
  // An eventfd takes 8-byte writes and stays readable while its counter is above zero. Opening
  // twice is therefore harmless, and one gate can release several waits.
  const std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

loopback_server::loopback_server(std::string address) : address_(std::move(address)) {
  const bool v6 = address_.find(':') != std::string::npos;
  listen_fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  // Zeroed storage leaves the port at 0, which makes bind pick a free one; getsockname reads it
  // back below.
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, address_.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    ::inet_pton(AF_INET, address_.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("bind/listen");
  }
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because serve() uses both descriptors. A client connecting before the thread
  // runs waits in the listen backlog.
  thread_ = std::thread([this] { serve(); });
}

loopback_server::~loopback_server() {
  // Signal, join, then close: closing first could leave the thread polling a descriptor number
  // that has been reused.
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

void loopback_server::on_connection(std::vector<server_action> script) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(script));
}

std::string loopback_server::base_url() const {
  const bool v6 = address_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

std::vector<std::string> loopback_server::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t loopback_server::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

std::vector<std::chrono::steady_clock::time_point> loopback_server::connection_ends() const {
  std::lock_guard lock(mu_);
  return ends_;
}

void loopback_server::serve() {
  for (;;) {
    if (!wait_readable(listen_fd_, stop_fd_)) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, for instance of a client that has already gone, returns to polling and uses
    // up no script.
    if (fd < 0) continue;
    std::vector<server_action> script;
    {
      std::lock_guard lock(mu_);
      // Copied under the lock because on_connection may reallocate scripts_; run() then works on
      // the copy, with the lock free for the test's queries. Scripts stay in the list and are
      // picked by index: with one queued, the second connection gets an empty script.
      if (connections_ < scripts_.size()) script = scripts_[connections_];
      ++connections_;
    }
    run(fd, script);
  }
}

void loopback_server::run(int fd, const std::vector<server_action>& script) {
  std::string pending;  // bytes read past the last request
  bool reset = false;
  for (const server_action& a : script) {
    bool ok = true;
    switch (a.what) {
      case server_action::kind::read_request: {
        std::size_t head_end = std::string::npos;
        std::size_t want = 0;
        for (;;) {
          // The search covers the whole buffer, so an empty line split between two reads is still
          // found. With a 60-byte head and Content-Length: 5, `want` is 65; if 70 bytes have
          // arrived, the last 5 stay in `pending` for the next read_request.
          if (head_end == std::string::npos) {
            head_end = pending.find("\r\n\r\n");
            if (head_end != std::string::npos) {
              head_end += 4;
              want = head_end + content_length(pending.substr(0, head_end));
            }
          }
          if (head_end != std::string::npos && pending.size() >= want) break;
          if (!wait_readable(fd, stop_fd_)) {
            ok = false;
            break;
          }
          char buf[4096];
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) {
            // An end or error in mid-request stops the script, and the partial request is not
            // recorded.
            ok = false;
            break;
          }
          pending.append(buf, std::size_t(n));
        }
        if (ok) {
          std::lock_guard lock(mu_);
          requests_.push_back(pending.substr(0, want));
          pending.erase(0, want);
        }
        break;
      }
      case server_action::kind::send:
        ok = write_all(fd, a.bytes.data(), a.bytes.size());
        break;
      case server_action::kind::trickle:
        for (char c : a.bytes) {
          // This break leaves the character loop; the false `ok` then ends the script after the
          // switch.
          if (!(ok = write_all(fd, &c, 1))) break;
          std::this_thread::sleep_for(a.delay);
        }
        break;
      case server_action::kind::pause: {
        // Ends early when the server stops, so a long pause never holds up a test.
        pollfd p{stop_fd_, POLLIN, 0};
        // Zero means the delay ran out. Another result, such as a stop, ends the script.
        ok = ::poll(&p, 1, int(a.delay.count())) == 0;
        break;
      }
      case server_action::kind::hold:
        // Leaves `ok` true, so actions after a hold still run once the client has closed.
        for (;;) {
          if (!wait_readable(fd, stop_fd_)) break;
          char buf[4096];
          if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
        }
        break;
      case server_action::kind::close:
        ok = false;
        break;
      case server_action::kind::read_slowly: {
        const auto until = std::chrono::steady_clock::now() + a.duration;
        std::string buf(a.chunk, '\0');
        while (std::chrono::steady_clock::now() < until) {
          // Polling the stop eventfd doubles as the interval timer. With 1024-byte chunks every 10
          // ms for 100 ms, at most 10 reads take 10240 bytes.
          pollfd p{stop_fd_, POLLIN, 0};
          if (::poll(&p, 1, int(a.delay.count())) != 0) break;
          // MSG_DONTWAIT returns -1 when nothing has arrived, and the loop goes on; zero means
          // that the client closed.
          if (::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT) == 0) break;
        }
        ok = false;
        break;
      }
      case server_action::kind::wait_gate:
        // The gate stays open: polled, never read.
        ok = wait_readable(a.gate_fd, stop_fd_);
        break;
      case server_action::kind::reset:
        reset = true;
        ok = false;
        break;
    }
    if (!ok) break;
  }
  if (reset) {
    // Lingering with a zero timeout makes close() drop unsent data and send an RST, so it has to
    // be set before the close.
    const linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(fd);
  // Recorded after close(), so a test that sees the entry knows the server's descriptor is already
  // closed.
  std::lock_guard lock(mu_);
  ends_.push_back(std::chrono::steady_clock::now());
}

unanswering_listener::unanswering_listener() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      ::listen(listen_fd_, 0) != 0) {
    throw std::runtime_error("bind/listen");
  }
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // A backlog of 0 still admits one connection; fill the queue, never accept.
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, since a connect that finds the queue full would otherwise stall the
    // constructor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), len);
    // Kept open until the destructor, so that the fillers go on occupying the queue.
    fillers_.push_back(fd);
  }
  // Let the first filler's handshake complete so the queue is really full.
  pollfd p{fillers_[0], POLLOUT, 0};
  ::poll(&p, 1, 1000);
}

unanswering_listener::~unanswering_listener() {
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

}  // namespace test_support
