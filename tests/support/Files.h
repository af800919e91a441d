#pragma once

#include <string>

namespace test {

// The whole file as it is on disk; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace test
