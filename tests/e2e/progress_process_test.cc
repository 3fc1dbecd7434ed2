// What a host sees of a tool call while it runs: notifications/progress lines
// when the call asked for them, and the call log on standard error when
// VANTELMOR_LOG asks for it. The built binary over real pipes against
// scripted loopback services; waits end on gates the test opens, and the only
// clock is the server's own 2-second report interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/process_lines.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;

constexpr auto patience = 60s;

std::string call_with_token(std::string_view id, std::string_view token) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"tools/call","params":{"name":"verify","arguments":{},"_meta":{"progressToken":)" +
         std::string(token) + "}}}\n";
}

// One notifications/progress line, read.
struct progress_line {
  std::string token;  // compact text
  double progress = 0;
  std::optional<double> total;
  std::string message;
};

// The line as a progress notification, or nullopt for any other line (a
// reply). Fails the test when a notification is not exactly of that form.
std::optional<progress_line> as_progress(const std::string& line) {
  auto parsed = json::parse_json(line);
  if (!parsed) {
    ADD_FAILURE() << "not JSON: " << line;
    return std::nullopt;
  }
  const json::value& v = *parsed;
  const json::value* method = v.find("method");
  if (method == nullptr) return std::nullopt;
  EXPECT_EQ(json::to_compact_text(*method), R"("notifications/progress")") << line;
  EXPECT_EQ(json::to_compact_text(*v.find("jsonrpc")), R"("2.0")");
  EXPECT_EQ(v.find("id"), nullptr);
  const json::value* params = v.find("params");
  progress_line p;
  p.token = json::to_compact_text(*params->find("progressToken"));
  // Both are whole numbers in our units.
  const json::value* progress = params->find("progress");
  EXPECT_TRUE(progress->is_unsigned()) << line;
  p.progress = progress->is_unsigned() ? double(progress->as_unsigned()) : -1;
  if (const json::value* total = params->find("total")) p.total = double(total->as_unsigned());
  p.message = params->find("message")->as_string();
  return p;
}

// Reads lines up to the next reply: the notifications before it, and it.
struct until_reply {
  std::vector<progress_line> notes;
  std::string reply;
};
until_reply read_until_reply(child_process& host) {
  until_reply out;
  for (;;) {
    const auto line = host.read_line(patience);
    if (!line) {
      ADD_FAILURE() << "output ended before a reply";
      return out;
    }
    if (auto p = as_progress(*line)) {
      out.notes.push_back(std::move(*p));
    } else {
      out.reply = *line;
      return out;
    }
  }
}

std::vector<std::string> messages(const std::vector<progress_line>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.message);
  return out;
}

void expect_increasing(const std::vector<progress_line>& notes) {
  for (std::size_t i = 1; i < notes.size(); ++i) {
    EXPECT_GT(notes[i].progress, notes[i - 1].progress) << "notification " << i;
  }
}

TEST(progress_process, a_slow_answer_reports_where_it_stands_then_every_two_seconds) {
  gate answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(answer), send(empty_object)});
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call_with_token("1", R"("tok-1")"));
  std::vector<progress_line> notes;
  // Where the call stands after the first quarter second, then two reports
  // of the wait (one every 2 s) before the service answers.
  while (notes.size() < 3) {
    auto p = as_progress(host.read_line(patience).value_or(""));
    ASSERT_TRUE(p.has_value());
    notes.push_back(*p);
  }
  answer.open();
  auto rest = read_until_reply(host);
  EXPECT_EQ(rest.reply, answered("1"));
  notes.insert(notes.end(), rest.notes.begin(), rest.notes.end());

  ASSERT_GE(notes.size(), 3u);
  // Its steps so far (connecting, request sent) are counted, not reported.
  EXPECT_EQ(notes[0].message, "request sent, waiting for the service");
  EXPECT_EQ(notes[0].progress, 2);
  // "..., 2 s so far" and "..., 4 s so far" on a machine that keeps time.
  for (const std::size_t i : {1, 2}) {
    EXPECT_TRUE(notes[i].message.starts_with("request sent, waiting for the service, ") &&
                notes[i].message.ends_with(" s so far"))
        << notes[i].message;
  }
  // The answer came whole in one read: no wait for more of it, no report
  // just before the reply.
  EXPECT_TRUE(notes.back().message.ends_with(" s so far")) << notes.back().message;
  for (const auto& n : notes) EXPECT_EQ(n.token, R"("tok-1")");
  expect_increasing(notes);
}

