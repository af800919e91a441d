#pragma once

#include <string>
#include <vector>

// The profile file the program uses: "PHOVA.INI" in the program's own
// directory, or the rest of the last argument that begins with "/I=" in
// either case. The program's directory is argument 0's; when argument 0 names
// no directory (the program was found through PATH), it is programPath's,
// the program's real path.
std::string chooseProfileFileName(const std::vector<std::string>& arguments,
                                  const std::string& programPath = {});

// Wildcard match: '*' any run of characters, '?' any one character.
bool matchesPattern(const std::string& text, const std::string& pattern);
