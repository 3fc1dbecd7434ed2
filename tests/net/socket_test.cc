#include "net/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "support/loopback_server.h"

namespace net {
namespace {

using namespace std::chrono_literals;

TEST(socket, several_addresses_share_the_connect_time) {
  EXPECT_EQ(net::attempt_time(10s, 1), 10s);
  EXPECT_EQ(net::attempt_time(10s, 2), 5s);
  EXPECT_EQ(net::attempt_time(5s, 3), 2500ms);
}

TEST(socket, connects_to_ipv4_and_ipv6_loopback_with_no_delay) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    test_support::loopback_server server(address);
    server.on_connection({test_support::hold()});
    const std::string host = std::string(address) == "::1" ? "[::1]" : address;
    auto fd = net::connect_tcp(host, server.port(), 10s);
    ASSERT_TRUE(fd) << fd.error().display_text();
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(fd->get(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
  }
}

TEST(socket, refused_connection_names_the_system_error) {
  std::uint16_t port;
  {
    test_support::loopback_server server;  // a port that was free a moment ago
    port = server.port();
  }
  auto fd = net::connect_tcp("127.0.0.1", port, 10s);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().display_text(),
            "Connection Failed: Connect error: Connection refused (os error 111)");
}

TEST(socket, a_peer_that_never_answers_times_out) {
  test_support::unanswering_listener listener;
  auto fd = net::connect_tcp("127.0.0.1", listener.port(), 300ms);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().display_text(), "Connection Failed: Connect error: connection timed out");
}

TEST(socket, a_connect_deadline_passed_before_an_attempt_ends_the_setup) {
  test_support::loopback_server server;
  auto fd = net::connect_tcp("127.0.0.1", server.port(), 0ns);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().display_text(), "Network Error: timed out reading response");
  EXPECT_EQ(server.connections(), 0u);
}

TEST(socket, a_name_that_does_not_resolve) {
  auto fd = net::connect_tcp("nosuch.invalid", 80, 10s);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().kind, net::failure_kind::name_lookup);
  EXPECT_EQ(fd.error().message, "resolve dns name 'nosuch.invalid:80'");
  ASSERT_TRUE(fd.error().cause);
  EXPECT_TRUE(fd.error().cause->starts_with("failed to lookup address information: "))
      << *fd.error().cause;
}

TEST(socket, a_read_past_the_socket_timeout_is_reported_as_timed_out) {
  test_support::loopback_server server;
  server.on_connection({test_support::hold()});
  auto fd = net::connect_tcp("127.0.0.1", server.port(), 10s);
  ASSERT_TRUE(fd);
  net::tcp_stream stream(std::move(*fd));
  stream.set_timeouts(50ms);
  char buf[16];
  auto n = stream.read_some(buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().why, net::stream_error::reason::timed_out);
}

}  // namespace
}  // namespace net
