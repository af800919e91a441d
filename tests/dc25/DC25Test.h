#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "pictures/ImageRecord.h"
#include "sim/Picture.h"
#include "tests/support/MadeUpPictures.h"

// What the DC25 tests share: frames as the camera sees them, pictures for
// its memory and card, and the bitmap a thumbnail should give.
namespace dc25test {

using Bytes = std::vector<std::uint8_t>;

// A DC25 command with its picture number in parameters 2-3.
inline Bytes frame(std::uint8_t command, std::uint16_t number = 0) {
  return {command,
          0x00,
          static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number),
          0x00,
          0x00,
          0x00,
          0x1A};
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Sizes: up to 61 x 1024 bytes the camera keeps a picture at low
// resolution, above at high.
constexpr std::size_t low = 5000;
constexpr std::size_t high = 100000;

struct Made {
  std::size_t size;
  bool inMemory;
};

// Made-up pictures of these sizes, in memory or on the card.
inline std::vector<sim::Picture> pictures(std::initializer_list<Made> made,
                                          std::uint32_t seed = 7) {
  std::vector<std::size_t> sizes;
  for (const Made& m : made) sizes.push_back(m.size);
  auto result = test::madeUpPictures(sizes, seed);
  std::size_t i = 0;
  for (const Made& m : made) result[i++].inMemory = m.inMemory;
  return result;
}

// The bitmap base becomes with the thumbnail reply (80 x 64, rows from the
// top, red-green-blue), worked out pixel by pixel: rows 0-59 upright at the
// bitmap's rows 65 down to 6 from the bottom, columns 8-87, blue-green-red.
inline ImageRecord::Thumbnail withThumbnail(ImageRecord::Thumbnail base, const Bytes& reply) {
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      const auto from = static_cast<std::size_t>((y * 80 + x) * 3);
      const auto to = static_cast<std::size_t>(((65 - y) * 96 + 8 + x) * 3);
      base[to] = reply[from + 2];
      base[to + 1] = reply[from + 1];
      base[to + 2] = reply[from];
    }
  }
  return base;
}

}  // namespace dc25test
