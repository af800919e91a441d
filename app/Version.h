#pragma once

#include <string>

// The program's version and build date, shown by the about box and the first
// line of the debug log.
namespace version {

constexpr int major = 1;
constexpr int minor = 0;
constexpr char revision = 'a';
constexpr const char* programName = "PHOVA for OS/2";

// The date the program was built, as "2026 December 5".
std::string buildDate();
// A compiler's __DATE__ ("Dec  5 2026") in that form.
std::string buildDateFrom(const char* compilerDate);

// "1.0a"
inline std::string text() {
  return std::to_string(major) + "." + std::to_string(minor) + std::string(1, revision);
}

}  // namespace version
