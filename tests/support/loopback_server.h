#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// One thing the server does on a connection, in script order.
struct server_action {
  enum class kind {
    read_request,  // read one request: head to the empty line, then Content-Length bytes
    send,          // write `bytes`
    trickle,       // write `bytes` one at a time, `delay` apart
    pause,         // wait `delay` (cut short when the server stops)
    hold,          // read and drop until the client closes the connection
    close,         // close the connection (also what happens after the last action)
    reset,         // close with an RST instead of a FIN
    read_slowly,   // read at most `chunk` bytes every `delay`, for `duration` at most
    wait_gate,     // wait until the test opens the gate (cut short when the server stops)
  };
  kind what;
  std::string bytes;
  std::chrono::milliseconds delay{0};
  std::size_t chunk = 0;
  std::chrono::milliseconds duration{0};
  int gate_fd = -1;
};

// A point in a script that the test itself decides to pass: the server waits
// at wait_for(gate) until open() is called, however long the test takes to do
// what it must first. Declare it before the server, which waits on it.
class gate {
 public:
  gate();
  ~gate();
  gate(const gate&) = delete;
  gate& operator=(const gate&) = delete;

  void open();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;  // eventfd; readable once open
};

server_action read_request();
server_action send(std::string bytes);
server_action trickle(std::string bytes, std::chrono::milliseconds delay);
server_action pause(std::chrono::milliseconds delay);
server_action hold();
server_action close_connection();
server_action reset_connection();
// A peer that takes the request in slowly: `chunk` bytes every `every`, then,
// after `for_at_most` (or when the server stops), closes the connection.
server_action read_slowly(std::size_t chunk, std::chrono::milliseconds every,
                          std::chrono::milliseconds for_at_most);
server_action wait_for(const gate& g);

// A scripted HTTP peer on a loopback address and an ephemeral port, served by
// one background thread. Connections are accepted one after another; the n-th
// runs the n-th script given to on_connection (a connection without a script
// is closed at once). Requests are recorded byte for byte.
class loopback_server {
 public:
  // "127.0.0.1" or "::1".
  explicit loopback_server(std::string address = "127.0.0.1");
  ~loopback_server();
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  // Adds the script of the next connection. Call before the client connects.
  void on_connection(std::vector<server_action> script);
  // A script of one exchange: read the request, send `bytes`, close.
  void answer(std::string bytes) { on_connection({read_request(), send(std::move(bytes))}); }

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" or "http://[::1]:PORT", no trailing slash.
  std::string base_url() const;

  // Every request read so far, in order, exact bytes.
  std::vector<std::string> requests() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // When each connection whose script is over ended: its last action done,
  // or the client gone (a write failed, a read found the end), in order.
  std::vector<std::chrono::steady_clock::time_point> connection_ends() const;

 private:
  void serve();
  void run(int fd, const std::vector<server_action>& script);

  std::string address_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd; readable once the server is to stop
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::vector<server_action>> scripts_;
  std::vector<std::string> requests_;
  std::size_t connections_ = 0;
  std::vector<std::chrono::steady_clock::time_point> ends_;
  std::thread thread_;
};

// A TCP listener on 127.0.0.1 whose accept queue is full, so that the kernel
// drops further SYNs: a connect to it neither succeeds nor is refused, and
// only the client's own time limit ends it.
class unanswering_listener {
 public:
  unanswering_listener();
  ~unanswering_listener();
  unanswering_listener(const unanswering_listener&) = delete;
  unanswering_listener& operator=(const unanswering_listener&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
