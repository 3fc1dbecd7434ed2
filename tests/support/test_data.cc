/*
 * Loads test files byte for byte, and joins their names to the directory the VANTELMOR_TEST_DATA
 * macro gives at compile time.
 */
#include "support/test_data.h"

#include <fstream>
#include <iterator>

namespace test_support {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string data_path(const std::string& name) {
  return std::string(VANTELMOR_TEST_DATA) + "/" + name;
}

}  // namespace test_support
