#pragma once

#include <cstddef>

namespace base {

// The size of a huge page on the machines the server runs on: mapped
// storage is aligned to it and made of whole ones.
inline constexpr std::size_t huge_page_bytes = 2 << 20;

// Every size that decides what the process holds and what it gives back, in
// one place. main installs it at start, before any thread; the parts that
// hold memory read theirs from memory(). Until then (in tests, benchmarks and
// fuzz targets) the same defaults hold, so that what is measured in process
// is what the server does, except for the allocator's settings, which only
// install_memory_policy makes.
struct memory_policy {
  // One threshold for the allocator and for big_buffer: a block from this
  // size up is a mapping of its own, given back when it is freed. A big
  // buffer this large is mapped in whole huge pages with huge pages asked
  // for, and kept warm for the next call (see big_buffer.h): its memory is
  // faulted in 2 MiB at a time, not 4 KiB, and growing it moves its pages
  // instead of copying them.
  std::size_t map_threshold_bytes = 256 * 1024;
  // Free memory at the top of the heap past this goes back to the system.
  std::size_t trim_threshold_bytes = 128 * 1024;
  // The released mappings of big buffers kept for the next call, at most
  // this much in all: the next call writes pages that are already there.
  std::size_t warm_bytes = 8 << 20;

  // Standard input: what one read between calls asks for at first, and how
  // far the reader's buffer grows for a long line.
  std::size_t input_read_bytes = 64 * 1024;
  std::size_t max_input_buffer_bytes = 4 << 20;
  // Input queued during a call, past which standard input is not read until
  // the call is over, and what one read during a call asks for.
  std::size_t max_queued_bytes = 8 << 20;
  std::size_t queue_read_bytes = 64 * 1024;
  // A line's buffer, and the queue's, is kept for the next lines up to this
  // size; past it, it is given back once it empties.
  std::size_t kept_line_bytes = 1 << 20;

  // What one read of an answer asks for when its length is not known.
  std::size_t body_read_bytes = 256 * 1024;
  // The JSON reader's scratch stacks are kept from one text to the next up
  // to this size each.
  std::size_t kept_scratch_bytes = 256 * 1024;
  // The stack of a name lookup's thread. getaddrinfo and the NSS modules it
  // loads need a few tens of KiB: glibc puts its larger buffers on the heap
  // and keeps its stack allocations within a quarter of the thread's stack.
  // This leaves room for that and for a sanitizer's frames; the default of
  // 8 MiB would only reserve address space for every lookup that hangs.
  std::size_t lookup_stack_bytes = 256 * 1024;
};

// The policy in force: the installed one, else the defaults.
const memory_policy& memory() noexcept;

// Installs `policy` for the process and sets the allocator to it: blocks
// from map_threshold_bytes up mapped on their own, the top of the heap
// trimmed past trim_threshold_bytes, one arena (the name lookup threads
// allocate little, and an arena of their own would reserve 64 MiB of address
// space each). Set explicitly, the thresholds also stay where they are
// instead of rising as large blocks come and go. False when the allocator
// refused a setting; the policy is in force for the rest either way. Call
// once, before any thread starts.
bool install_memory_policy(const memory_policy& policy);

}  // namespace base
