#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/unique_fd.h"

namespace net {
namespace {

struct addrinfo_free {
  void operator()(addrinfo* p) const noexcept { freeaddrinfo(p); }
};
using addrinfo_ptr = std::unique_ptr<addrinfo, addrinfo_free>;

// What a lookup's worker and its waiter share. Each holds a reference; the
// last one to let go frees it, closing the eventfd, so a waiter that gave up
// leaves nothing behind once the worker is done, and a worker that finishes
// first leaves its answer for the waiter.
struct pending_lookup {
  std::mutex mu;
  std::optional<lookup_result> answer;  // set by the worker, under mu
  unique_fd done;                       // eventfd, written once `answer` is set
};

lookup_result system_failure(int code) {
  return base::unexpected(lookup_error{.code = EAI_SYSTEM, .os_code = code});
}

}  // namespace

lookup_result system_resolve(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  const int saved_errno = errno;
  addrinfo_ptr list(found);
  if (rc != 0) return base::unexpected(lookup_error{.code = rc, .os_code = saved_errno});
  std::vector<resolved_address> out;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    resolved_address a;
    a.family = ai->ai_family;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  return out;
}

std::optional<resolved_address> ip_literal_address(std::string_view host, std::uint16_t port) {
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  const std::string text(host);  // inet_pton reads up to a NUL
  resolved_address a;
  if (bracketed || text.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.address);
    if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) != 1) return std::nullopt;
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    a.family = AF_INET6;
    a.length = sizeof(sockaddr_in6);
    return a;
  }
  auto* in4 = reinterpret_cast<sockaddr_in*>(&a.address);
  if (::inet_pton(AF_INET, text.c_str(), &in4->sin_addr) != 1) return std::nullopt;
  in4->sin_family = AF_INET;
  in4->sin_port = htons(port);
  a.family = AF_INET;
  a.length = sizeof(sockaddr_in);
  return a;
}

base::result<lookup_result, lookup_wait_failure> lookup_name(const resolver& resolve,
                                                             std::string host, std::string port,
                                                             const deadline& until,
                                                             side_watch* watch) {
  if (watch != nullptr && watch->abandoned()) {
    return base::unexpected(lookup_wait_failure::abandoned);
  }
  if (until.expired()) return base::unexpected(lookup_wait_failure::timed_out);

  auto shared = std::make_shared<pending_lookup>();
  shared->done = unique_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shared->done.is_open()) return system_failure(errno);
  try {
    // Detached: nothing may wait for a resolver that does not return. The
    // worker owns its copies of the resolver and the name.
    std::thread([shared, work = resolve ? resolve : resolver(system_resolve),
                 name = std::move(host), service = std::move(port)] {
      lookup_result got = work(name, service);
      {
        const std::lock_guard lock(shared->mu);
        shared->answer = std::move(got);
      }
      // Adding 1 to a fresh eventfd cannot fail; the waiter only polls it.
      const std::uint64_t one = 1;
      (void)!::write(shared->done.get(), &one, sizeof one);
    }).detach();
  } catch (const std::system_error& e) {
    return system_failure(e.code().value());
  }

  auto ready = wait_ready(shared->done.get(), POLLIN, until, watch);
  if (!ready) {
    switch (ready.error().why) {
      case wait_failure::reason::timed_out:
        return base::unexpected(lookup_wait_failure::timed_out);
      case wait_failure::reason::abandoned:
        return base::unexpected(lookup_wait_failure::abandoned);
      case wait_failure::reason::os:
        break;
    }
    return system_failure(ready.error().os_code);
  }
  // The eventfd is written only after the answer is in.
  const std::lock_guard lock(shared->mu);
  return std::move(*shared->answer);
}

}  // namespace net
