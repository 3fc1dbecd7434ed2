#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/memory_policy.h"
#include "base/os_error.h"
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

base::unexpected<error> system_failure(int code) {
  return base::unexpected(error{.failed = error::what::lookup_os, .code = code});
}

// The free lookup slots of the process: an eventfd in semaphore mode whose
// count is the number of lookups that may still begin. A read takes one slot,
// a write of 1 gives one back. Made by the first lookup (again by the next
// one if that failed) and never closed: workers still blocked in a resolver
// give their slot back whenever they return, even while the process exits.
struct lookup_slots {
  std::mutex mu;
  int fd = -1;
};

base::result<int, base::os_error> slots_fd() {
  static lookup_slots slots;
  const std::lock_guard lock(slots.mu);
  if (slots.fd < 0) {
    slots.fd = ::eventfd(max_pending_lookups, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (slots.fd < 0) return base::unexpected(base::os_error{errno});
  }
  return slots.fd;
}

void give_slot_back(int slots) {
  // The count never passes max_pending_lookups, far below the eventfd's
  // ceiling, so adding 1 cannot fail.
  const std::uint64_t one = 1;
  (void)!::write(slots, &one, sizeof one);
}

// What a lookup comes to when a wait of it fails: poll's own failure is the
// lookup's.
base::unexpected<error> wait_failed(error e) {
  if (e.failed == error::what::timed_out) return base::unexpected(deadline_passed());
  if (e.failed == error::what::os) return system_failure(e.code);
  return base::unexpected(std::move(e));
}

// Takes a slot, waiting in wait_ready for one to be given back while all are
// held: by `until` and beside `watch`, as every wait of the call. A read of
// the eventfd that fails otherwise fails as poll would, with its errno.
base::result<void, error> take_slot(int slots, const deadline& until, side_watch* watch) {
  for (;;) {
    std::uint64_t taken = 0;
    if (::read(slots, &taken, sizeof taken) == sizeof taken) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return base::unexpected(error{.failed = error::what::os, .code = errno});
    if (auto freed = wait_ready(slots, POLLIN, until, watch); !freed) {
      return base::unexpected(freed.error());
    }
  }
}

// What a worker thread starts with; the thread owns it. `shared` comes last,
// so that it goes first: once the resolver's copy is gone, so is the eventfd
// of a lookup its waiter gave up.
struct lookup_task {
  resolver work;
  std::string name;
  std::string service;
  int slots = -1;
  std::shared_ptr<pending_lookup> shared;
};

void* run_lookup(void* arg) {
  std::unique_ptr<lookup_task> task(static_cast<lookup_task*>(arg));
  lookup_result got = task->work(task->name, task->service);
  {
    const std::lock_guard lock(task->shared->mu);
    task->shared->answer = std::move(got);
  }
  // Adding 1 to a fresh eventfd cannot fail; the waiter only polls it.
  const std::uint64_t one = 1;
  (void)!::write(task->shared->done.get(), &one, sizeof one);
  // The resolver's copy, and the shared state with its descriptor when the
  // waiter has let go, are freed before the slot is given back: what the
  // lookups hold stays within what their slots allow.
  const int slots = task->slots;
  task.reset();
  give_slot_back(slots);
  return nullptr;
}

// Starts `task` on a detached thread with a small stack.
base::result<void, base::os_error> start_worker(std::unique_ptr<lookup_task> task) {
  pthread_attr_t attr;
  if (const int rc = ::pthread_attr_init(&attr); rc != 0) {
    return base::unexpected(base::os_error{rc});
  }
  int rc = ::pthread_attr_setstacksize(&attr, base::memory().lookup_stack_bytes);
  if (rc == 0) rc = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (rc == 0) rc = ::pthread_create(&thread, &attr, run_lookup, task.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return base::unexpected(base::os_error{rc});
  (void)task.release();  // the thread owns it now
  return {};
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
  if (rc == EAI_SYSTEM) return system_failure(saved_errno);
  if (rc != 0) return base::unexpected(error{.failed = error::what::lookup, .code = rc});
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

lookup_result lookup_name(const resolver& resolve, std::string host, std::string port,
                          const deadline& until, side_watch* watch) {
  if (watch != nullptr && watch->abandoned()) return base::unexpected(call_abandoned());
  if (until.expired()) return base::unexpected(deadline_passed());

  const auto slots = slots_fd();
  if (!slots) return system_failure(slots.error().code);
  if (auto taken = take_slot(*slots, until, watch); !taken) return wait_failed(taken.error());

  auto shared = std::make_shared<pending_lookup>();
  shared->done = unique_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shared->done.is_open()) {
    const int code = errno;
    give_slot_back(*slots);
    return system_failure(code);
  }
  // Detached: nothing may wait for a resolver that does not return. The
  // worker owns its copies of the resolver and the name, and gives the slot
  // back when the resolver returns.
  auto started = start_worker(std::make_unique<lookup_task>(
      lookup_task{.work = resolve ? resolve : resolver(system_resolve),
                  .name = std::move(host),
                  .service = std::move(port),
                  .slots = *slots,
                  .shared = shared}));
  if (!started) {
    give_slot_back(*slots);
    return system_failure(started.error().code);
  }

  if (auto ready = wait_ready(shared->done.get(), POLLIN, until, watch); !ready) {
    return wait_failed(ready.error());
  }
  // The eventfd is written only after the answer is in.
  const std::lock_guard lock(shared->mu);
  return std::move(*shared->answer);
}

}  // namespace net
