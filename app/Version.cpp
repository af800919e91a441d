/*
 * Rearranges the compiler's date text into year, full month name and day, returning unrecognised
 * text unchanged.
 */
#include "app/Version.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace version {

std::string buildDateFrom(const char* compilerDate) {
  static constexpr std::array<const char*, 12> months{
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  static constexpr const char* abbreviations = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string text(compilerDate);
  // Keeps the fixed positions below within the text.
  if (text.size() < 11) return text;
  const char* month = std::strstr(abbreviations, text.substr(0, 3).c_str());
  // A match must start on a multiple of 3, which rejects "anF"; "Dec" is found at 33, giving index
  // 11.
  if (!month || (month - abbreviations) % 3 != 0) return text;
  // atoi skips the padding blank of " 5".
  const int day = std::atoi(text.substr(4, 2).c_str());
  return text.substr(7) + " " + months[static_cast<std::size_t>(month - abbreviations) / 3] + " " +
         std::to_string(day);
}

// The day this file was compiled: in a fresh build, the build's.
std::string buildDate() { return buildDateFrom(__DATE__); }

}  // namespace version
