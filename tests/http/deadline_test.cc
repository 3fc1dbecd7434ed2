// The overall deadline bounds the whole exchange, not each system call: a
// peer that sends or takes one byte at a time, or nothing at all, ends the
// send at the deadline with the text that phase gives for a silent peer.
// The trickling peers go on for several times the limit, so a send that
// outlasts the limit by a wide margin is the fault being caught; the upper
// bound below is that margin, not a speed figure.
#include <gtest/gtest.h>

#include <variant>

#include "http/http_client.h"
#include "support/loopback_server.h"
#include "support/send_outcome.h"
#include "support/test_settings.h"
#include "support/test_tls.h"
#include "tls/tls.h"

namespace {

using namespace std::chrono_literals;
using http::client;
using http::client_settings;
using test_support::server_behaviour;
using test_support::tls_server;
using test_support::tls_server_options;

constexpr auto limit = 400ms;
// The peers below keep trickling for 6 s; a send that ends within this bound
// was ended by its deadline.
constexpr auto well_inside_the_trickle = 3s;

// "response CODE: BODY" (a body that cannot be read shows as "<read error:
// TEXT>") or "failure: TEXT", with how long the send and body read took.
struct timed_outcome {
  std::string text;
  std::chrono::steady_clock::duration took;
};

timed_outcome timed_post(std::shared_ptr<const tls::tls_config> config, const std::string& url,
                         std::string_view body, std::chrono::nanoseconds connect_limit = 10s,
                         std::chrono::nanoseconds overall_limit = limit) {
  const auto started = std::chrono::steady_clock::now();
  const client_settings settings{
      .connect_limit = connect_limit,
      .overall_limit = overall_limit,
      .user_agent = "ua",
      .open_stream = test_support::network(net::system_resolve, std::move(config))};
  client c(settings);
  auto req = c.make_request("POST", url);
  auto sent = c.send(req, body);
  std::string text;
  if (!sent) {
    text = "failure: " + sent.error().display_text();
  } else if (sent->status() < 400) {
    auto read = test_support::read_body(*sent);
    text = "response " + std::to_string(sent->status()) + ": " +
           (read ? *read : "<read error: " + read.error().text() + ">");
  } else {
    text = "status failure";
  }
  return {text, std::chrono::steady_clock::now() - started};
}

class deadline_test : public ::testing::Test {
 protected:
  deadline_test() {
    auto made = tls::make_tls_config(ca.pem());
    EXPECT_TRUE(made);
    if (made) config = *made;
  }

  // The send, trusting the test CA.
  timed_outcome post(const std::string& url, std::string_view body = "{}") const {
    return timed_post(config, url, body);
  }

  tls_server_options options(server_behaviour behaviour) {
    tls_server_options out;
    out.leaf = test_support::make_leaf(ca);
    out.read_http_request = true;
    out.behaviour = behaviour;
    return out;
  }

  static std::string https_url(const tls_server& server) {
    return "https://localhost:" + std::to_string(server.port()) + "/verify";
  }

