#pragma once

#include <cstdint>
#include <vector>

#include "sim/JpegCodec.h"

namespace sim {

// A picture's thumbnail as the Kodak cameras send it: 96 x 72 pixels, made
// from the picture itself when it is a JPEG picture, otherwise made up from
// its bytes.
class Thumbnail {
 public:
  static constexpr int width = 96;
  static constexpr int height = 72;

  static Thumbnail of(const std::vector<std::uint8_t>& pictureBytes);
  explicit Thumbnail(RgbImage image);

  const RgbImage& image() const { return image_; }
  // 72 rows of 48 bytes from the top; two 4-bit grey pixels a byte, the low
  // nibble the left one, 0 black and 15 white.
  std::vector<std::uint8_t> grey() const;
  // 72 rows of 288 bytes from the top; red, green, blue a pixel.
  std::vector<std::uint8_t> colour() const { return image_.pixels; }

 private:
  RgbImage image_;
};

}  // namespace sim
