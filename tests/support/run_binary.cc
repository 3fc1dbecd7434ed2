/*
 * Runs the client binary as a child process, feeds its standard input and collects its two output
 * streams and the way it ended. Pipes and environment are prepared before the fork; afterwards the
 * parent closes the child's pipe ends, since a write end left open here would hide the end of the
 * output. One poll loop moves the bytes in both directions, and the child is reaped after it.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace test_support {
std::vector<std::string> child_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  // A map holds one value per name, so a change replaces the inherited entry instead of adding a
  // second one.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // Splits at the first '=', so a value may contain more: "A=b=c" gives "A" and "b=c".
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

run_result run_binary(const run_options& options) {
  ::signal(SIGPIPE, SIG_IGN);
  // With O_CLOEXEC the original descriptors vanish at execve, while the dup2 copies on 0 to 2
  // stay. Otherwise the child would hold the write end of its own input and not see it end.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return {};
  }
  if (options.stdout_reader_gone) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  const std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp;
  // These pointers refer into env_strings, which must stay unchanged until execve.
  for (const auto& s : env_strings) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  const char* path = VANTELMOR_CLIENT_BINARY;

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    if (options.stderr_path) {
      const int fd = ::open(options.stderr_path->c_str(), O_WRONLY);
      ::dup2(fd, 2);
    } else {
      ::dup2(err_pipe[1], 2);
    }
    if (options.close_stdin) ::close(0);
    if (options.close_stdout) ::close(1);
    if (options.close_stderr) ::close(2);
    std::vector<char*> argv;
    // The launcher becomes argv[0], the program executed, and receives the binary's path as its
    // first argument. execve does not search PATH.
    if (options.launcher) argv.push_back(const_cast<char*>(options.launcher->c_str()));
    argv.push_back(const_cast<char*>(path));
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  run_result result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.stdin_bytes.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  char buf[65536];
  // Writing and reading take turns here because a child blocked on a full output pipe may stop
  // reading its input.
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = ::write(in_fd, options.stdin_bytes.data() + written,
                                  options.stdin_bytes.size() - written);
        if (w > 0) written += std::size_t(w);
        // A child that closed its input early causes EPIPE; counting the rest as written closes
        // the pipe, and the output is still collected.
        if (w < 0 && errno != EAGAIN && errno != EINTR) written = options.stdin_bytes.size();
        if (written == options.stdin_bytes.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
      } else {
        const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
        if (r > 0) {
          (fds[i].fd == out_fd ? result.out : result.err).append(buf, std::size_t(r));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          ::close(fds[i].fd);
          (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
        }
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    // 127 is also what the child exits with when execve fails.
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace test_support
