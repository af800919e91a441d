/*
 * Makes a uniquely named directory under the system's temporary folder, builds paths inside it and
 * removes the whole tree on destruction.
 */
#include "tests/launcher/TemporaryDirectory.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test {

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "phova-XXXXXX").string();
  // mkdtemp writes the chosen name over the X letters, so it needs a writable buffer that ends in
  // NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  path_ = name.data();
}

TemporaryDirectory::~TemporaryDirectory() {
  // With an error code, remove_all reports a file system error here instead of throwing from the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryDirectory::file(const std::string& name) const { return path_ + "/" + name; }

}  // namespace test
