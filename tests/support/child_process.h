#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// How a child_process starts.
struct child_options {
  // The test build's server unless given.
  std::string binary = VANTELMOR_CLIENT_BINARY;
  // The process starts with this limit on its descriptors (RLIMIT_NOFILE).
  std::optional<unsigned> max_open_files = std::nullopt;
  // The capacity of the pipe of its standard output (F_SETPIPE_SZ), for a
  // host that stops reading; the system's default unless given.
  std::optional<int> out_pipe_bytes = std::nullopt;
};

// The built server as a child process that a test talks to step by step:
// writes to its standard input when it chooses and reads its replies as they
// come. Standard error is collected and read once the process has ended.
class child_process {
 public:
  // Environment changes as for run_binary.
  explicit child_process(const std::map<std::string, std::optional<std::string>>& env,
                         child_options options = {});
  ~child_process();  // kills the process if it is still running
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  pid_t pid() const { return pid_; }
  void write(std::string_view bytes);
  void close_stdin();
  // The next line of standard output without its line feed, or nullopt when
  // output ends first. `limit` only keeps a broken test from hanging.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds{60});
  // Closes standard input if still open, reads the rest of standard output
  // and of standard error, and waits for the exit status.
  struct ending {
    std::string rest_of_out;
    std::string err;
    int exit_status = -1;
  };
  ending finish();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;  // read but not yet returned
  std::string err_;
};

// The release build of the server, build/release/vantelmor-client in the
// source tree, as the README's run command builds it: for process tests that
// measure what sanitizers would distort (memory, address space, the
// allocator's own cost). Their ctest entry requires that build.
// VANTELMOR_RELEASE_BINARY names another release binary to run instead: the
// build of an earlier commit, to see a test fail on the fault it pins.
inline std::string release_binary() {
  const char* other = std::getenv("VANTELMOR_RELEASE_BINARY");
  if (other != nullptr && *other != '\0') return other;
  return VANTELMOR_SOURCE_DIR "/build/release/vantelmor-client";
}

}  // namespace test_support
