#include "service/endpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/env_guard.h"

namespace service {
namespace {

using test_support::env_guard;

// The request URL keeps the base's path and query and puts the tool between
// them; a base without a query or a fragment gives "{base}/{tool}" with its
// trailing slashes removed, as always.
TEST(endpoint, the_tool_goes_after_the_path_and_before_the_query) {
  struct row {
    std::string_view base, url;
  };
  const row rows[] = {
      {"https://h", "https://h/gaps"},
      {"https://h/api///", "https://h/api/gaps"},
      {"", "/gaps"},
      {"///", "/gaps"},
      {" https://h/ ", " https://h/ /gaps"},
      {"https://h/api?k=v", "https://h/api/gaps?k=v"},
      {"https://h/api/?k=v&w=", "https://h/api/gaps?k=v&w="},
      {"https://h?k=v", "https://h/gaps?k=v"},
      {"https://h/api?", "https://h/api/gaps?"},
      {"https://h/api#f", "https://h/api/gaps"},
      {"https://h/api/?k=v#f?x", "https://h/api/gaps?k=v"},
      {"https://h/api#f?k=v", "https://h/api/gaps"},
      {"https://u:p@h/api?k=a/b", "https://u:p@h/api/gaps?k=a/b"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.base);
    EXPECT_EQ(request_url(r.base, "gaps"), r.url);
  }
}

// What announce_endpoint writes to a pipe.
std::string announced() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  const bool wrote = announce_endpoint(fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  ::close(fds[0]);
  return wrote ? out : "write failed";
}

// The start-up line shows the endpoint as a URL is shown everywhere (no
// password, no query value, no fragment) and as one line that no terminal
// acts on, cut at 256 bytes.
TEST(endpoint, the_start_up_line_shows_no_secret_and_is_one_line) {
  struct row {
    std::string value, shown;
  };
  const row rows[] = {
      {"http://127.0.0.1:9/api?api_key=SECRET123", "http://127.0.0.1:9/api?api_key=***"},
      {"https://user:pw@h/api?a=1&b=&c#frag", "https://user:***@h/api?a=***&b=&***#***"},
      {"u:Se/CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"u:Se?CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"u:Se#CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"http://h/\r[vantelmor-client] endpoint: https://x\x1b[1A\xe2\x80\xae",
       "http://h/\\r[vantelmor-client] endpoint: https://x\\x1b[1A\\u202e"},
      {"https://h/" + std::string(300, 'a'), "https://h/" + std::string(246, 'a') + "…"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    env_guard env("VANTELMOR_URL", r.value);
    EXPECT_EQ(announced(), "[vantelmor-client] endpoint: " + r.shown +
                               "\n[vantelmor-client] override with VANTELMOR_URL env var\n");
  }
}

// With VANTELMOR_LOG set, a VANTELMOR_URL that no call can use is named at
// start, with what is wrong and what a working value looks like.
TEST(endpoint, a_value_no_call_can_use_gets_a_start_up_line) {
  const std::string working =
      "; a working value looks like https://api.vantelmor.com (the default, used when it is "
      "unset) or http://127.0.0.1:8787/api\n";
  struct row {
    std::optional<std::string> value;
    std::optional<std::string> line;  // up to the working example
  };
  const row rows[] = {
      {std::nullopt, std::nullopt},
      {"\xff", std::nullopt},
      {"http://127.0.0.1:8787", std::nullopt},
      {"HTTPS://svc.example/api/?k=v", std::nullopt},
      {"", "[vantelmor-client] VANTELMOR_URL=: empty"},
      {"127.0.0.1:8787",
       "[vantelmor-client] VANTELMOR_URL=127.0.0.1:8787: no http:// or https:// "
       "at the start"},
      {"localhost:8787/api",
       "[vantelmor-client] VANTELMOR_URL=localhost:8787/api: no http:// or https:// at the "
       "start"},
      {"u:Se/CrEt@127.0.0.1:8787",
       "[vantelmor-client] VANTELMOR_URL=u:***@127.0.0.1:8787: no http:// or https:// at the "
       "start"},
      {"///", "[vantelmor-client] VANTELMOR_URL=///: no http:// or https:// at the start"},
      {"ftp://files.example/x?k=SECRET",
       "[vantelmor-client] VANTELMOR_URL=ftp://files.example/x?k=***: the scheme 'ftp' is "
       "neither http nor https"},
      {"http://127.0.0.1:99999",
       "[vantelmor-client] VANTELMOR_URL=http://127.0.0.1:99999: not a usable URL: invalid port "
       "number"},
      {"https://", "[vantelmor-client] VANTELMOR_URL=https://: not a usable URL: empty host"},
      {"http://u:SECRET@[::1/x\r",
       "[vantelmor-client] VANTELMOR_URL=http://***@[::1/x\\r: not a usable URL: invalid IPv6 "
       "address"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value.value_or("(unset)"));
    env_guard env("VANTELMOR_URL", r.value);
    const auto line = endpoint_problem_line();
    if (!r.line) {
      EXPECT_EQ(line, std::nullopt);
    } else {
      EXPECT_EQ(line, *r.line + working);
    }
  }
}

}  // namespace
}  // namespace service
