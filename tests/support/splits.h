#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The ways a test feeds `bytes` to a parser that takes them as they arrive:
// whole, a byte at a time, and split in two at every byte. An input longer
// than `every_byte_up_to` is split in two near both ends and at every
// `stride` bytes between, and not fed a byte at a time.
inline std::vector<std::vector<std::string_view>> splits_of(std::string_view bytes,
                                                            std::size_t every_byte_up_to = 4096,
                                                            std::size_t stride = 4093) {
  std::vector<std::vector<std::string_view>> out;
  out.push_back({bytes});
  const std::size_t n = bytes.size();
  auto split_at = [&](std::size_t at) { out.push_back({bytes.substr(0, at), bytes.substr(at)}); };
  if (n <= every_byte_up_to) {
    std::vector<std::string_view> bytewise;
    for (std::size_t i = 0; i < n; ++i) bytewise.push_back(bytes.substr(i, 1));
    out.push_back(std::move(bytewise));
    for (std::size_t at = 1; at < n; ++at) split_at(at);
    return out;
  }
  for (std::size_t at = 1; at < 64; ++at) split_at(at);
  for (std::size_t at = 64; at < n - 64; at += stride) split_at(at);
  for (std::size_t at = n - 64; at < n; ++at) split_at(at);
  return out;
}

// How `pieces` split the input, for a failure message: "whole", "bytewise"
// or "split at N".
inline std::string describe(const std::vector<std::string_view>& pieces) {
  if (pieces.size() == 1) return "whole";
  if (pieces.size() == 2) return "split at " + std::to_string(pieces[0].size());
  return "bytewise";
}

// A table row of a split test: the input bytes and what they come to.
struct split_row {
  std::string bytes, outcome;
};

// Feeds every row whole, byte by byte and split in two at every byte
// (splits_of); `run` turns the pieces into an outcome text, and all must
// equal the row's.
template <typename Run>
void check_split_rows(const std::vector<split_row>& rows, Run run) {
  for (const split_row& r : rows) {
    SCOPED_TRACE(r.bytes.substr(0, 80));
    for (const auto& pieces : splits_of(r.bytes)) {
      ASSERT_EQ(run(pieces), r.outcome) << describe(pieces);
    }
  }
}

}  // namespace test_support
