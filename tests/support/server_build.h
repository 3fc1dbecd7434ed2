#pragma once

// The two builds a process test that judges figures of the server (its
// memory, its address space, its time) runs one scenario on. The release
// build is the one a user gets, and only its figures are judged. The test
// build (the sanitizers' in the test command) goes through the same scenario
// for its replies and exit status: its figures are the sanitizers' allocator,
// quarantine and shadow memory, and differ from one compiler to the next.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/child_process.h"

namespace test_support {

enum class server_build { test, release };

// How a failure names the build it ran on.
inline void PrintTo(server_build build, std::ostream* out) {
  *out << (build == server_build::release ? "the release build" : "the test build");
}

// A process test that runs on both builds: TEST_P over a fixture derived
// from this, instantiated with both_builds() and build_name.
class on_both_builds : public testing::TestWithParam<server_build> {
 protected:
  std::string binary() const {
    return GetParam() == server_build::release ? release_binary() : VANTELMOR_CLIENT_BINARY;
  }
  // Whether this run judges the server's figures: on the release build only.
  bool judges_figures() const { return GetParam() == server_build::release; }
};

inline auto both_builds() { return testing::Values(server_build::test, server_build::release); }

// "test_build" or "release_build", the end of each instance's name.
inline std::string build_name(const testing::TestParamInfo<server_build>& info) {
  return info.param == server_build::release ? "release_build" : "test_build";
}

}  // namespace test_support
