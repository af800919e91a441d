/*
 * Packs calendar fields that are already in range into 16-bit FAT words, seconds being halved.
 */
#include "sim/Picture.h"

namespace sim {

std::uint16_t fatDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t fatTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

}  // namespace sim