// A call over within the first quarter second sends no progress at all: with
// a token it writes exactly the lines it writes without one.
TEST(progress_process, a_fast_call_with_a_token_writes_what_one_without_writes) {
  loopback_server server;
  for (int i = 0; i < 2; ++i) server.answer(empty_object);
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call_with_token("1", R"("fast")"));
  EXPECT_EQ(host.read_line(patience), answered("1"));
  host.write(call("2"));
  EXPECT_EQ(host.read_line(patience), answered("2"));
  // An unusable URL fails at once, with a token as without.
  child_process refused(
      std::map<std::string, std::optional<std::string>>{{"VANTELMOR_URL", "http://127.0.0.1:9"}});
  refused.write(call_with_token("3", R"("t")"));
  const auto failed = read_until_reply(refused);
  EXPECT_TRUE(failed.notes.empty());
  EXPECT_NE(failed.reply.find("upstream unreachable"), std::string::npos);
  EXPECT_EQ(host.finish().rest_of_out, "");
}

TEST(progress_process, a_trickled_answer_reports_its_bytes_and_total) {
  const std::string body = "\"" + std::string(3000, 'x') + "\"";
  loopback_server server;
  server.on_connection(
      {read_request(),
       send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"),
       trickle(body.substr(0, 40), 25ms), send(body.substr(40))});
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call_with_token("2", "-7"));
  const auto got = read_until_reply(host);
  EXPECT_EQ(got.reply.rfind(R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"\"xxx)", 0),
            0u);
  std::vector<progress_line> bytes;
  for (const auto& n : got.notes) {
    EXPECT_EQ(n.token, "-7");
    if (n.message.starts_with("receiving the answer: ")) bytes.push_back(n);
  }
  // Reports at most every 250 ms while 40 bytes trickle over a second, each
  // from a wait for more: never the whole answer, which the reply follows.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_LE(bytes.size(), 10u);
  for (const auto& b : bytes) {
    EXPECT_EQ(b.total, 3002);
    EXPECT_LT(b.progress, 3002);
    EXPECT_EQ(b.message, "receiving the answer: " + std::to_string(std::uint64_t(b.progress)) +
                             " of 3002 bytes");
  }
  expect_increasing(got.notes);
}

TEST(progress_process, a_redirect_reports_its_steps_once_the_call_reports) {
  gate redirect;
  loopback_server server;
  server.on_connection(
      {read_request(), wait_for(redirect),
       send("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nConnection: close\r\nContent-Length: "
            "0\r\n\r\n")});
  server.answer("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy");
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call_with_token("3", "0"));
  // The service holds the first answer until the call reports.
  const auto first = as_progress(host.read_line(patience).value_or(""));
  ASSERT_TRUE(first.has_value());
  redirect.open();
  auto got = read_until_reply(host);
  got.notes.insert(got.notes.begin(), *first);
  const std::string host_port = server.base_url().substr(7);
  EXPECT_EQ(messages(got.notes), (std::vector<std::string>{
                                     "request sent, waiting for the service",
                                     "following a redirect to " + server.base_url() + "/elsewhere",
                                     "connecting to " + host_port,
                                     "request sent, waiting for the service",
                                 }));
  expect_increasing(got.notes);
  EXPECT_NE(got.reply.find("HTTP 503: busy"), std::string::npos);
}

TEST(progress_process, a_cancelled_call_reports_nothing_after_the_cancel) {
  gate never;
  loopback_server server;
  server.on_connection({read_request(), wait_for(never)});
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call_with_token("5", R"("c")"));
  // Its first report, then the cancellation and a ping.
  ASSERT_TRUE(as_progress(host.read_line(patience).value_or("")));
  host.write(cancel("5") + ping("6"));
  // A report written before the server read the cancellation may still
  // come; none after it, so the ping's reply ends what there is.
  for (;;) {
    const auto line = host.read_line(patience);
    ASSERT_TRUE(line.has_value());
    if (!as_progress(*line)) {
      EXPECT_EQ(line, pong("6"));
      break;
    }
  }
  never.open();
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
}

