// The built binary with standard streams inherited in non-blocking mode: a
// stream that is not ready is waited on, so a host that reads or writes
// slowly gets every reply.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "support/test_data.h"

extern char** environ;

namespace {

// The server as a child process on three pipes; the ends a test asks for
// are non-blocking on the child's side. The parent's ends are non-blocking
// too, so that the test never waits on a pipe the child does not serve.
class server_process {
 public:
  server_process(bool nonblocking_stdin, bool nonblocking_stdout) {
    ::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in_pipe[0], 0);
      ::dup2(out_pipe[1], 1);
      ::dup2(err_pipe[1], 2);
      if (nonblocking_stdin) ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
      if (nonblocking_stdout) {
        ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
        ::fcntl(2, F_SETFL, ::fcntl(2, F_GETFL) | O_NONBLOCK);
      }
      char* argv[] = {const_cast<char*>(VANTELMOR_CLIENT_BINARY), nullptr};
      ::execve(VANTELMOR_CLIENT_BINARY, argv, environ);
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    for (int fd : {in_, out_, err_}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  }

  ~server_process() {
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Writes what the child's stdin takes now of `pending`, dropping it from
  // there; closes stdin once all is written (or the child has gone).
  void feed(std::string& pending, bool close_when_done) {
    while (in_ >= 0 && !pending.empty()) {
      const ssize_t n = ::write(in_, pending.data(), pending.size());
      if (n > 0) {
        pending.erase(0, std::size_t(n));
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else if (n < 0 && errno != EINTR) {
        pending.clear();
      }
    }
    if (in_ >= 0 && pending.empty() && close_when_done) {
      ::close(in_);
      in_ = -1;
    }
  }

  // Reads one chunk of at most `stdout_bytes` from stdout (none when 0), and
  // all of stderr that is there, after waiting up to `timeout_ms` for either.
  // False once both have ended.
  bool read_some(std::size_t stdout_bytes, int timeout_ms) {
    pollfd fds[2] = {{stdout_bytes != 0 ? out_ : -1, POLLIN, 0}, {err_, POLLIN, 0}};
    ::poll(fds, 2, timeout_ms);
    if (out_ >= 0 && stdout_bytes != 0) take(out_, out, stdout_bytes);
    if (err_ >= 0) take(err_, err, 0);
    return out_ >= 0 || err_ >= 0;
  }

  // Bytes waiting in the stdout pipe, and its capacity.
  std::size_t stdout_waiting() const {
    int n = 0;
    ::ioctl(out_, FIONREAD, &n);
    return std::size_t(n);
  }
  std::size_t stdout_capacity() const { return std::size_t(::fcntl(out_, F_GETPIPE_SZ)); }

  // True once the child has exited (it is not reaped here).
  bool has_exited() const {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

  // True while the child sleeps in the kernel: waiting on a stream.
  bool is_sleeping() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
  }

  // Waits for the child to sleep or exit, reading its stderr meanwhile.
  void wait_until_idle() {
    while (!is_sleeping() && !has_exited()) read_some(0, 1);
  }

  // Reads both outputs to their end and returns the exit status.
  int finish() {
    if (in_ >= 0) {
      ::close(in_);
      in_ = -1;
    }
    while (read_some(65536, 100)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;
  std::string err;

 private:
  // Reads from `fd` into `into`: one read of at most `chunk_bytes`, or
  // everything there is when `chunk_bytes` is 0. Closes `fd` at its end.
  static void take(int& fd, std::string& into, std::size_t chunk_bytes) {
    char buf[65536];
    const std::size_t max = chunk_bytes != 0 && chunk_bytes < sizeof buf ? chunk_bytes : sizeof buf;
    for (;;) {
      const ssize_t n = ::read(fd, buf, max);
      if (n > 0) {
        into.append(buf, std::size_t(n));
        if (chunk_bytes != 0) return;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      ::close(fd);
      fd = -1;
      return;
    }
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

TEST(nonblocking_streams, a_slow_reader_of_a_nonblocking_stdout_gets_every_reply) {
  // 200 short requests with long replies: all the input fits in the stdin
  // pipe, the replies are many times what the stdout pipe holds.
  const std::string golden =
      test_support::read_file(test_support::data_path("tools_list.golden.json"));
  ASSERT_FALSE(golden.empty());
  const std::string catalogue = golden.substr(0, golden.find_last_not_of('\n') + 1);
  std::string in, expected;
  for (int id = 0; id < 200; ++id) {
    in += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})" + "\n";
    expected +=
        R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":)" + catalogue + "}\n";
  }
  server_process server(false, true);
  server.feed(in, true);
  ASSERT_TRUE(in.empty());

  // Nothing is read until the server sleeps or has gone. With its input all
  // there, it can only sleep waiting for room in the full stdout pipe.
  server.wait_until_idle();
  // Then a little at a time, so that the pipe fills up again and again.
  while (server.out.size() < expected.size() && server.read_some(4096, 100)) ::usleep(500);
  EXPECT_EQ(server.finish(), 0) << server.err;
  EXPECT_TRUE(server.out == expected) << server.out.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(server.err.find("Error"), std::string::npos) << server.err;
}

// Pings, one line each, and their replies.
void make_pings(int count, std::string& in, std::string& expected) {
  for (int i = 0; i < count; ++i) {
    const std::string id = "\"ping " + std::to_string(i) + "\"";
    in += R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})" + "\n";
    expected += R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})" + "\n";
  }
}

TEST(nonblocking_streams, a_nonblocking_stdin_that_is_empty_is_waited_on) {
  std::string in, expected;
  make_pings(3, in, expected);
  server_process server(true, false);

  // Each line goes in only once the server, past its start-up lines, sleeps
  // or has gone: every read of stdin before it finds the pipe empty.
  while (std::count(server.err.begin(), server.err.end(), '\n') < 2 && !server.has_exited()) {
    server.read_some(0, 10);
  }
  std::size_t line_start = 0;
  while (line_start < in.size()) {
    server.wait_until_idle();
    const std::size_t line_end = in.find('\n', line_start) + 1;
    std::string line = in.substr(line_start, line_end - line_start);
    while (!line.empty() && !server.has_exited()) server.feed(line, false);
    line_start = line_end;
    const std::size_t want = expected.find('\n', server.out.size()) + 1;
    while (server.out.size() < want && server.read_some(65536, 100) && !server.has_exited()) {
    }
  }
  server.wait_until_idle();
  EXPECT_EQ(server.finish(), 0) << server.err;
  EXPECT_TRUE(server.out == expected) << server.out.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(server.err.find("Error"), std::string::npos) << server.err;
}

}  // namespace
