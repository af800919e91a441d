/*
 * Checks that a compiler-style date is turned into year, full month name and day, and that text of
 * another form comes back unchanged.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/Version.h"

namespace {

TEST(BuildDate, IsYearMonthNameAndDay) {
  struct Case {
    const char* compiler;
    const char* shown;
  };
  // A one-digit day comes with a second blank in front, which must not be shown.
  const Case cases[] = {{"Dec 26 2026", "2026 December 26"}, {"Jan  5 2027", "2027 January 5"},
                        {"May 31 1999", "1999 May 31"},      {"Xyz 31 1999", "Xyz 31 1999"},
                        {"ec 26 2026 ", "ec 26 2026 "},      {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(version::buildDateFrom(c.compiler), c.shown) << c.compiler;
  EXPECT_TRUE(std::regex_match(version::buildDate(), std::regex(R"(\d{4} [A-Z][a-z]+ \d{1,2})")))
      << version::buildDate();
}

}  // namespace
