#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One picture as a simulated camera keeps it.
struct Picture {
  std::string name;  // the camera's file name, 8 + 3 characters at most, e.g. "DCP00001.JPG"
  std::uint16_t fatDate = 0;
  std::uint16_t fatTime = 0;
  std::vector<std::uint8_t> bytes;
  bool inMemory = false;  // in the camera's own memory rather than on its card
};

// MS-DOS FAT date and time words.
std::uint16_t fatDate(int year, int month, int day);
std::uint16_t fatTime(int hour, int minute, int second);

}  // namespace sim
