#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Pixels in rows from the top, three bytes a pixel: red, green, blue.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The image at width x height, each pixel the rounded average of the block of
// source pixels it covers (one pixel at least): how the simulated cameras
// make their thumbnails.
RgbImage scaledDown(const RgbImage& source, int width, int height);

// libjpeg, for making sample pictures and reading them back for thumbnails.
class JpegCodec {
 public:
  // The picture; given a minimum size, shrunk by libjpeg (by 2, 4 or 8) as
  // far as it stays at least that big. Empty when the bytes are no JPEG
  // picture libjpeg can read.
  static std::optional<RgbImage> decode(const std::vector<std::uint8_t>& bytes,
                                        int minimumWidth = 0, int minimumHeight = 0);
  static std::vector<std::uint8_t> encode(const RgbImage& image, int quality);
};

}  // namespace sim
