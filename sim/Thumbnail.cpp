/*
 * Turns a picture's bytes into a fixed 96 x 72 RGB image, scaled down from the decoded JPEG or, if
 * decoding gives nothing, blended from two colours hashed from the bytes. The grey form is
 * computed from that stored image on each call.
 */
#include "sim/Thumbnail.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace sim {

namespace {

// For a picture that cannot be decoded: a diagonal blend between two colours
// taken from its bytes, so that different files look different.
RgbImage madeUp(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t hash = 2166136261u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  const std::uint8_t from[3] = {static_cast<std::uint8_t>(hash),
                                static_cast<std::uint8_t>(hash >> 8),
                                static_cast<std::uint8_t>(hash >> 16)};
  // Each end colour inverts a different channel of the start colour: 10, 200, 90 leads to 55, 165,
  // 245.
  const std::uint8_t to[3] = {static_cast<std::uint8_t>(255 - from[1]),
                              static_cast<std::uint8_t>(255 - from[2]),
                              static_cast<std::uint8_t>(255 - from[0])};
  RgbImage image{Thumbnail::width, Thumbnail::height, {}};
  image.pixels.resize(static_cast<std::size_t>(Thumbnail::width * Thumbnail::height * 3));
  // The largest x + y, 95 + 71 = 166, so the two corners get exactly the two colours.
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

// The image must already be 96 x 72, because grey() indexes it by these constants and not by its
// own size.
Thumbnail::Thumbnail(RgbImage image) : image_(std::move(image)) {}

Thumbnail Thumbnail::of(const std::vector<std::uint8_t>& pictureBytes) {
  if (const auto picture = JpegCodec::decode(pictureBytes, width, height)) {
    return Thumbnail(scaledDown(*picture, Thumbnail::width, Thumbnail::height));
  }
  return Thumbnail(madeUp(pictureBytes));
}

std::vector<std::uint8_t> Thumbnail::grey() const {
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width / 2 * height));
  auto level = [this](int x, int y) {
    const std::uint8_t* pixel =
        image_.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    const unsigned luma = (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) / 1000u;
    // Adding 127 rounds to the nearest of 16 levels: luma 8 gives 0, 9 gives 1 and 255 gives 15.
    return static_cast<std::uint8_t>((luma * 15u + 127u) / 255u);
  };
  for (int y = 0; y < height; ++y) {
    // The width is even, so x + 1 stays within the row.
    for (int x = 0; x < width; x += 2) {
      rows[static_cast<std::size_t>(y * width / 2 + x / 2)] =
          static_cast<std::uint8_t>(level(x, y) | (level(x + 1, y) << 4));
    }
  }
  return rows;
}

}  // namespace sim
