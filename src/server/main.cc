#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

// A tool call with a large answer works in tens of megabytes of fresh
// memory, handed back after the reply; on this kind of machine most of its
// time went to the page faults of touching it, 4 KiB at a time. glibc asks
// the kernel for transparent huge pages when its tunable says so, and reads
// its tunables only as a process starts: so the program starts itself once
// more with the tunable set (a 10 MiB answer of small integers took 1.7 s of
// CPU before, 0.3 s after). Tunables already set by whoever started the
// program are left as they are, which also ends the second start.
// The program's own file, when this process was started by executing it:
// not when the dynamic loader was run as a command with the program as its
// argument (then /proc/self/exe is the loader, and starting that again would
// end the server), nor once the file has been replaced on disk.
std::optional<std::string> own_executable() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::nullopt;
  exe[n] = '\0';
  const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  char real[PATH_MAX];
  if (started_as == nullptr || ::realpath(started_as, real) == nullptr) return std::nullopt;
  if (std::strcmp(real, exe) != 0) return std::nullopt;
  return std::string(exe);
}

void start_again_with_huge_pages(char** argv) {
  if (std::getenv("GLIBC_TUNABLES") != nullptr) return;
  const auto exe = own_executable();
  if (!exe) return;
  if (::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1) != 0) return;
  ::execv(exe->c_str(), argv);
  // No second start: go on without.
  ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace

int main(int, char** argv) {
  start_again_with_huge_pages(argv);
  open_closed_standard_streams();
  // Writing to a pipe whose reader has gone must come back as EPIPE, to end
  // the loop with a failure line, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  if (!service::announce_endpoint(STDERR_FILENO)) return 101;

  server::line_reader in(STDIN_FILENO);
  return server::serve(in, STDOUT_FILENO, STDERR_FILENO);
}
