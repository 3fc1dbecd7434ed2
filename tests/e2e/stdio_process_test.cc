// The built binary over real pipes: reply bytes, start-up lines, exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

TEST(stdio_process, help_and_version_answer_on_stdout_and_other_arguments_are_ignored) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                           "\n";
  const auto run_with = [&](std::vector<std::string> args) {
    run_options options;
    options.stdin_bytes = ping;
    options.env["VANTELMOR_URL"] = "http://127.0.0.1:9";
    options.args = std::move(args);
    return run_binary(options);
  };
  const std::string usage_first_line = "Usage: vantelmor-client [--help | --version]";
  struct row {
    std::vector<std::string> args;
    std::string first_line;  // of standard output
  };
  for (const row& r : std::vector<row>{
           {{"--help"}, usage_first_line},
           {{"-h", "ignored"}, usage_first_line},
           {{"--version"}, "vantelmor-client 0.1.0"},
           {{"-V"}, "vantelmor-client 0.1.0"},
       }) {
    SCOPED_TRACE(r.args.front());
    const auto result = run_with(r.args);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), r.first_line);
    EXPECT_EQ(result.err, "");  // no start-up lines, and standard input is not read
    EXPECT_EQ(result.exit_status, 0);
  }
  EXPECT_EQ(run_with({"--version"}).out, "vantelmor-client 0.1.0\n");
  EXPECT_NE(run_with({"--help"}).out.find("  VANTELMOR_URL "), std::string::npos);

  // Any other argument, even before --help, leaves the server serving.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--verbose"}, {"serve", "--help"}, {"-v"}, {"--help=1"}}) {
    SCOPED_TRACE(args.front());
    const auto result = run_with(args);
    EXPECT_EQ(result.out, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                          "\n");
    EXPECT_EQ(result.err,
              "[vantelmor-client] endpoint: http://127.0.0.1:9\n"
              "[vantelmor-client] override with VANTELMOR_URL env var\n");
    EXPECT_EQ(result.exit_status, 0);
  }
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
      {"http://127.0.0.1:9/api?api_key=SECRET123&v=#frag",
       "http://127.0.0.1:9/api?api_key=***&v=#***"},
      {"u:Se/CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      // One line, whatever the variable holds.
      {"http://h/\r[vantelmor-client] endpoint: x\n\x1b[1A\xe2\x80\xae",
       "http://h/\\r[vantelmor-client] endpoint: x\\n\\x1b[1A\\u202e"},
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

// How many programs a start of the server executes, its own included: the
// server runs under ptrace, which reports each execve it makes. Standard
// input is empty, so it exits once it has started.
int execs_of_one_start() {
  // LeakSanitizer, in a sanitized build, attaches to the process at exit
  // with ptrace, which a traced process refuses: it is left out here.
  const auto environment = test_support::child_environment(
      {{"VANTELMOR_URL", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"}});
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VANTELMOR_CLIENT_BINARY), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(VANTELMOR_CLIENT_BINARY, argv, envp.data());
    ::_exit(127);
  }
  // The first exec stops the child; from there on each exec is an event.
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  int execs = 1;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? execs : -1;
    if (WIFSIGNALED(status)) return -1;
    long pass_on = 0;
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXEC << 8)) {
      ++execs;
    } else {
      pass_on = WSTOPSIG(status);  // a signal for the server: delivered
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, pass_on);
  }
}

// The server starts once: no second execve of itself, which a host or a
// sandbox that watches execve would see, and which would run every step of
// the start twice.
TEST(stdio_process, starts_with_one_exec) { EXPECT_EQ(execs_of_one_start(), 1); }

// Started through the dynamic loader run as a command, it serves as usual.
TEST(stdio_process, serves_when_started_through_the_dynamic_loader) {
  run_options through_loader = with_input(R"({"id":2,"method":"ping"})"
                                          "\n");
  through_loader.launcher = "/lib64/ld-linux-x86-64.so.2";
  const auto result = run_binary(through_loader);
  EXPECT_EQ(result.out, R"({"id":2,"jsonrpc":"2.0","result":{}})"
                        "\n");
  EXPECT_EQ(result.exit_status, 0);
}

// --help and --version that have nowhere to print say so on standard error
// and end with status 1. Enabled once main answers them through
// server::answer_command.
TEST(stdio_process, help_and_version_with_standard_output_closed_fail_and_say_so) {
  struct row {
    std::string arg;
    bool reader_gone;  // else descriptor 1 closed at start
    std::string err;
  };
  const row rows[] = {
      {"--help", false, "Error: cannot print the help: standard output is closed\n"},
      {"--version", false, "Error: cannot print the version: standard output is closed\n"},
      {"-V", true, "Error: cannot print the version: Broken pipe\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.arg);
    run_options options;
    options.env["VANTELMOR_URL"] = "http://127.0.0.1:9";
    options.args = {r.arg};
    options.close_stdout = !r.reader_gone;
    options.stdout_reader_gone = r.reader_gone;
    const auto result = run_binary(options);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.exit_status, 1);
  }
}

// With VANTELMOR_LOG set, a VANTELMOR_URL that no call can use is named at
// start; without it, standard error holds the two start-up lines alone. The
// log's value is read in any case. Enabled once main writes
// service::endpoint_problem_line() and reads VANTELMOR_LOG without regard to
// case.
TEST(stdio_process, an_unusable_url_is_named_at_start_when_the_log_is_on) {
  const std::string working =
      "; a working value looks like https://api.vantelmor.com (the default, used when it is "
      "unset) or http://127.0.0.1:8787/api\n";
  struct row {
    std::string url;
    std::optional<std::string> log;
    std::string third_line;
  };
  const row rows[] = {
      {"", "calls", "[vantelmor-client] VANTELMOR_URL=: empty" + working},
      {"127.0.0.1:8787", "CALLS",
       "[vantelmor-client] VANTELMOR_URL=127.0.0.1:8787: no http:// or https:// at the start" +
           working},
      {"127.0.0.1:8787", std::nullopt, ""},
      {"http://127.0.0.1:9", "Steps", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.url + " " + r.log.value_or("(unset)"));
    auto options = with_input("");
    options.env["VANTELMOR_URL"] = r.url;
    options.env["VANTELMOR_LOG"] = r.log;
    const auto result = run_binary(options);
    EXPECT_EQ(result.err, "[vantelmor-client] endpoint: " + r.url +
                              "\n[vantelmor-client] override with VANTELMOR_URL env var\n" +
                              r.third_line);
    EXPECT_EQ(result.exit_status, 0);
  }
}
