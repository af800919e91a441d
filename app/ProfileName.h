#pragma once

#include <string>
#include <vector>

// The profile file the program uses: "PHOVA.INI" in the program's own
// directory (from argument 0), or the rest of the last argument that begins
// with "/I=" in either case.
std::string chooseProfileFileName(const std::vector<std::string>& arguments);

// Wildcard match: '*' any run of characters, '?' any one character.
bool matchesPattern(const std::string& text, const std::string& pattern);
