#pragma once

#include <string>

// The program's version and build date, shown by the about box and the first
// line of the debug log.
namespace version {

constexpr int major = 1;
constexpr int minor = 0;
constexpr char revision = 'a';
constexpr const char* buildDate = "2026 December 21";
constexpr const char* programName = "PHOVA for OS/2";

// "1.0a"
inline std::string text() {
  return std::to_string(major) + "." + std::to_string(minor) + std::string(1, revision);
}

}  // namespace version
