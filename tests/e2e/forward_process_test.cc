// The built binary forwarding tools/call to a loopback service over real pipes.
#include <gtest/gtest.h>

#include <string>

#include "http/base64.h"
#include "json/json_reader.h"
#include "support/loopback_server.h"
#include "support/run_binary.h"

namespace {

using namespace test_support;

const std::string startup_prefix = "[vantelmor-client] endpoint: ";

run_result run_against(const std::string& base, const std::string& input) {
  run_options o;
  o.stdin_bytes = input;
  o.env["VANTELMOR_URL"] = base;
  for (const char* proxy : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    o.env[proxy] = "http://127.0.0.1:9";  // must have no effect
  }
  return run_binary(o);
}

TEST(forward_process, each_outcome_reaches_the_host_as_a_tool_result) {
  struct row {
    std::string answer, reply;
  };
  const std::string call =
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"verify","arguments":{"z":1,"a":"x"}}})"
      "\n";
  const row rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n{\"ok\":true,\"n\":1}",
       R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"n\": 1,\n  \"ok\": true\n}","type":"text"}],"isError":false,"structuredContent":{"n":1,"ok":true}}})"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n42",
       R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"42","type":"text"}],"isError":false}})"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n[1,2",
       R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"error\": \"upstream JSON parse: EOF while parsing a list at line 1 column 4\",\n  \"raw\": \"[1,2\"\n}","type":"text"}],"isError":true,"structuredContent":{"error":"upstream JSON parse: EOF while parsing a list at line 1 column 4","raw":"[1,2"}}})"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
       R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"endpoint\": \"{base}\",\n  \"error\": \"upstream unreachable: HTTP 404: nope\"\n}","type":"text"}],"isError":true,"structuredContent":{"endpoint":"{base}","error":"upstream unreachable: HTTP 404: nope"}}})"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.answer);
    loopback_server server;
    server.answer(r.answer);
    const std::string base = server.base_url() + "/";
    const run_result got = run_against(base, call);
    std::string reply = r.reply;
    for (auto at = reply.find("{base}"); at != std::string::npos; at = reply.find("{base}")) {
      reply.replace(at, 6, base);
    }
    EXPECT_EQ(got.out, reply + "\n");
    EXPECT_EQ(got.exit_status, 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "POST /verify HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nUser-Agent: vantelmor-client/0.1.0\r\nAccept: */*\r\n"
                  "Content-Type: application/json\r\nContent-Length: 15\r\n\r\n"
                  R"({"a":"x","z":1})");
  }
}

TEST(forward_process, a_refused_connection_and_every_call_on_its_own_connection) {
  std::uint16_t free_port;
  {
    loopback_server gone;
    free_port = gone.port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(free_port);
  const run_result refused =
      run_against(base, R"({"id":1,"method":"tools/call","params":{"name":"gaps","arguments":{}}})"
                        "\n");
  const std::string error = "upstream unreachable: " + base +
                            "/gaps: Connection Failed: Connect error: Connection refused (os "
                            "error 111)";
  EXPECT_EQ(refused.out,
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"endpoint\": \")" +
                base + R"(\",\n  \"error\": \")" + error +
                R"(\"\n}","type":"text"}],"isError":true,"structuredContent":{"endpoint":")" +
                base + R"(","error":")" + error + "\"}}}\n");

  loopback_server server;
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1");
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n2");
  const run_result two =
      run_against(server.base_url(),
                  R"({"id":1,"method":"tools/call","params":{"name":"ask"}})"
                  "\n"
                  R"({"id":2,"method":"tools/call","params":{"name":"attest","arguments":null}})"
                  "\n");
  EXPECT_EQ(
      two.out,
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"1","type":"text"}],"isError":false}})"
      "\n"
      R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"2","type":"text"}],"isError":false}})"
      "\n");
  EXPECT_EQ(server.connections(), 2u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("POST /ask HTTP/1.1\r\n"));
  EXPECT_TRUE(requests[0].ends_with("Content-Length: 2\r\n\r\n{}"));
  EXPECT_TRUE(requests[1].starts_with("POST /attest HTTP/1.1\r\n"));
  EXPECT_TRUE(requests[1].ends_with("Content-Length: 4\r\n\r\nnull"));
}

// The "error" member of the one tool result the binary wrote, or what went wrong.
std::string error_of(const run_result& got) {
  auto reply = json::parse_json(got.out);
  if (!reply) return "unreadable reply: " + got.out;
  const auto* result = reply->find("result");
  const auto* structured = result != nullptr ? result->find("structuredContent") : nullptr;
  const auto* error = structured != nullptr ? structured->find("error") : nullptr;
  const auto* is_error = result != nullptr ? result->find("isError") : nullptr;
  if (error == nullptr || !error->is_string()) return "no error member: " + got.out;
  if (is_error == nullptr || !is_error->is_bool() || !is_error->as_bool()) {
    return "isError not true: " + got.out;
  }
  return error->as_string();
}

