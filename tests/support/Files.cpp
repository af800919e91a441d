/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged; writing replaces what the
 * file held before.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <sstream>

namespace test {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace test