TEST(progress_process, without_a_usable_token_and_for_other_methods_the_lines_are_unchanged) {
  loopback_server server;
  for (int i = 0; i < 6; ++i) server.answer(empty_object);
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  int id = 10;
  for (const std::string token : {"1.5", "true", "null", "{}", "[1]", "1e2"}) {
    SCOPED_TRACE(token);
    host.write(call_with_token(std::to_string(id), token));
    EXPECT_EQ(host.read_line(patience), answered(std::to_string(id)));
    ++id;
  }
  host.write(R"({"jsonrpc":"2.0","id":30,"method":"ping","params":{"_meta":{"progressToken":"p"}}})"
             "\n");
  EXPECT_EQ(host.read_line(patience), pong("30"));
  host.write(
      R"({"jsonrpc":"2.0","id":31,"method":"tools/list","params":{"_meta":{"progressToken":"p"}}})"
      "\n");
  const auto list = host.read_line(patience);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->rfind(R"({"id":31,"jsonrpc":"2.0","result":{"tools":[)", 0), 0u);
  const auto end = host.finish();
  EXPECT_EQ(end.rest_of_out, "");
}

TEST(progress_process, a_call_queued_behind_another_hears_that_it_waits) {
  gate first_answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(first_answer), send(empty_object)});
  server.answer(empty_object);
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  host.write(call("1"));
  while (server.requests().empty()) std::this_thread::sleep_for(5ms);
  // The second call, with a token and an id that is a string, waits in the
  // queue while the first waits on the service.
  host.write(call_with_token(R"("second")", "42"));
  std::vector<progress_line> waiting;
  while (waiting.size() < 2) {
    auto p = as_progress(host.read_line(patience).value_or(""));
    ASSERT_TRUE(p.has_value());
    waiting.push_back(*p);
  }
  first_answer.open();
  EXPECT_EQ(host.read_line(patience), answered("1"));
  const auto own = read_until_reply(host);
  EXPECT_EQ(own.reply, answered(R"("second")"));
  EXPECT_EQ(messages(waiting), (std::vector<std::string>{"waiting for an earlier call",
                                                         "waiting for an earlier call"}));
  std::vector<progress_line> all = waiting;
  all.insert(all.end(), own.notes.begin(), own.notes.end());
  for (const auto& n : all) EXPECT_EQ(n.token, "42");
  expect_increasing(all);
  // Its own steps go on from its reports in the queue.
  ASSERT_FALSE(own.notes.empty());
  EXPECT_EQ(own.notes.back().message, "request sent, waiting for the service");
}

// Sends call 1, which `server` holds, then `count` calls with tokens 0, 1,
// ... and ids 100, 101, ..., which wait in the queue behind it. They name no
// tool, so each is answered at once when its turn comes.
void queue_behind_a_long_call(child_process& host, const loopback_server& server, int count) {
  host.write(call("1"));
  while (server.requests().empty()) std::this_thread::sleep_for(5ms);
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(100 + i) +
             R"(,"method":"tools/call","params":{"name":"none","_meta":{"progressToken":)" +
             std::to_string(i) + "}}}\n";
  }
  host.write(lines);
}

// Calls queued behind a long one, each with a token, hear about once per
// interval each: never a report per call already queued each time one more
// arrives.
TEST(progress_process, many_queued_calls_hear_in_proportion_to_their_number) {
  constexpr int queued = 2000;
  gate first_answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(first_answer), send(empty_object)});
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  queue_behind_a_long_call(host, server, queued);
  // Long enough for every queued call to hear once, and a round more.
  std::this_thread::sleep_for(2500ms);
  first_answer.open();
  int replies = 0;
  int notes = 0;
  while (replies < queued + 1) {
    const auto line = host.read_line(patience);
    ASSERT_TRUE(line.has_value());
    if (as_progress(*line)) {
      ++notes;
    } else {
      ++replies;
    }
  }
  EXPECT_LE(notes, 3 * queued);
  EXPECT_EQ(host.finish().rest_of_out, "");
}

