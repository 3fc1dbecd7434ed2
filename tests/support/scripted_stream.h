#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/byte_stream.h"

namespace test_support {

// A byte_stream without a socket: reads replay canned bytes, at most `chunk`
// bytes per read, then end the stream or fail with a scripted error. Writes are
// recorded.
class scripted_stream final : public net::byte_stream {
 public:
  explicit scripted_stream(std::string bytes, std::size_t chunk = 1 << 20)
      : bytes_(std::move(bytes)), chunk_(std::max<std::size_t>(chunk, 1)) {}

  // After the canned bytes, reads fail with `e` instead of ending the stream.
  scripted_stream& then_fail(net::error e) {
    end_error_ = std::move(e);
    return *this;
  }
  // Writes fail with `e`.
  scripted_stream& fail_writes(net::error e) {
    write_error_ = std::move(e);
    return *this;
  }

  base::result<std::size_t, net::error> read_some(char* buf, std::size_t len) override {
    ++reads_;
    if (pos_ == bytes_.size()) {
      if (end_error_) return base::unexpected(*end_error_);
      return std::size_t{0};
    }
    const std::size_t n = std::min({len, chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

  base::result<void, net::error> write_all(std::string_view bytes) override {
    if (write_error_) return base::unexpected(*write_error_);
    written_.append(bytes);
    return {};
  }

  void set_deadline(const net::deadline& until) override { deadlines_.push_back(until.at()); }

  const std::string& written() const { return written_; }
  const std::vector<net::deadline::clock::time_point>& deadlines() const { return deadlines_; }
  std::size_t reads() const { return reads_; }
  std::size_t unread() const { return bytes_.size() - pos_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::optional<net::error> end_error_;
  std::optional<net::error> write_error_;
  std::string written_;
  std::vector<net::deadline::clock::time_point> deadlines_;
  std::size_t reads_ = 0;
};

}  // namespace test_support
