#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "server/line_reader.h"
#include "server/message_loop.h"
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

}  // namespace

int main() {
  open_closed_standard_streams();
  // Writing to a pipe whose reader has gone must come back as EPIPE, to end
  // the loop with a failure line, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  if (!service::announce_endpoint(STDERR_FILENO)) return 101;

  server::line_reader in(STDIN_FILENO);
  return server::serve(in, STDOUT_FILENO, STDERR_FILENO);
}