// A queued call that is answered without an exchange still gets its reply
// only a moment after its last report, so that a client that handles
// notifications a moment after replies has handled the report by then.
TEST(progress_process, a_reply_follows_its_last_report_by_a_gap) {
  constexpr int queued = 10;
  gate first_answer;
  loopback_server server;
  server.on_connection({read_request(), wait_for(first_answer), send(empty_object)});
  child_process host({{"VANTELMOR_URL", server.base_url()}});
  queue_behind_a_long_call(host, server, queued);
  std::map<std::string, std::chrono::steady_clock::time_point> reported;
  std::vector<std::chrono::milliseconds> gaps;
  while (gaps.size() < queued) {
    const auto line = host.read_line(patience);
    ASSERT_TRUE(line.has_value());
    const auto at = std::chrono::steady_clock::now();
    if (auto p = as_progress(*line)) {
      // The first report: the long call ends at once.
      if (reported.empty()) first_answer.open();
      reported[p->token] = at;
      continue;
    }
    const auto id = json::parse_json(*line)->find("id")->as_unsigned();
    if (id == 1) continue;
    const auto heard = reported.find(std::to_string(id - 100));
    ASSERT_NE(heard, reported.end()) << *line;
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - heard->second));
  }
  // The server keeps 20 ms; a test process that reads late sees less for
  // some, never for most.
  std::sort(gaps.begin(), gaps.end());
  EXPECT_GE(gaps[queued / 2], 15ms);
}

// The call log: one line per call when it ends, a line per step with
// "steps", no secret in any of them, and nothing new when unset.
TEST(progress_process, the_call_log_names_each_outcome_and_no_secret) {
  gate never;
  for (const std::string level : {"calls", "steps"}) {
    SCOPED_TRACE(level);
    loopback_server service;
    service.answer(empty_object);
    service.answer("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 6\r\n\r\nsecret");
    service.on_connection({read_request(), wait_for(never)});
    const std::string url = "http://user:SeCrEt@" + service.base_url().substr(7);
    child_process host({{"VANTELMOR_URL", url}, {"VANTELMOR_LOG", level}});
    host.write(call("1"));
    EXPECT_EQ(host.read_line(patience), answered("1"));
    host.write(call("2"));
    ASSERT_TRUE(host.read_line(patience).has_value());
    host.write(call("3"));
    while (service.requests().size() < 3) std::this_thread::sleep_for(5ms);
    host.write(cancel("3") + ping("4"));
    EXPECT_EQ(host.read_line(patience), pong("4"));
    const auto end = host.finish();
    EXPECT_EQ(end.err.find("SeCrEt"), std::string::npos) << end.err;
    EXPECT_EQ(end.err.find("secret"), std::string::npos) << end.err;
    const std::string answered_by = "from http://user:***@" + service.base_url().substr(7);
    EXPECT_NE(end.err.find("[vantelmor-client] call 1 verify: HTTP 200 " + answered_by +
                           "/verify, 2 bytes in "),
              std::string::npos)
        << end.err;
    EXPECT_NE(end.err.find("[vantelmor-client] call 2 verify: HTTP 500 " + answered_by +
                           "/verify, 6 bytes in "),
              std::string::npos);
    EXPECT_NE(end.err.find("[vantelmor-client] call 3 verify: cancelled after "),
              std::string::npos);
    const bool has_steps =
        end.err.find("[vantelmor-client] call 1 verify: connecting to ") != std::string::npos;
    EXPECT_EQ(has_steps, level == "steps");
  }

  // A failure's display text, its URL masked.
  child_process refused(
      {{"VANTELMOR_URL", "http://user:SeCrEt@127.0.0.1:9"}, {"VANTELMOR_LOG", "calls"}});
  refused.write(call("5"));
  ASSERT_TRUE(refused.read_line(patience).has_value());
  const auto end = refused.finish();
  EXPECT_NE(end.err.find("[vantelmor-client] call 5 verify: http://user:***@127.0.0.1:9/verify: "
                         "Connection Failed: Connect error: "),
            std::string::npos)
      << end.err;
  EXPECT_EQ(end.err.find("SeCrEt"), std::string::npos);
}

TEST(progress_process, an_unknown_log_value_gets_one_start_up_line_and_unset_adds_nothing) {
  loopback_server server;
  server.answer(empty_object);
  server.answer(empty_object);
  const std::string startup = "[vantelmor-client] endpoint: " + server.base_url() +
                              "\n[vantelmor-client] override with VANTELMOR_URL env var\n";
  child_process unknown({{"VANTELMOR_URL", server.base_url()}, {"VANTELMOR_LOG", "verbose"}});
  unknown.write(call("1"));
  EXPECT_EQ(unknown.read_line(patience), answered("1"));
  EXPECT_EQ(unknown.finish().err,
            startup +
                "[vantelmor-client] VANTELMOR_LOG=verbose: unknown value; use calls or "
                "steps\n");
  child_process unset({{"VANTELMOR_URL", server.base_url()}, {"VANTELMOR_LOG", std::nullopt}});
  unset.write(call("1"));
  EXPECT_EQ(unset.read_line(patience), answered("1"));
  EXPECT_EQ(unset.finish().err, startup);
}

