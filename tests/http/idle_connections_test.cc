// The idle-connection set of one send: a connection is found again only for
// the same scheme, host and port, once, and a later one for the same origin
// takes the place of the first.
#include "http/idle_connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/scripted_stream.h"
#include "url/url.h"

namespace http {
namespace {

using namespace std::chrono_literals;

url::url parsed(const std::string& text) {
  auto u = url::parse_url(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::url{};
}

// A connection that can be told apart by the first byte it reads.
std::unique_ptr<net::buffered_stream> connection(char mark) {
  return std::make_unique<net::buffered_stream>(
      std::make_unique<test_support::scripted_stream>(std::string(1, mark)),
      net::deadline::after(60s));
}

char mark_of(net::buffered_stream& conn) {
  EXPECT_TRUE(conn.fill());
  return conn.buffered().empty() ? '\0' : conn.buffered()[0];
}

TEST(idle_connections, a_connection_is_taken_once_for_its_own_origin_only) {
  idle_connections idle;
  EXPECT_EQ(idle.take(parsed("http://h:8080/a")), nullptr);
  idle.put(parsed("http://h:8080/a"), connection('a'));
  for (const char* other :
       {"https://h:8080/a", "http://g:8080/a", "http://h:8081/a", "http://h/a"}) {
    EXPECT_EQ(idle.take(parsed(other)), nullptr) << other;
  }
  // Path, query and credentials do not matter; the default port is the port.
  auto conn = idle.take(parsed("http://user@H:8080/other?q"));
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(mark_of(*conn), 'a');
  EXPECT_EQ(idle.take(parsed("http://h:8080/a")), nullptr);

  idle.put(parsed("http://h/"), connection('b'));
  ASSERT_NE(idle.take(parsed("http://h:80/")), nullptr);
}

TEST(idle_connections, a_later_connection_for_the_same_origin_replaces_the_first) {
  idle_connections idle;
  idle.put(parsed("https://h/"), connection('a'));
  idle.put(parsed("http://h/"), connection('b'));
  idle.put(parsed("https://h/x"), connection('c'));
  auto conn = idle.take(parsed("https://h/"));
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(mark_of(*conn), 'c');
  EXPECT_EQ(idle.take(parsed("https://h/")), nullptr);
  conn = idle.take(parsed("http://h/"));
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(mark_of(*conn), 'b');
}

}  // namespace
}  // namespace http
