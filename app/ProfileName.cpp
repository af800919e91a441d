/*
 * Builds the default profile path from the program's directory, then lets the command line
 * override it, with matchesPattern recognising the option.
 */
#include "app/ProfileName.h"

#include <cstddef>

bool matchesPattern(const std::string& text, const std::string& pattern) {
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t starPattern = std::string::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (starPattern != std::string::npos) {
      // The last star takes one more character and matching resumes after it: for "ab" against
      // "*b" it first takes nothing, then "a".
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string chooseProfileFileName(const std::vector<std::string>& arguments,
                                  const std::string& programPath) {
  std::string name = "PHOVA.INI";
  const std::string& program =
      !arguments.empty() && arguments[0].find_first_of("/\\") != std::string::npos ? arguments[0]
                                                                                   : programPath;
  const auto separator = program.find_last_of("/\\");
  // The separator is kept: "/opt/phova" gives "/opt/PHOVA.INI".
  if (separator != std::string::npos) name = program.substr(0, separator + 1) + name;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string upper = arguments[i];
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Only the copy is upper-cased, so the path keeps its case. There is no break, because the
    // last match wins; a bare "/I=" gives an empty name.
    if (matchesPattern(upper, "/I=*")) name = arguments[i].substr(3);
  }
  return name;
}
