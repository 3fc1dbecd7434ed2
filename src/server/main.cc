#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/memory_policy.h"
#include "base/version.h"
#include "base/write_fd.h"
#include "http/http_client.h"
#include "server/call_log.h"
#include "server/command_line.h"
#include "server/line_reader.h"
#include "server/message_loop.h"
#include "server/report_settings.h"
#include "service/connection_setup.h"
#include "service/endpoint.h"

namespace {

// A standard stream closed at start is opened on /dev/null, so that input
// reads as an immediate end and output is discarded, and so that no socket
// or file opened later lands on descriptor 0, 1 or 2.
void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// The settings of every tool call: 10 s for each connection setup and 30 s
// for the whole exchange, the program's user agent, and connections as
// `connections` makes them: unless VANTELMOR_PROXY or VANTELMOR_CA_FILE say
// otherwise, names looked up by the system resolver, and https trusting the
// built-in anchors only (the configuration is built at the first https
// connection, not at start-up).
http::client_settings call_settings(service::connection_setup connections) {
  return http::client_settings{.connect_limit = std::chrono::seconds{10},
                               .overall_limit = std::chrono::seconds{30},
                               .user_agent = std::string(base::program_agent),
                               .open_stream = std::move(connections.open_stream)};
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that its owner lets go of goes back to the system by itself, as
  // the policy says; an allocator that refuses a setting keeps its own.
  (void)base::install_memory_policy(base::memory_policy{});
  // --help and --version say so when they have nowhere to print.
  const bool stdout_was_closed = server::is_closed(STDOUT_FILENO);
  open_closed_standard_streams();

  // Writing to a pipe whose reader has gone must come back as EPIPE, to end
  // the loop with a failure line, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  // --help and --version answer on standard output, without the start-up
  // lines, and the program ends there.
  if (const auto which = server::read_command_line(argc, argv); which != server::command::serve) {
    return server::answer_command(which, stdout_was_closed, STDOUT_FILENO, STDERR_FILENO);
  }

  if (!service::announce_endpoint(STDERR_FILENO)) return 101;
  // VANTELMOR_PROXY and VANTELMOR_CA_FILE are read once, here; each that is
  // set says so in a start-up line.
  service::connection_setup connections = service::read_connection_setup(
      std::getenv("VANTELMOR_PROXY"), std::getenv("VANTELMOR_CA_FILE"));
  for (const std::string& line : connections.startup_lines) {
    if (!base::write_fd(STDERR_FILENO, line)) return 101;
  }
  // VANTELMOR_LOG is read once, here; the reports' intervals are the
  // defaults of report_settings.
  const server::log_setting log = server::read_log_setting(std::getenv("VANTELMOR_LOG"));
  if (log.unknown) {
    if (!base::write_fd(STDERR_FILENO, server::unknown_log_line(*log.unknown))) return 101;
  }
  // With the log on, a VANTELMOR_URL that no call could use is named now,
  // not at the first call.
  if (log.level != server::log_level::none || log.unknown) {
    if (const auto problem = service::endpoint_problem_line()) {
      if (!base::write_fd(STDERR_FILENO, *problem)) return 101;
    }
  }
  const server::report_settings reports{.log = log.level};

  server::line_reader in(STDIN_FILENO);
  return server::serve(in, STDOUT_FILENO, STDERR_FILENO, call_settings(std::move(connections)),
                       reports);
}
