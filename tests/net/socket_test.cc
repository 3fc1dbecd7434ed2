// labels: loopback
#include "net/socket.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/failure.h"
#include "support/connect_tcp.h"
#include "support/loopback_server.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// A resolver that answers every name with `outcome`, and records what it was
// asked. Lookups run on worker threads: the copies share the record.
struct fake_resolver {
  // The mutex guards asked, which lookups on other threads append to. A mutex cannot be copied, so
  // the record sits behind a shared pointer and fake_resolver stays copyable.
  struct record {
    std::mutex mu;
    std::vector<std::string> asked;
  };
  lookup_result outcome;
  std::shared_ptr<record> seen = std::make_shared<record>();

  resolver get() const {
    // Captures copies, not this, so a lookup still running on its thread may outlast the
    // fake_resolver it came from.
    return [outcome = outcome, seen = seen](const std::string& host, const std::string& port) {
      const std::lock_guard lock(seen->mu);
      seen->asked.push_back(host + " " + port);
      return outcome;
    };
  }
  std::vector<std::string> asked() const {
    // The list is copied under the lock, so the caller can read the result while lookups go on.
    const std::lock_guard lock(seen->mu);
    return seen->asked;
  }
};

TEST(socket, several_addresses_share_the_connect_time) {
  EXPECT_EQ(attempt_time(10s, 1), 10s);
  EXPECT_EQ(attempt_time(10s, 2), 5s);
  // Three addresses get half the time each, not an equal share: a third of 5 s would be about 1667
  // ms.
  EXPECT_EQ(attempt_time(5s, 3), 2500ms);
}

// An IP address is its own answer: the resolver is not asked.
TEST(socket, connects_to_ipv4_and_ipv6_loopback_with_no_delay) {
  // Answers with a failed lookup, so a connect that did ask it would get no address to try.
  const fake_resolver nobody{
      base::unexpected(error{.failed = error::what::lookup, .code = EAI_NONAME})};
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    test_support::loopback_server server(address);
    server.on_connection({test_support::hold()});
    const std::string host = std::string(address) == "::1" ? "[::1]" : address;
    auto fd = test_support::connect_tcp(host, server.port(), deadline::after(10s), nobody.get());
    ASSERT_TRUE(fd) << http::from_net_error(fd.error()).display_text();
    // Starts at 0, so a non-zero value must come from the socket. TCP_NODELAY turns off Nagle's
    // algorithm, which can hold back small writes.
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(fd->get(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
  }
  EXPECT_TRUE(nobody.asked().empty());
}

TEST(socket, refused_connection_names_the_system_error) {
  // The inner block ends the server before the connect, so that the port has no listener. 111 is
  // ECONNREFUSED on Linux.
  std::uint16_t port;
  {
    test_support::loopback_server server;  // a port that was free a moment ago
    port = server.port();
  }
  auto fd = test_support::connect_tcp("127.0.0.1", port, deadline::after(10s));
  ASSERT_FALSE(fd);
  EXPECT_EQ(http::from_net_error(fd.error()).display_text(),
            "Connection Failed: Connect error: Connection refused (os error 111)");
}

TEST(socket, a_peer_that_never_answers_times_out) {
  test_support::unanswering_listener listener;
  // The deadline is still ahead when the attempt starts and passes during it, which gives a
  // connect error. In the next test it has passed beforehand, and the text is a different one.
  auto fd = test_support::connect_tcp("127.0.0.1", listener.port(), deadline::after(300ms));
  ASSERT_FALSE(fd);
  EXPECT_EQ(http::from_net_error(fd.error()).display_text(),
            "Connection Failed: Connect error: connection timed out");
}

TEST(socket, a_connect_deadline_passed_before_an_attempt_ends_the_setup) {
  test_support::loopback_server server;
  auto fd = test_support::connect_tcp("127.0.0.1", server.port(), deadline::after(0ns));
  ASSERT_FALSE(fd);
  EXPECT_EQ(http::from_net_error(fd.error()).display_text(),
            "Network Error: timed out reading response");
  EXPECT_EQ(server.connections(), 0u);
}

resolved_address loopback_v4(std::uint16_t port) {
  resolved_address a;
  auto* in = reinterpret_cast<sockaddr_in*>(&a.address);
  in->sin_family = AF_INET;
  // Port and address are kept in network byte order; without htons, port 80 would read as 20480 on
  // a little-endian machine.
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.family = AF_INET;
  a.length = sizeof(sockaddr_in);
  return a;
}

TEST(socket, lookup_failures_name_the_host_and_port) {
  struct row {
    std::string host;
    lookup_result outcome;
    std::string text;
  };
  // A lookup code is worded by gai_strerror, whose text belongs to the C library and is therefore
  // fetched at run time. A lookup_os code is an errno, here ENOMEM, 12. The last row is a lookup
  // that succeeds with no addresses, which must still fail the connect.
  const row rows[] = {
      {"nosuch.invalid", base::unexpected(error{.failed = error::what::lookup, .code = EAI_NONAME}),
       "Dns Failed: resolve dns name 'nosuch.invalid:80': failed to lookup address information: " +
           std::string(gai_strerror(EAI_NONAME))},
      {"slow.test", base::unexpected(error{.failed = error::what::lookup_os, .code = ENOMEM}),
       "Dns Failed: resolve dns name 'slow.test:80': failed to lookup address information: "
       "Cannot allocate memory (os error 12)"},
      {"again.test", base::unexpected(error{.failed = error::what::lookup, .code = EAI_AGAIN}),
       "Dns Failed: resolve dns name 'again.test:80': failed to lookup address information: " +
           std::string(gai_strerror(EAI_AGAIN))},
      {"empty.test", std::vector<resolved_address>{}, "Dns Failed: No ip address for empty.test"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.host);
    const fake_resolver fake{r.outcome};
    auto fd = test_support::connect_tcp(r.host, 80, deadline::after(10s), fake.get());
    ASSERT_FALSE(fd);
    EXPECT_EQ(http::from_net_error(fd.error()).display_text(), r.text);
    // One entry means one lookup: even EAI_AGAIN is not retried. The port, a number in the call,
    // reaches the resolver as text.
    EXPECT_EQ(fake.asked(), std::vector<std::string>{r.host + " 80"});
  }
}

TEST(socket, the_addresses_a_resolver_gives_are_tried_in_order) {
  std::uint16_t refused_port;
  {
    test_support::loopback_server gone;  // a port that was free a moment ago
    refused_port = gone.port();
  }
  test_support::loopback_server server;
  server.on_connection({test_support::hold()});
  const fake_resolver fake{std::vector{loopback_v4(refused_port), loopback_v4(server.port())}};
  // The connection goes to the port inside each address, not to 443, and the refused first address
  // must not end the setup.
  auto fd = test_support::connect_tcp("service.test", 443, deadline::after(10s), fake.get());
  ASSERT_TRUE(fd) << http::from_net_error(fd.error()).display_text();
}

TEST(socket, a_read_past_the_deadline_is_reported_as_timed_out) {
  test_support::loopback_server server;
  server.on_connection({test_support::hold()});
  auto fd = test_support::connect_tcp("127.0.0.1", server.port(), deadline::after(10s));
  ASSERT_TRUE(fd);
  tcp_stream stream(std::move(*fd));
  // The 10 s deadline was for the connect; the read gets its own. With a peer that sends nothing,
  // it must end in an error rather than a count.
  stream.set_deadline(deadline::after(50ms));
  char buf[16];
  auto n = stream.read_some(buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().failed, error::what::timed_out);
}

}  // namespace
}  // namespace net
