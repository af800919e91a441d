#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/JpegCodec.h"
#include "sim/Picture.h"

namespace sim {

// A Kodak DC120 picture file, made the way the camera writes one: a TIFF
// header of 15,680 bytes (the compression kind, 7, at byte 707; an 80 x 60
// RGB thumbnail at bytes 1280-15679), then the picture's JPEG stream of
// 848 x 488 pixels (each line a pair of sensor rows) with the two bytes of
// every 16-bit word swapped.
struct KdcFile {
  static constexpr int width = 848;
  static constexpr int height = 488;
  static constexpr std::size_t headerSize = 15680;
  static constexpr std::size_t compressionOffset = 707;

  std::vector<std::uint8_t> bytes;  // the ".kdc" file
  // The JPEG stream it holds, in order: from its start-of-image marker, with
  // no JFIF segment (the camera writes none), of even length.
  std::vector<std::uint8_t> jpeg;
};

// The picture scaled to 848 x 488 and compressed at this quality.
KdcFile makeKdc(const RgbImage& picture, int quality = 90);

// Pictures as a DC120 holds them: each JPEG picture made into a ".kdc" (its
// extension becomes KDC), anything else kept as it is; the first picture and
// every third after it in the camera's memory, the others on its card.
std::vector<Picture> dc120Pictures(std::vector<Picture> pictures);

}  // namespace sim
