#include "base/big_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory_policy.h"

namespace {

constexpr std::size_t mib = 1024 * 1024;

// True while every page of [p, p + bytes) is mapped in this process.
bool is_mapped_range(const void* p, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  std::vector<unsigned char> residency((bytes + page - 1) / page + 1);
  return ::mincore(reinterpret_cast<void*>(start), bytes, residency.data()) == 0;
}

// The VmFlags line of the mapping that holds `p`, from /proc/self/smaps.
std::string vm_flags_at(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long from = 0, to = 0;
    char permissions[5];
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) == 3) {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

void fill_pattern(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 4093) p[i] = static_cast<char>(i / 4093 * 7 + 1);
  if (n > 0) p[n - 1] = 'z';
}

bool has_pattern(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n - 1; i += 4093) {
    if (p[i] != static_cast<char>(i / 4093 * 7 + 1)) return false;
  }
  return p[n - 1] == 'z';
}

TEST(big_buffer, storage_from_the_threshold_up_is_mapped_on_its_own) {
  struct row {
    std::size_t bytes;
    bool is_mapped;
  };
  const std::size_t threshold = base::memory().map_threshold_bytes;
  const row rows[] = {
      {1, false},          {threshold - 1, false}, {threshold, true}, {threshold + 1, true},
      {2 * mib + 1, true}, {5 * mib, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    base::big_buffer b(r.bytes);
    EXPECT_EQ(b.is_mapped(), r.is_mapped);
    ASSERT_GE(b.capacity(), r.bytes);
    // Every byte asked for can be written and read back.
    fill_pattern(b.data(), r.bytes);
    EXPECT_TRUE(has_pattern(b.data(), r.bytes));
    if (r.is_mapped) {
      EXPECT_EQ(b.capacity() % (2 * mib), 0u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % (2 * mib), 0u);
      EXPECT_TRUE(is_mapped_range(b.data(), b.capacity()));
    }
  }
  EXPECT_EQ(base::big_buffer(0).data(), nullptr);
}

TEST(big_buffer, a_mapping_asks_for_huge_pages) {
  if (::access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) {
    GTEST_SKIP() << "no transparent huge pages in this kernel";
  }
  base::big_buffer b(4 * mib);
  const std::string flags = vm_flags_at(b.data());
  ASSERT_NE(flags, "");
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

TEST(big_buffer, growing_keeps_the_bytes_across_the_threshold) {
  struct row {
    std::size_t from, to;
  };
  const std::size_t threshold = base::memory().map_threshold_bytes;
  const row rows[] = {
      {4096, threshold / 2},           // heap to heap
      {threshold / 2, threshold - 1},  // still the heap
      {threshold / 2, threshold},      // heap to a mapping
      {threshold, 2 * mib + 1},        // mapping to a larger one
      {4 * mib, 64 * mib},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + " to " + std::to_string(r.to));
    base::big_buffer b(r.from);
    fill_pattern(b.data(), r.from);
    b.grow(r.to, r.from);
    ASSERT_GE(b.capacity(), r.to);
    EXPECT_EQ(b.is_mapped(), r.to >= threshold);
    EXPECT_TRUE(has_pattern(b.data(), r.from));
    b.data()[r.to - 1] = 'e';  // the new room is writable
    EXPECT_EQ(b.data()[r.to - 1], 'e');
  }
}

TEST(big_buffer, mapped_storage_goes_back_to_the_system_but_a_warm_start) {
  // When the buffer goes: all but its first 8 MiB, which the next buffer
  // that fits in them takes, already written.
  base::release_warm_mappings();
  char* gone = nullptr;
  std::size_t gone_bytes = 0;
  {
    base::big_buffer b(32 * mib);
    fill_pattern(b.data(), 32 * mib);
    gone = b.data();
    gone_bytes = b.capacity();
    ASSERT_TRUE(is_mapped_range(gone, gone_bytes));
  }
  constexpr std::size_t warm = 8 * mib;
  EXPECT_TRUE(is_mapped_range(gone, warm));
  EXPECT_FALSE(is_mapped_range(gone + warm, gone_bytes - warm));
  EXPECT_EQ(errno, ENOMEM);
  {
    base::big_buffer next(6 * mib);
    EXPECT_EQ(next.data(), gone);
    EXPECT_EQ(next.capacity(), warm);
    // Its pages are the ones written before.
    EXPECT_EQ(next.data()[4093 * 100], static_cast<char>(100 * 7 + 1));
  }
  {
    // A buffer larger than every kept mapping starts with the kept pages,
    // moved over its start: none stays behind unused.
    base::big_buffer larger(20 * mib);
    EXPECT_NE(larger.data(), gone);
    EXPECT_FALSE(is_mapped_range(gone, warm));
    EXPECT_EQ(larger.data()[4093 * 100], static_cast<char>(100 * 7 + 1));
    EXPECT_EQ(larger.data()[warm], 0);  // the rest is fresh
    gone = larger.data();
  }
  base::release_warm_mappings();
  EXPECT_FALSE(is_mapped_range(gone, warm));
  EXPECT_EQ(errno, ENOMEM);

  // When it grows elsewhere, and when another buffer is moved over it.
  base::big_buffer b(4 * mib);
  fill_pattern(b.data(), 4 * mib);
  const void* before = b.data();
  b.grow(32 * mib, 4 * mib);
  if (b.data() != before) {
    EXPECT_FALSE(is_mapped_range(before, 4 * mib));
  }
  const void* replaced = b.data();
  b = base::big_buffer(2 * mib);
  EXPECT_FALSE(is_mapped_range(replaced, 32 * mib));
  base::big_buffer taken(std::move(b));
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_TRUE(taken.is_mapped());
}

TEST(big_array, grows_from_the_heap_into_a_mapping_keeping_its_elements) {
  struct slot {
    std::uint64_t a, b;
  };
  base::big_array<slot> tape;
  constexpr std::size_t count = 3 * mib / sizeof(slot);  // 3 MiB, past the threshold
  for (std::size_t i = 0; i < count; ++i) tape.push_back({i, ~i});
  EXPECT_TRUE(tape.is_mapped());
  ASSERT_EQ(tape.size(), count);
  for (std::size_t i = 0; i < count; i += 997) {
    ASSERT_EQ(tape[i].a, i);
    ASSERT_EQ(tape[i].b, ~i);
  }

  base::big_array<char> text;
  text.append("abc", 3);
  char* room = text.room(2 * mib);
  room[0] = 'd';
  room[2 * mib - 1] = 'e';
  text.commit(2 * mib);
  EXPECT_TRUE(text.is_mapped());
  EXPECT_EQ(base::as_text(text).substr(0, 4), "abcd");
  EXPECT_EQ(text[text.size() - 1], 'e');
  text.truncate(3);
  EXPECT_EQ(base::as_text(text), "abc");
}

}  // namespace
