// CPU time of whole starts of two programs, taken in turn: each run is
// started with standard input, output and error on /dev/null and reaped with
// wait4, whose resource usage is the child's user and system time. Alternating
// keeps the ratio meaningful when the machine's speed drifts.
//
//   start_cpu RUNS PROGRAM_A PROGRAM_B
//
// Prints one JSON object: the per-run CPU microseconds of each program.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// One start of `program`; the child's CPU time in microseconds, or -1.
long run_once(const char* program) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    char* argv[] = {const_cast<char*>(program), nullptr};
    ::execve(program, argv, environ);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

std::string list(const std::vector<long>& xs) {
  std::string out = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(xs[i]);
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: start_cpu RUNS PROGRAM_A PROGRAM_B\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<long> a, b;
  // One start of each first, not counted: the files are then in the page cache.
  if (run_once(argv[2]) < 0 || run_once(argv[3]) < 0) {
    std::fprintf(stderr, "start_cpu: a program did not start\n");
    return 1;
  }
  for (int i = 0; i < runs; ++i) {
    a.push_back(run_once(argv[2]));
    b.push_back(run_once(argv[3]));
  }
  std::printf("{\"a\":%s,\"b\":%s}\n", list(a).c_str(), list(b).c_str());
  return 0;
}
