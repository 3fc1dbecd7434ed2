// Preloaded (LD_PRELOAD) into the built server by process tests, so that a
// name lookup can hang in the real program without a test seam in it:
// getaddrinfo for the name "hang.test" blocks, as a lookup whose name server
// never answers. When it begins it creates the file that
// VANTELMOR_TEST_LOOKUP_STARTED names, so the test knows the lookup is under
// way. After 15 s (or the whole seconds that VANTELMOR_TEST_LOOKUP_SECONDS
// gives) it gives up with EAI_AGAIN, so that a server that waits for it still
// ends. Every other name goes to the next getaddrinfo (libc's).
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
  if (node != nullptr && std::strcmp(node, "hang.test") == 0) {
    if (const char* path = std::getenv("VANTELMOR_TEST_LOOKUP_STARTED")) {
      const int fd = ::open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    const char* seconds = std::getenv("VANTELMOR_TEST_LOOKUP_SECONDS");
    timespec left{.tv_sec = seconds != nullptr ? std::atol(seconds) : 15, .tv_nsec = 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return EAI_AGAIN;
  }
  using getaddrinfo_fn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<getaddrinfo_fn>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, res);
}