  test_support::test_cert ca = test_support::make_test_ca();
  std::shared_ptr<const tls::tls_config> config;
};

TEST_F(deadline_test, a_handshake_record_trickled_a_byte_at_a_time) {
  tls_server server(options(server_behaviour::trickle_in_handshake));
  const auto got = post(https_url(server));
  EXPECT_EQ(got.text, "failure: " + https_url(server) +
                          ": Connection Failed: tls connection init failed: Resource temporarily "
                          "unavailable (os error 11)");
  EXPECT_LT(got.took, well_inside_the_trickle);
}

TEST_F(deadline_test, a_response_trickled_inside_one_record) {
  struct row {
    std::string name, answer, trickled, outcome;
  };
  // 200 bytes and more in the record: trickling it takes longer than the peer goes on.
  const std::string body(200, 'b');
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n";
  const row rows[] = {
      {"head", "", head + body,
       ": Network Error: Network Error: Error encountered in the status line: timed out reading "
       "response"},
      {"body", head, body, "response 200: <read error: timed out reading response>"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto opts = options(server_behaviour::trickle_record);
    opts.answer = r.answer;
    opts.trickled = r.trickled;
    tls_server server(opts);
    const auto got = post(https_url(server));
    const std::string expected =
        r.outcome.starts_with(":") ? "failure: " + https_url(server) + r.outcome : r.outcome;
    EXPECT_EQ(got.text, expected);
    EXPECT_LT(got.took, well_inside_the_trickle);
  }
}

// A request body far larger than the socket buffers, taken in a piece at a
// time: every wait to write sees some progress, but the deadline still ends
// the write, with the text a write that cannot finish has always had.
TEST_F(deadline_test, a_peer_that_reads_a_large_request_slowly) {
  const std::string body(64 << 20, 'x');
  const std::string write_timed_out =
      ": Network Error: Resource temporarily unavailable (os error 11)";
  constexpr std::size_t piece = 256 << 10;
  {
    SCOPED_TRACE("http");
    test_support::loopback_server server;
    server.on_connection({test_support::read_slowly(piece, 50ms, 6s)});
    const std::string url = server.base_url() + "/verify";
    const auto got = post(url, body);
    EXPECT_EQ(got.text, "failure: " + url + write_timed_out);
    EXPECT_LT(got.took, well_inside_the_trickle);
  }
  {
    SCOPED_TRACE("https");
    auto opts = options(server_behaviour::read_slowly);
    opts.slow_chunk = piece;
    tls_server server(opts);
    const auto got = post(https_url(server), body);
    EXPECT_EQ(got.text, "failure: " + https_url(server) + write_timed_out);
    EXPECT_LT(got.took, well_inside_the_trickle);
  }
}

// Nothing at all from the peer: each phase ends at the deadline with its text.
TEST_F(deadline_test, a_silent_peer) {
  {
    SCOPED_TRACE("handshake");
    tls_server server(options(server_behaviour::stall_in_handshake));
    const auto got = post(https_url(server));
    EXPECT_EQ(got.text, "failure: " + https_url(server) +
                            ": Connection Failed: tls connection init failed: Resource "
                            "temporarily unavailable (os error 11)");
    EXPECT_GE(got.took, limit);
    EXPECT_LT(got.took, well_inside_the_trickle);
  }
  {
    SCOPED_TRACE("status line");
    test_support::loopback_server server;
    server.on_connection({test_support::read_request(), test_support::hold()});
    const std::string url = server.base_url() + "/verify";
    const auto got = post(url);
    EXPECT_EQ(got.text, "failure: " + url +
                            ": Network Error: Network Error: Error encountered in the status "
                            "line: timed out reading response");
    EXPECT_GE(got.took, limit);
    EXPECT_LT(got.took, well_inside_the_trickle);
  }
}

// A redirect late in the send, to an address whose connect hangs: the new
// connection setup gets what is left of the overall time, not a whole connect
// limit of its own, and its attempt runs out at the overall deadline.
TEST_F(deadline_test, a_connection_setup_ends_by_the_overall_deadline) {
  constexpr auto overall = 2s;
  constexpr auto connect = 4s;
  test_support::unanswering_listener hung;
  test_support::loopback_server server;
  server.on_connection(
      {test_support::read_request(), test_support::pause(500ms),
       test_support::send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                          std::to_string(hung.port()) + "/there\r\nContent-Length: 0\r\n\r\n")});
  const std::string url = server.base_url() + "/verify";
  const auto got = timed_post(config, url, "{}", connect, overall);
  EXPECT_EQ(got.text,
            "failure: " + url + ": Connection Failed: Connect error: connection timed out");
  EXPECT_GE(got.took, overall);
  // A setup with a whole connect limit of its own would end at 4.5 s.
  EXPECT_LT(got.took, 3500ms);
}

}  // namespace
