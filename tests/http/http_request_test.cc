#include "http/http_request.h"

#include <gtest/gtest.h>

namespace http {
namespace {

// Every request carries the fixed lines, Content-Type included, without the
// caller naming them.
TEST(http_request, head_lines_come_in_fixed_order) {
  http::header_list h;
  h.add("Content-Length", "17");
  h.add("Authorization", "Basic dTpw");
  EXPECT_EQ(http::request_head("POST", "/verify", "example.com", "vantelmor-client/0.1.0", h),
            "POST /verify HTTP/1.1\r\n"
            "Host: example.com\r\n"
            "User-Agent: vantelmor-client/0.1.0\r\n"
            "Accept: */*\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 17\r\n"
            "Authorization: Basic dTpw\r\n"
            "\r\n");
}

TEST(http_request, caller_lines_replace_fixed_lines_and_values_are_trimmed) {
  http::header_list h;
  h.add("host", "other");
  h.add("ACCEPT", "  text/plain\t");
  h.add("content-type", "text/plain");
  EXPECT_EQ(http::request_head("GET", "/", "example.com", "ua", h),
            "GET / HTTP/1.1\r\nUser-Agent: ua\r\nhost: other\r\nACCEPT: text/plain\r\n"
            "content-type: text/plain\r\n\r\n");
}

TEST(http_request, adding_replaces_same_name_except_x_headers) {
  http::header_list h;
  h.add("A", "1");
  h.add("a", "2");  // another name byte for byte: kept
  h.add("A", "3");
  h.add("x-n", "1");
  h.add("x-n", "2");
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"a: 2", "A: 3", "x-n: 1", "x-n: 2"}));
  h.remove("A");  // removal ignores case
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"x-n: 1", "x-n: 2"}));
  EXPECT_TRUE(h.contains("X-N"));
}

TEST(http_request, first_invalid_line_checks_name_and_value_bytes) {
  struct row {
    std::string_view name, value;
    bool valid;
  };
  const row rows[] = {
      {"Content-Type", "application/json", true},
      {"!#$%&'*+-.^_`|~", "v", true},
      {"X", "tab\tand ~", true},
      {"", "v", false},
      {"a b", "v", false},
      {"a\"", "v", false},
      {"A", "line\nbreak", false},
      {"A", std::string_view("nul\0x", 5), false},
      {"A", "del\x7f", false},
      {"A", "\xc3\xa9", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + "|" + std::string(r.value));
    http::header_list h;
    h.add("Ok", "fine");
    h.add(r.name, r.value);
    const auto bad = http::first_invalid_line(h);
    if (r.valid) {
      EXPECT_FALSE(bad);
    } else {
      ASSERT_TRUE(bad);
      EXPECT_EQ(*bad, std::string(r.name) + ": " + std::string(r.value));
    }
  }
}

}  // namespace
}  // namespace http
