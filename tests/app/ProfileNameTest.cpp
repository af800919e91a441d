/*
 * Tables of cases check two functions: chooseProfileFileName, which takes the last /I= option
 * after the program name or else puts PHOVA.INI in the program's directory, and matchesPattern,
 * which compares whole texts with * and ? patterns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ProfileName.h"

namespace {

// programPath matters when the first argument is absent or names no directory. One case passes ""
// for it and gets a bare PHOVA.INI; the others keep the default.
struct NameCase {
  std::vector<std::string> arguments;
  std::string profile;
  std::string programPath = "/opt/phova/bin/phova";
};

void PrintTo(const NameCase& c, std::ostream* out) {
  for (const auto& argument : c.arguments) *out << argument << ' ';
}

class ProfileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ProfileNameTest, ChoosesTheProfileFile) {
  EXPECT_EQ(chooseProfileFileName(GetParam().arguments, GetParam().programPath),
            GetParam().profile);
}

// The option letter counts in either case, but only with = right behind it, and the last match
// wins. Without one, the directory ends at the last slash or backslash of argument 0, which is not
// itself read as an option: "/I=ignored-as-program-name" has the directory "/" and gives
// "/PHOVA.INI".
INSTANTIATE_TEST_SUITE_P(
    Arguments, ProfileNameTest,
    testing::Values(NameCase{{"C:\\APPS\\PHOVA.EXE"}, "C:\\APPS\\PHOVA.INI"},
                    NameCase{{"D:/tools/cam\\bin/prog"}, "D:/tools/cam\\bin/PHOVA.INI"},
                    NameCase{{"/usr/bin/phova"}, "/usr/bin/PHOVA.INI"},
                    // Found through PATH: the program's real place.
                    NameCase{{"phova"}, "/opt/phova/bin/PHOVA.INI"},
                    NameCase{{}, "/opt/phova/bin/PHOVA.INI"}, NameCase{{"phova"}, "PHOVA.INI", ""},
                    NameCase{{"C:\\APPS\\PHOVA.EXE", "/i=camera.ini"}, "camera.ini"},
                    NameCase{{"C:\\APPS\\PHOVA.EXE", "/I=My Camera.Ini"}, "My Camera.Ini"},
                    NameCase{{"prog", "/I=a.ini", "/I=b.ini"}, "b.ini"},
                    NameCase{{"prog", "/I=a.ini", "other", "/Ix=c.ini"}, "a.ini"},
                    NameCase{{"prog", "/Ix=a.ini"}, "/opt/phova/bin/PHOVA.INI"},
                    NameCase{{"C:\\APPS\\PHOVA.EXE", "/Ix=a.ini"}, "C:\\APPS\\PHOVA.INI"},
                    NameCase{{"C:\\APPS\\PHOVA.EXE", "-I=a.ini"}, "C:\\APPS\\PHOVA.INI"},
                    NameCase{{"C:\\APPS\\PHOVA.EXE", "/I"}, "C:\\APPS\\PHOVA.INI"},
                    NameCase{{"C:\\APPS\\PHOVA.EXE", "/I="}, ""},
                    NameCase{{"C:\\APPS\\PHOVA.EXE", "/I=rel\\x.ini"}, "rel\\x.ini"},
                    NameCase{{"/I=ignored-as-program-name"}, "/PHOVA.INI"}));

struct PatternCase {
  const char* text;
  const char* pattern;
  bool matches;
};

TEST(Wildcards, MatchStarAndQuestionMark) {
  // In "abcbd" against "a*bd" the star cannot stop at the first b, which a c follows; it has to
  // grow to "bc" before "bd" fits. A star may also match nothing, while a question mark needs
  // exactly one character.
  const PatternCase cases[] = {
      {"/I=", "/I=*", true},   {"/I=X", "/I=*", true},   {"/IX", "/I=*", false},
      {"X/I=", "/I=*", false}, {"abc", "a?c", true},     {"ac", "a?c", false},
      {"abcbd", "a*bd", true}, {"abcbe", "a*bd", false}, {"", "*", true},
      {"", "?", false},        {"aXbYc", "a*b*c", true}, {"abc", "abc*", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesPattern(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
  }
}

}  // namespace
