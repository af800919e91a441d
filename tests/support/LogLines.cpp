/*
 * Searches logged lines by comparing them whole, never by a part of a line.
 */
#include "tests/support/LogLines.h"

#include <algorithm>

namespace test {

testing::AssertionResult inOrder(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) {
      auto failure = testing::AssertionFailure() << "missing in order: \"" << line << "\"\nlines:";
      for (const auto& logged : lines) failure << "\n  " << logged;
      return failure;
    }
    // Steps past the match, so a line expected twice must also have been logged twice.
    ++at;
  }
  return testing::AssertionSuccess();
}

std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& marker) {
  const auto last = std::find(lines.rbegin(), lines.rend(), marker);
  // base() of a reverse iterator points one past the match, where the wanted lines begin. With no
  // match it is begin(), which gives all the lines.
  return {last.base(), lines.end()};
}

int occurrences(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace test
