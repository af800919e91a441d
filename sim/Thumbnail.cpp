#include "sim/Thumbnail.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace sim {

namespace {

// Averages each thumbnail pixel over the block of picture pixels it covers.
RgbImage scaled(const RgbImage& source) {
  RgbImage result{Thumbnail::width, Thumbnail::height, {}};
  result.pixels.resize(static_cast<std::size_t>(Thumbnail::width * Thumbnail::height * 3));
  for (int y = 0; y < Thumbnail::height; ++y) {
    const int top = y * source.height / Thumbnail::height;
    const int bottom = std::max(top + 1, (y + 1) * source.height / Thumbnail::height);
    for (int x = 0; x < Thumbnail::width; ++x) {
      const int left = x * source.width / Thumbnail::width;
      const int right = std::max(left + 1, (x + 1) * source.width / Thumbnail::width);
      unsigned sums[3] = {0, 0, 0};
      for (int sy = top; sy < bottom; ++sy) {
        const std::uint8_t* pixel =
            source.pixels.data() + (static_cast<std::size_t>(sy) * source.width + left) * 3;
        for (int sx = left; sx < right; ++sx, pixel += 3) {
          sums[0] += pixel[0];
          sums[1] += pixel[1];
          sums[2] += pixel[2];
        }
      }
      const unsigned count = static_cast<unsigned>((bottom - top) * (right - left));
      std::uint8_t* target =
          result.pixels.data() + (static_cast<std::size_t>(y) * Thumbnail::width + x) * 3;
      for (int c = 0; c < 3; ++c)
        target[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
    }
  }
  return result;
}

// For a picture that cannot be decoded: a diagonal blend between two colours
// taken from its bytes, so that different files look different.
RgbImage madeUp(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t hash = 2166136261u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  const std::uint8_t from[3] = {static_cast<std::uint8_t>(hash),
                                static_cast<std::uint8_t>(hash >> 8),
                                static_cast<std::uint8_t>(hash >> 16)};
  const std::uint8_t to[3] = {static_cast<std::uint8_t>(255 - from[1]),
                              static_cast<std::uint8_t>(255 - from[2]),
                              static_cast<std::uint8_t>(255 - from[0])};
  RgbImage image{Thumbnail::width, Thumbnail::height, {}};
  image.pixels.resize(static_cast<std::size_t>(Thumbnail::width * Thumbnail::height * 3));
  const int span = Thumbnail::width + Thumbnail::height - 2;
  for (int y = 0; y < Thumbnail::height; ++y) {
    for (int x = 0; x < Thumbnail::width; ++x) {
      std::uint8_t* pixel =
          image.pixels.data() + (static_cast<std::size_t>(y) * Thumbnail::width + x) * 3;
      for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<std::uint8_t>((from[c] * (span - x - y) + to[c] * (x + y)) / span);
    }
  }
  return image;
}

}  // namespace

Thumbnail::Thumbnail(RgbImage image) : image_(std::move(image)) {}

Thumbnail Thumbnail::of(const std::vector<std::uint8_t>& pictureBytes) {
  if (const auto picture = JpegCodec::decode(pictureBytes, width, height)) {
    return Thumbnail(scaled(*picture));
  }
  return Thumbnail(madeUp(pictureBytes));
}

std::vector<std::uint8_t> Thumbnail::grey() const {
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width / 2 * height));
  auto level = [this](int x, int y) {
    const std::uint8_t* pixel =
        image_.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    const unsigned luma = (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) / 1000u;
    return static_cast<std::uint8_t>((luma * 15u + 127u) / 255u);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      rows[static_cast<std::size_t>(y * width / 2 + x / 2)] =
          static_cast<std::uint8_t>(level(x, y) | (level(x + 1, y) << 4));
    }
  }
  return rows;
}

}  // namespace sim
