#pragma once

#include <string>

namespace test_support {

// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);

// tests/data/<name> in the source tree.
std::string data_path(const std::string& name);

}  // namespace test_support
