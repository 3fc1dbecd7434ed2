/*
 * Starts a program with fork and execve, with a pipe on each of its three standard streams, and
 * lets the caller converse with it. Bytes read from standard output gather in a buffer from which
 * read_line() takes one line at a time; whatever it leaves there comes back from finish().
 * Standard error stays in its pipe until finish() drains both outputs and reaps the process. A
 * descriptor or pid that is no longer held is set to -1, which later calls and the destructor
 * check.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "support/run_binary.h"

extern char** environ;

namespace test_support {
namespace {

// Reads what is there from `fd` into `into`; false at end of output.
bool read_some(int fd, std::string& into) {
  // Makes one successful read of at most 64 KiB, which blocks if nothing is there, so callers poll
  // first. A read error other than EINTR counts as the end too.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, std::size_t(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

child_process::child_process(const std::map<std::string, std::optional<std::string>>& env,
                             child_options options) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the new program and of other children. A
  // stray copy of the stdin write end would keep end of input from ever arriving. The dup2 copies
  // on 0, 1 and 2 don't carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  if (options.out_pipe_bytes) (void)::fcntl(out[1], F_SETPIPE_SZ, *options.out_pipe_bytes);
  // Built before the fork, so that the child has nothing to allocate before execve. `envp` only
  // points into `strings`, which must stay alive and unchanged until then.
  const std::vector<std::string> strings = child_environment(env);
  std::vector<char*> envp;
  for (const auto& s : strings) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  const char* path = options.binary.c_str();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (options.max_open_files) {
      const rlimit limit{.rlim_cur = *options.max_open_files, .rlim_max = *options.max_open_files};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    char* argv[] = {const_cast<char*>(path), nullptr};
    ::execve(path, argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
}

child_process::~child_process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed process, so that no zombie is left behind.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {in_fd_, out_fd_, err_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void child_process::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A child that has closed its input ends the write silently (EPIPE, as SIGPIPE is ignored);
    // the rest of the bytes is dropped.
    if (n <= 0) return;
    bytes.remove_prefix(std::size_t(n));
  }
}

void child_process::close_stdin() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
}

std::optional<std::string> child_process::read_line(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // With "a\nb" buffered this returns "a" and keeps "b" for the next call.
    if (const auto lf = out_.find('\n'); lf != std::string::npos) {
      std::string line = out_.substr(0, lf);
      out_.erase(0, lf + 1);
      return line;
    }
    if (out_fd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    // A timeout or a signal goes round again, where the time left is worked out afresh.
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    if (!read_some(out_fd_, out_)) {
      ::close(out_fd_);
      out_fd_ = -1;
    }
  }
}

child_process::ending child_process::finish() {
  close_stdin();
  ending result;
  // Both pipes are drained together: a child blocked on a full standard error would never end its
  // standard output.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const bool is_out = fds[i].fd == out_fd_;
      int& fd = is_out ? out_fd_ : err_fd_;
      if (!read_some(fd, is_out ? out_ : err_)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The pid is reaped and may be reused, so the destructor must not signal it.
  pid_ = -1;
  result.rest_of_out = std::exchange(out_, std::string());
  result.err = std::exchange(err_, std::string());
  // -1 stands for death by a signal; 127 is also what the child gives when setrlimit or execve
  // fails.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace test_support
