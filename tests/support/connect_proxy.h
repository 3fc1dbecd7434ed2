#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// An HTTP proxy on 127.0.0.1 and an ephemeral port that opens CONNECT
// tunnels to loopback ports: it reads the CONNECT request's head, answers
// "HTTP/1.1 200 Connection established" and relays the bytes both ways until
// either side closes. With `required_authorization` set, a CONNECT whose
// Proxy-Authorization line does not carry exactly that value gets a 407 and
// is closed. A target other than 127.0.0.1, [::1] or localhost gets a 403.
// Each connection is served on a thread of its own, so a tunnel the client
// keeps idle does not hold up the next one.
class connect_proxy {
 public:
  explicit connect_proxy(std::string required_authorization = {});
  ~connect_proxy();
  connect_proxy(const connect_proxy&) = delete;
  connect_proxy& operator=(const connect_proxy&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", no trailing slash.
  std::string url() const;
  // Every CONNECT head read so far, exact bytes, in order.
  std::vector<std::string> requests() const;
  // The tunnels opened so far.
  std::size_t tunnels() const;

 private:
  void serve();
  void handle(int client);

  std::string required_authorization_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd; readable once the proxy is to stop
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::size_t tunnels_ = 0;
  std::vector<std::thread> handlers_;  // guarded by mu_
  std::thread thread_;
};

}  // namespace test_support