TEST(forward_process, failure_texts) {
  const std::string call =
      R"({"id":3,"method":"tools/call","params":{"name":"ask","arguments":{}}})"
      "\n";
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  std::string many_headers = ok;
  for (int i = 0; i < 101; ++i) many_headers += "H" + std::to_string(i) + ": v\r\n";

  struct row {
    std::string base;    // "{server}" stands for the loopback service's base URL
    std::string answer;  // what the service sends after reading the request
    std::string error;   // "{url}" stands for the request URL
  };
  const row rows[] = {
      {"not a url", "",
       "upstream unreachable: Bad URL: failed to parse URL: RelativeUrlWithoutBase: "
       "relative URL without a base"},
      {"mailto:someone", "",
       "upstream unreachable: Bad URL: failed to parse URL: EmptyHost: empty host"},
      {"http://exa mple.com", "",
       "upstream unreachable: Bad URL: failed to parse URL: InvalidDomainCharacter: invalid domain "
       "character"},
      {"ftp://127.0.0.1:2121", "",
       "upstream unreachable: {url}: Unknown Scheme: unknown scheme 'ftp'"},
      {"{server}", "HTTP/1.1 2000 OK\r\n\r\n",
       "upstream unreachable: {url}: Bad Status: Status code was wrong length"},
      {"{server}", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\n{}", ""},
      {"{server}", many_headers + "\r\n",
       "upstream unreachable: {url}: Bad Header: more than 100 header fields in response"},
      {"{server}", ok + "X: " + std::string(102400, 'a') + "\r\n\r\n",
       "upstream unreachable: {url}: Network Error: header field longer than 102400 bytes"},
      {"{server}", "", "upstream unreachable: {url}: Network Error: Unexpected EOF"},
      {"{server}", "HTTP/1.1 20",
       "upstream unreachable: {url}: Network Error: Header field didn't end with \\n: [72, 84, 84, "
       "80, 47, 49, 46, 49, 32, 50, 48]"},
      {"{server}", ok + "Content-Length: 10\r\n\r\nabc",
       "upstream unreachable: response body closed before all bytes were read"},
      {"{server}", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcd",
       "upstream unreachable: Error while decoding chunks"},
      {"{server}", ok + "\r\n" + std::string(10 * 1024 * 1024 + 1, ' '),
       "upstream unreachable: response too big for into_string"},
      // A body of exactly 10 MiB is read; not being JSON, it is quoted whole in the
      // parse form, whose compact text is then too long for any reply line.
      {"{server}", ok + "\r\n" + std::string(10 * 1024 * 1024, ' '),
       "upstream answer too large: 10485853 bytes"},
      {"{server}", "{five redirects}",
       "upstream unreachable: {url}: Too Many Redirects: reached max redirects (5)"},
      {"{server}", "HTTP/1.1 301 Moved\r\nLocation: http://[::1\r\nContent-Length: 0\r\n\r\n",
       "upstream unreachable: {url}: Bad URL: Bad redirection: http://[::1: invalid IPv6 address"},
      {"{server}", "HTTP/1.1 308 Permanent\r\nLocation: /x\r\nContent-Length: 4\r\n\r\nnull", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.base + " " + r.answer.substr(0, 60));
    loopback_server server;
    if (r.answer == "{five redirects}") {
      // The redirects arrive one per request on the same connection.
      std::vector<server_action> script;
      for (int i = 0; i < 5; ++i) {
        script.push_back(read_request());
        script.push_back(send("HTTP/1.1 302 Found\r\nLocation: /r\r\nContent-Length: 0\r\n\r\n"));
      }
      server.on_connection(script);
    } else {
      server.answer(r.answer);
    }
    std::string base = r.base;
    if (base == "{server}") base = server.base_url();
    const run_result got = run_against(base, call);
    EXPECT_EQ(got.exit_status, 0);
    std::string expected = r.error;
    if (auto at = expected.find("{url}"); at != std::string::npos) {
      expected.replace(at, 5, base + "/ask");
    }
    if (expected.empty()) {
      // Not a failure: the service's own answer, isError false.
      EXPECT_NE(got.out.find("\"isError\":false"), std::string::npos) << got.out;
      continue;
    }
    const std::string error = error_of(got);
    // The resolver's own message is the platform's: compare up to it.
    EXPECT_EQ(error.substr(0, expected.size()), expected);
  }
}

}  // namespace

namespace {

TEST(forward_process, the_body_is_the_arguments_whatever_the_params_hold) {
  struct row {
    std::string params, body;
  };
  const row rows[] = {
      {R"({"name":"ask"})", "{}"},
      {R"({"name":"ask","arguments":null})", "null"},
      {R"({"name":"ask","arguments":[3,"x"]})", R"([3,"x"])"},
      {R"({"arguments":{"b":{"d":1,"c":2},"a":1.50},"name":"ask"})",
       R"({"a":1.5,"b":{"c":2,"d":1}})"},
  };
  loopback_server server;
  std::string input;
  for (const row& r : rows) {
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    input += R"({"id":1,"method":"tools/call","params":)" + r.params + "}\n";
  }
  const run_result got = run_against(server.base_url(), input);
  EXPECT_EQ(got.exit_status, 0);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].params);
    const std::string& request = requests[i];
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), rows[i].body);
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(rows[i].body.size()) + "\r\n"),
              std::string::npos);
  }
}

}  // namespace

