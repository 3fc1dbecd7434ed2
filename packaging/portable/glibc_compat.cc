// The few glibc functions that the static libraries of a newer toolchain and
// release (libstdc++, libgcc, OpenSSL, ICU) call but glibc 2.31 lacks, for
// the portable binaries built against glibc 2.31 (cmake/portable.cmake links
// this into each of their programs). Each stands in for glibc's own, with the
// same contract; a program linked with them binds to these, never to a later
// glibc's.

#include <ctype.h>
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstddef>

extern "C" {

// glibc 2.32: nonzero while the process has one thread, which lets
// libstdc++ skip atomic operations. Zero is always correct: the atomic path.
char __libc_single_threaded = 0;

// glibc 2.36: random bytes from the kernel; like glibc's, it never fails
// and ends the process when the kernel cannot give any.
void arc4random_buf(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got > 0) {
      out += got;
      size -= static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      abort();
    }
  }
}

uint32_t arc4random(void) {
  uint32_t value;
  arc4random_buf(&value, sizeof value);
  return value;
}

uint32_t arc4random_uniform(uint32_t upper_bound) {
  if (upper_bound < 2) return 0;
  // Values below 2^32 mod upper_bound would make the low results likelier.
  const uint32_t floor = -upper_bound % upper_bound;
  for (;;) {
    const uint32_t value = arc4random();
    if (value >= floor) return value % upper_bound;
  }
}

// glibc 2.35: the object that holds an address and its exception-handling
// frame table, which libgcc's unwinder asks for when an exception is thrown.
// The layout is glibc's on every architecture that has no data base or
// entry count in it (x86-64, arm64).
struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};

namespace {

struct find_request {
  uintptr_t address;
  dl_find_object* result;
  bool found;
};

int find_in_object(dl_phdr_info* info, size_t, void* data) {
  auto* request = static_cast<find_request*>(data);
  uintptr_t start = UINTPTR_MAX;
  uintptr_t end = 0;
  bool holds = false;
  void* eh_frame = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      if (begin < start) start = begin;
      if (begin + segment.p_memsz > end) end = begin + segment.p_memsz;
      if (request->address >= begin && request->address < begin + segment.p_memsz) holds = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(begin);
    }
  }
  if (!holds) return 0;
  request->result->dlfo_flags = 0;
  request->result->dlfo_map_start = reinterpret_cast<void*>(start);
  request->result->dlfo_map_end = reinterpret_cast<void*>(end);
  request->result->dlfo_link_map = nullptr;
  request->result->dlfo_eh_frame = eh_frame;
  request->found = true;
  return 1;
}

}  // namespace

int _dl_find_object(void* address, dl_find_object* result) {
  find_request request{reinterpret_cast<uintptr_t>(address), result, false};
  dl_iterate_phdr(find_in_object, &request);
  return request.found ? 0 : -1;
}

// glibc 2.38: strtol, strtoul, strtoll and strtoull under C23 rules, to
// which glibc's headers from 2.38 on send C++ code (a toolchain on Debian 13
// built its libraries against them). C23 adds one thing: with base 0 or 2,
// a "0b" or "0B" before binary digits is a prefix, as "0x" is for base 16.
namespace {

// Where the binary digits start when `text` is (after blanks and a sign) a
// 0b prefix that base allows, or nullptr; `negative` tells the sign.
const char* binary_digits(const char* text, int base, bool& negative) {
  if (base != 0 && base != 2) return nullptr;
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B') && (p[2] == '0' || p[2] == '1')) return p + 2;
  return nullptr;
}

}  // namespace

unsigned long __isoc23_strtoul(const char* text, char** end, int base) {
  bool negative = false;
  const char* digits = binary_digits(text, base, negative);
  if (digits == nullptr) return strtoul(text, end, base);
  const int saved = errno;
  errno = 0;
  const unsigned long magnitude = strtoul(digits, end, 2);
  if (errno == ERANGE) return ULONG_MAX;
  errno = saved;
  return negative ? -magnitude : magnitude;
}

long __isoc23_strtol(const char* text, char** end, int base) {
  bool negative = false;
  const char* digits = binary_digits(text, base, negative);
  if (digits == nullptr) return strtol(text, end, base);
  const int saved = errno;
  errno = 0;
  const unsigned long magnitude = strtoul(digits, end, 2);
  const unsigned long limit =
      negative ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
  if (errno == ERANGE || magnitude > limit) {
    errno = ERANGE;
    return negative ? LONG_MIN : LONG_MAX;
  }
  errno = saved;
  if (!negative) return static_cast<long>(magnitude);
  return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
}

// long long is long on the targets the portable binaries are built for.
static_assert(sizeof(long long) == sizeof(long), "an LP64 target");

long long __isoc23_strtoll(const char* text, char** end, int base) {
  return __isoc23_strtol(text, end, base);
}

unsigned long long __isoc23_strtoull(const char* text, char** end, int base) {
  return __isoc23_strtoul(text, end, base);
}

}  // extern "C"
