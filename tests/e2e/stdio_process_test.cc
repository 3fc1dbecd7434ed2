// The built binary over real pipes: reply bytes, start-up lines, exit statuses.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/request_rows.h"
#include "support/run_binary.h"
#include "support/test_data.h"

using test_support::run_binary;
using test_support::run_options;

namespace {

const std::string default_startup =
    "[vantelmor-client] endpoint: https://api.vantelmor.com\n"
    "[vantelmor-client] override with VANTELMOR_URL env var\n";

run_options with_input(std::string in) {
  run_options o;
  o.stdin_bytes = std::move(in);
  o.env["VANTELMOR_URL"] = std::nullopt;
  return o;
}

}  // namespace

TEST(stdio_process, answers_each_line_exactly) {
  const auto rows = test_support::request_rows();
  std::string in, expected;
  for (const auto& r : rows) {
    in += r.in + "\n";
    if (!r.out.empty()) expected += r.out + "\n";
  }
  // The last line has no line feed and is answered all the same.
  in += R"({"id":"last","method":"ping"})";
  expected += R"({"id":"last","jsonrpc":"2.0","result":{}})"
              "\n";

  const auto result = run_binary(with_input(in));
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, default_startup);
  EXPECT_EQ(result.exit_status, 0);
}

TEST(stdio_process, tools_list_reply_is_byte_for_byte_the_golden_file) {
  const auto result = run_binary(with_input(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                                            "\n"
                                            R"({"method":"tools/list","params":{"cursor":"x"}})"
                                            "\n"));
  const std::string golden =
      test_support::read_file(test_support::data_path("tools_list.golden.json"));
  ASSERT_FALSE(golden.empty());
  const std::string catalogue = golden.substr(0, golden.find_last_not_of('\n') + 1);
  EXPECT_EQ(result.out, R"({"id":1,"jsonrpc":"2.0","result":)" + catalogue + "}\n" +
                            R"({"id":null,"jsonrpc":"2.0","result":)" + catalogue + "}\n");
}

TEST(stdio_process, stream_failures_end_the_process_with_status_1) {
  {
    SCOPED_TRACE("a line that is not UTF-8 stops the loop there");
    const auto result = run_binary(with_input(R"({"id":1,"method":"ping"})"
                                              "\n"
                                              "{\"id\":\"\xFF\"}\n"
                                              R"({"id":2,"method":"ping"})"
                                              "\n"));
    EXPECT_EQ(result.out, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                          "\n");
    EXPECT_EQ(result.err, default_startup +
                              "Error: Error { kind: InvalidData, message: \"stream did not contain "
                              "valid UTF-8\" }\n");
    EXPECT_EQ(result.exit_status, 1);
  }
  {
    SCOPED_TRACE("the host closed standard output");
    auto options = with_input(R"({"id":1,"method":"ping"})"
                              "\n");
    options.stdout_reader_gone = true;
    const auto result = run_binary(options);
    EXPECT_EQ(
        result.err,
        default_startup + "Error: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n");
    EXPECT_EQ(result.exit_status, 1);
  }
}

TEST(stdio_process, closed_or_unwritable_standard_streams) {
  {
    SCOPED_TRACE("empty input");
    const auto result = run_binary(with_input(""));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, default_startup);
    EXPECT_EQ(result.exit_status, 0);
  }
  {
    SCOPED_TRACE("closed stdin reads as end of input");
    auto options = with_input("");
    options.close_stdin = true;
    const auto result = run_binary(options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
  }
  {
    SCOPED_TRACE("closed stdout discards replies");
    auto options = with_input(R"({"id":1,"method":"ping"})"
                              "\n");
    options.close_stdout = true;
    const auto result = run_binary(options);
    EXPECT_EQ(result.err, default_startup);
    EXPECT_EQ(result.exit_status, 0);
  }
  {
    SCOPED_TRACE("closed stderr: start-up lines discarded, requests served");
    auto options = with_input(R"({"id":1,"method":"ping"})"
                              "\n");
    options.close_stderr = true;
    const auto result = run_binary(options);
    EXPECT_EQ(result.out, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                          "\n");
    EXPECT_EQ(result.exit_status, 0);
  }
  {
    SCOPED_TRACE("stderr that cannot be written stops before any input is read");
    auto options = with_input(R"({"id":1,"method":"ping"})"
                              "\n");
    options.stderr_path = "/dev/full";
    const auto result = run_binary(options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 101);
  }
}

TEST(stdio_process, startup_line_shows_the_endpoint_without_secrets) {
  struct row {
    std::optional<std::string> env;
    std::string shown;
  };
  const row rows[] = {
      {std::nullopt, "https://api.vantelmor.com"},
      {"", ""},
      {"http://localhost:8080/base///", "http://localhost:8080/base///"},
      {"\xFF\xFE", "https://api.vantelmor.com"},
      {"https://user:secret@graph.example/x", "https://user:***@graph.example/x"},
      {"https://t0ken@graph.example", "https://***@graph.example"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    auto options = with_input("");
    options.env["VANTELMOR_URL"] = r.env;
    const auto result = run_binary(options);
    EXPECT_EQ(result.err, "[vantelmor-client] endpoint: " + r.shown +
                              "\n[vantelmor-client] override with VANTELMOR_URL env var\n");
  }
}

// The server starts itself once more with glibc's huge-page tunable set (a
// large call touches tens of megabytes of fresh memory), and leaves tunables
// that its starter set alone. Started through the dynamic loader, where
// starting /proc/self/exe again would start the loader, it does not.
TEST(stdio_process, starts_once_more_with_huge_pages_only_when_that_is_safe) {
  const auto tunables_of = [](std::map<std::string, std::optional<std::string>> env) {
    env["VANTELMOR_URL"] = std::nullopt;
    test_support::child_process child(env);
    child.write("{\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(child.read_line(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    std::string environ_text =
        test_support::read_file("/proc/" + std::to_string(child.pid()) + "/environ");
    EXPECT_EQ(child.finish().exit_status, 0);
    for (std::size_t at = 0; at < environ_text.size();) {
      const std::size_t end = environ_text.find('\0', at);
      const std::string entry = environ_text.substr(at, end - at);
      if (entry.starts_with("GLIBC_TUNABLES=")) return entry.substr(15);
      at = end == std::string::npos ? end : end + 1;
    }
    return std::string("(unset)");
  };
  EXPECT_EQ(tunables_of({{"GLIBC_TUNABLES", std::nullopt}}), "glibc.malloc.hugetlb=1");
  EXPECT_EQ(tunables_of({{"GLIBC_TUNABLES", "glibc.malloc.check=0"}}), "glibc.malloc.check=0");

  run_options through_loader = with_input(R"({"id":2,"method":"ping"})"
                                          "\n");
  through_loader.launcher = "/lib64/ld-linux-x86-64.so.2";
  through_loader.env["GLIBC_TUNABLES"] = std::nullopt;
  const auto result = run_binary(through_loader);
  EXPECT_EQ(result.out, R"({"id":2,"jsonrpc":"2.0","result":{}})"
                        "\n");
  EXPECT_EQ(result.exit_status, 0);
}