namespace {

// A password (or a lone user name) in the base URL is sent, but shows in no
// output: not the start-up line, not the "endpoint" member, not the failure
// text; the rest of the base URL shows as it was given.
TEST(forward_process, a_marker_password_shows_in_no_output) {
  const std::string marker = "S3cret";
  struct row {
    std::string base;           // "{port}" stands for the loopback service's port
    std::string shown;          // the endpoint as shown
    std::string authorization;  // the credentials sent, "" when nothing is sent
  };
  const row rows[] = {
      {"http://alice:S3cret@127.0.0.1:{port}/", "http://alice:***@127.0.0.1:{port}/",
       "alice:S3cret"},
      {"http:alice:S3cret@127.0.0.1:{port}", "http:alice:***@127.0.0.1:{port}", "alice:S3cret"},
      {"http:/\t/alice:S3cret@127.0.0.1:{port}", "http:/\t/alice:***@127.0.0.1:{port}",
       "alice:S3cret"},
      {"HTTP:\\\\alice:S3cret@127.0.0.1:{port}", "HTTP:\\\\alice:***@127.0.0.1:{port}",
       "alice:S3cret"},
      {"http:S3cret@127.0.0.1:{port}", "http:***@127.0.0.1:{port}", "S3cret:"},
      {"http://alice:S3cret/Marker@127.0.0.1:{port}", "http://***@127.0.0.1:{port}", ""},
      {"http://alice:S3cret@127.0.0.1:99999", "http://***@127.0.0.1:99999", ""},
      // Without "http://", the parser reads "user" or "mailto" as the
      // scheme: no request is made, and the password is still hidden.
      {"user:S3cret@127.0.0.1:{port}", "user:***@127.0.0.1:{port}", ""},
      {"alice:S3cret@localhost", "alice:***@localhost", ""},
      {"mailto:alice:S3cret@127.0.0.1:{port}", "mailto:alice:***@127.0.0.1:{port}", ""},
      // A password there may hold "/", "?" or "#".
      {"u:S3cret/x@127.0.0.1:{port}", "u:***@127.0.0.1:{port}", ""},
      {"u:S3cret?x@127.0.0.1:{port}", "u:***@127.0.0.1:{port}", ""},
      {"u:S3cret#x@127.0.0.1:{port}", "u:***@127.0.0.1:{port}", ""},
      // The query's values and the fragment are no more shown than a password.
      {"http://alice:S3cret@127.0.0.1:{port}?key=S3cret&v=#S3cret",
       "http://alice:***@127.0.0.1:{port}?key=***&v=#***", "alice:S3cret"},
  };
  const std::string call =
      R"({"id":1,"method":"tools/call","params":{"name":"ask","arguments":{}}})"
      "\n";
  for (const row& r : rows) {
    SCOPED_TRACE(r.base);
    loopback_server server;
    server.answer("HTTP/1.1 2000 OK\r\n\r\n");
    auto with_port = [&](std::string text) {
      if (auto at = text.find("{port}"); at != std::string::npos) {
        text.replace(at, 6, std::to_string(server.port()));
      }
      return text;
    };
    const run_result got = run_against(with_port(r.base), call);
    EXPECT_EQ(got.exit_status, 0);
    EXPECT_EQ(got.out.find(marker), std::string::npos) << got.out;
    EXPECT_EQ(got.err.find(marker), std::string::npos) << got.err;
    // Standard error shows a tab escaped, as it shows every control.
    std::string on_stderr = with_port(r.shown);
    if (auto tab = on_stderr.find('\t'); tab != std::string::npos) on_stderr.replace(tab, 1, "\\t");
    EXPECT_EQ(got.err.substr(0, got.err.find('\n')), startup_prefix + on_stderr);
    auto reply = json::parse_json(got.out);
    ASSERT_TRUE(reply) << got.out;
    const auto* structured = reply->find("result")->find("structuredContent");
    ASSERT_NE(structured, nullptr) << got.out;
    EXPECT_EQ(structured->find("endpoint")->as_string(), with_port(r.shown));
    const std::string error = structured->find("error")->as_string();
    if (r.authorization.empty()) {
      EXPECT_TRUE(error.starts_with("upstream unreachable: Bad URL: ")) << error;
      continue;
    }
    // The failure names the parsed URL, its credentials masked as well.
    EXPECT_NE(error.find("***@127.0.0.1:" + std::to_string(server.port()) + "/ask"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(": Bad Status: "), std::string::npos) << error;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("\r\nAuthorization: Basic " +
                                        http::base64_encode(r.authorization) + "\r\n"),
              std::string::npos)
        << server.requests()[0];
  }
}

}  // namespace
