// The functions a portable build adds for glibc 2.31
// (packaging/portable/glibc_compat.cc), as the static libstdc++ and libgcc
// use them: exceptions are found and caught through _dl_find_object, and
// std::random_device draws from arc4random. Built in portable builds alone.

#include <gtest/gtest.h>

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

}  // namespace