// A key in the base URL's query reaches the service, after the tool's path,
// and shows nowhere: not in the start-up line, the tool result, the call log,
// the step lines or the progress messages; nor does one in a redirect's
// target.
TEST(progress_process, a_query_in_the_base_url_is_sent_and_never_shown) {
  loopback_server service;
  // The first answer comes after the call has begun to report.
  service.on_connection({read_request(), pause(400ms),
                         send("HTTP/1.1 302 Found\r\nLocation: /moved?token=T0KEN&x=1\r\n"
                              "Content-Length: 0\r\n\r\n"),
                         read_request(),
                         send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")});
  const std::string base = service.base_url();
  child_process host(
      {{"VANTELMOR_URL", base + "/api?k=S3CRET#S3CRET"}, {"VANTELMOR_LOG", "steps"}});
  host.write(call_with_token("1", "7"));
  const auto got = read_until_reply(host);
  const auto end = host.finish();

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("POST /api/verify?k=S3CRET HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET /moved?token=T0KEN&x=1 HTTP/1.1\r\n")) << requests[1];

  EXPECT_TRUE(end.err.starts_with("[vantelmor-client] endpoint: " + base + "/api?k=***#***\n"))
      << end.err;
  EXPECT_NE(got.reply.find(R"("endpoint":")" + base + R"(/api?k=***#***")"), std::string::npos)
      << got.reply;
  const std::string redirect = "following a redirect to " + base + "/moved?token=***&x=***";
  EXPECT_NE(end.err.find("[vantelmor-client] call 1 verify: " + redirect + " (at "),
            std::string::npos)
      << end.err;
  EXPECT_NE(end.err.find("[vantelmor-client] call 1 verify: HTTP 404 from " + base +
                         "/moved?token=***&x=***, 0 bytes in "),
            std::string::npos)
      << end.err;
  const auto said = messages(got.notes);
  EXPECT_NE(std::find(said.begin(), said.end(), redirect), said.end());
  for (const std::string& shown : {got.reply, end.err}) {
    EXPECT_EQ(shown.find("S3CRET"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("T0KEN"), std::string::npos) << shown;
  }
  for (const auto& note : got.notes) EXPECT_EQ(note.message.find("T0KEN"), std::string::npos);
}

// A peer's text in the call log cannot end its line or start another: a
// Location that carries a forged line leaves one line for the call, the
// carriage return and the other controls shown as escapes.
TEST(progress_process, a_peer_cannot_forge_a_line_of_the_call_log) {
  const std::string forged = "[vantelmor-client] call 1 verify: HTTP 200, 40 bytes in 3 ms";
  loopback_server service;
  service.answer("HTTP/1.1 302 Found\r\nLocation: http://[::1\r" + forged +
                 "\x1b[2K\xc2\x9b\xe2\x80\xae\r\n\r\n");
  service.answer("HTTP/1.1 302 Found\r\nLocation: http://[::1\r" + forged + "\r\n\r\n");
  child_process host({{"VANTELMOR_URL", service.base_url()}, {"VANTELMOR_LOG", "calls"}});
  host.write(call("1"));
  ASSERT_TRUE(host.read_line(patience).has_value());
  host.write(call("2"));
  ASSERT_TRUE(host.read_line(patience).has_value());
  const auto end = host.finish();

  std::vector<std::string> lines;
  for (std::size_t from = 0; from < end.err.size();) {
    const std::size_t lf = end.err.find('\n', from);
    lines.push_back(end.err.substr(from, lf - from));
    from = lf == std::string::npos ? end.err.size() : lf + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << end.err;  // the two start-up lines and one per call
  const auto failure = [&](std::string_view id) {
    return "[vantelmor-client] call " + std::string(id) + " verify: " + service.base_url() +
           "/verify: Bad URL: Bad redirection: http://[::1\\r" + forged;
  };
  EXPECT_TRUE(lines[2].starts_with(failure("1") + "\\x1b[2K\\x9b\\u202e: invalid IPv6 address in "))
      << lines[2];
  EXPECT_TRUE(lines[3].starts_with(failure("2") + ": invalid IPv6 address in ")) << lines[3];
  for (const char c : end.err) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << end.err;
  }
  EXPECT_EQ(end.err.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(end.err.find("\xe2\x80\xae"), std::string::npos);
}

}  // namespace
