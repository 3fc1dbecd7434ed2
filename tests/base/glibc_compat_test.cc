// The functions a portable build adds for glibc 2.31
// (packaging/portable/glibc_compat.cc), as the static libstdc++ and libgcc
// use them: exceptions are found and caught through _dl_find_object, and
// std::random_device draws from arc4random. Built in portable builds alone.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

extern "C" {
struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};
int _dl_find_object(void* address, dl_find_object* result);
std::uint32_t arc4random_uniform(std::uint32_t upper_bound);
long __isoc23_strtol(const char* text, char** end, int base);
unsigned long __isoc23_strtoul(const char* text, char** end, int base);
long long __isoc23_strtoll(const char* text, char** end, int base);
unsigned long long __isoc23_strtoull(const char* text, char** end, int base);
}

namespace {

[[gnu::noinline]] void throw_through(int depth) {
  if (depth == 0) throw std::runtime_error("from below");
  throw_through(depth - 1);
}

TEST(glibc_compat, an_exception_unwinds_through_frames_and_is_caught) {
  std::string caught;
  try {
    throw_through(5);
  } catch (const std::runtime_error& e) {
    caught = e.what();
  }
  EXPECT_EQ(caught, "from below");
}

TEST(glibc_compat, dl_find_object_finds_the_program_and_its_frame_table) {
  dl_find_object found{};
  const auto code = reinterpret_cast<void*>(&throw_through);
  ASSERT_EQ(_dl_find_object(code, &found), 0);
  EXPECT_LE(found.dlfo_map_start, code);
  EXPECT_GT(found.dlfo_map_end, code);
  EXPECT_NE(found.dlfo_eh_frame, nullptr);

  int on_the_stack = 0;
  EXPECT_EQ(_dl_find_object(&on_the_stack, &found), -1);
}

TEST(glibc_compat, random_device_and_arc4random_draw_from_the_kernel) {
  std::random_device device;
  std::set<unsigned> draws;
  for (int i = 0; i < 8; ++i) draws.insert(device());
  EXPECT_GT(draws.size(), 1u);

  for (std::uint32_t bound : {1u, 2u, 3u, 1000u, 0x80000001u}) {
    for (int i = 0; i < 64; ++i) EXPECT_LT(arc4random_uniform(bound), bound);
  }
  EXPECT_EQ(arc4random_uniform(0), 0u);
}

TEST(glibc_compat, c23_strtol_reads_a_0b_prefix_where_the_base_allows_it) {
  struct row {
    const char* text;
    int base;
    long value;
    std::size_t used;
    int error;
  };
  const row rows[] = {
      {"0b101", 0, 5, 5, 0},
      {"  -0B11z", 2, -3, 7, 0},
      {"0b101", 10, 0, 1, 0},  // not a prefix in base 10: "0", then "b"
      {"0b2", 0, 0, 1, 0},     // no binary digit after it: "0"
      {"0x1f", 0, 31, 4, 0},
      {"-0b1000000000000000000000000000000000000000000000000000000000000000", 0, LONG_MIN, 67, 0},
      {"0b1000000000000000000000000000000000000000000000000000000000000000", 0, LONG_MAX, 66,
       ERANGE},
  };
  for (const row& r : rows) {
    char* end = nullptr;
    errno = 0;
    EXPECT_EQ(__isoc23_strtol(r.text, &end, r.base), r.value) << r.text;
    EXPECT_EQ(static_cast<std::size_t>(end - r.text), r.used) << r.text;
    EXPECT_EQ(errno, r.error) << r.text;
  }
  char* end = nullptr;
  EXPECT_EQ(__isoc23_strtoul("-0b1", &end, 0), ULONG_MAX);
  EXPECT_EQ(__isoc23_strtoul("0b11", &end, 2), 3ul);
  EXPECT_EQ(__isoc23_strtoul("077", &end, 0), 63ul);
  EXPECT_EQ(__isoc23_strtoll("-0b110", &end, 0), -6ll);
  EXPECT_EQ(__isoc23_strtoull("0B111", &end, 2), 7ull);
}

}  // namespace
