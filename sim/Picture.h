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
  // Cameras that keep their card in a tree of folders (the DC240/DC280): the
  // folder below the card's picture folder that holds it, e.g. "100DC240"
  // ("\\" between the names of a deeper one); empty for the others.
  std::string folder;
  // The JPEG thumbnail such a camera keeps with the picture; when empty, the
  // camera makes one of 160 x 120 from the picture.
  std::vector<std::uint8_t> thumbnail;
};

// MS-DOS FAT date and time words.
std::uint16_t fatDate(int year, int month, int day);
std::uint16_t fatTime(int hour, int minute, int second);

}  // namespace sim
