/*
 * Checks the conversion of pictures into 96 by 72 thumbnails, in colour at three bytes a pixel and
 * in grey at two pixels a byte. Solid or striped images are built in memory, so the expected bytes
 * can be worked out by hand. Bytes that are no JPEG must still give a thumbnail, though the
 * decoder itself refuses them. The last test covers the decoder's reduced-size decoding.
 */
#include <gtest/gtest.h>

#include "sim/JpegCodec.h"
#include "sim/Thumbnail.h"

namespace {

using sim::RgbImage;
using sim::Thumbnail;

RgbImage filled(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  RgbImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i)
    image.pixels.insert(image.pixels.end(), {red, green, blue});
  return image;
}

TEST(Thumbnail, IsMadeFromTheDecodedPictureAt96By72) {
  const struct {
    int width;
    // The sizes cover shrinking, an exact fit, enlarging (50 by 40) and a shape that is not 4:3
    // (3000 by 2000).
    int height;
  } sizes[] = {{1152, 864}, {640, 480}, {96, 72}, {50, 40}, {3000, 2000}};
  for (const auto& size : sizes) {
    const Thumbnail thumbnail =
        Thumbnail::of(sim::JpegCodec::encode(filled(size.width, size.height, 0, 200, 0), 90));
    ASSERT_EQ(thumbnail.image().width, 96);
    ASSERT_EQ(thumbnail.image().height, 72);
    ASSERT_EQ(thumbnail.colour().size(), 20736u);
    const std::vector<std::uint8_t> colour = thumbnail.colour();
    // Row 36, column 48, three bytes a pixel: offset 10512 of 20736. The checks below leave a
    // margin because JPEG is lossy.
    const std::uint8_t* middle = colour.data() + (36 * 96 + 48) * 3;
    EXPECT_LT(middle[0], 12) << size.width;
    EXPECT_NEAR(middle[1], 200, 8) << size.width;
    EXPECT_LT(middle[2], 12) << size.width;
  }
}

TEST(Thumbnail, GreyLevelsSpanBlackToWhite) {
  RgbImage image{96, 72, {}};
  image.pixels.resize(96 * 72 * 3);
  // Column x gets grey level x / 6, so each byte pairs levels n and n.
  for (int y = 0; y < 72; ++y) {
    for (int x = 0; x < 96; ++x) {
      // Sixteen stripes of six columns, in steps of 17: column 0 gives 0 and column 95 gives 15 *
      // 17 = 255.
      const auto level = static_cast<std::uint8_t>((x / 6) * 17);
      std::fill_n(image.pixels.begin() + (y * 96 + x) * 3, 3, level);
    }
  }
  const std::vector<std::uint8_t> grey = Thumbnail(image).grey();
  ASSERT_EQ(grey.size(), 3456u);
  EXPECT_EQ(grey[0], 0x00);
  EXPECT_EQ(grey[3], 0x11);  // pixels 6 and 7
  // Last byte of the top row, pixels 94 and 95, both level 15. A row takes 96 / 2 = 48 bytes.
  EXPECT_EQ(grey[47], 0xFF);
  EXPECT_EQ(grey[71 * 48 + 47], 0xFF);
}

TEST(Thumbnail, LeftPixelIsTheLowNibble) {
  RgbImage image = filled(96, 72, 0, 0, 0);
  std::fill_n(image.pixels.begin() + 3, 3, 255);  // second pixel of the top row white
  const std::vector<std::uint8_t> grey = Thumbnail(image).grey();
  EXPECT_EQ(grey[0], 0xF0);
  EXPECT_EQ(grey[1], 0x00);
}

TEST(Thumbnail, MadeUpThumbnailDependsOnTheBytes) {
  const std::vector<std::uint8_t> one(1000, 1), other(1000, 2);
  const Thumbnail first = Thumbnail::of(one);
  EXPECT_EQ(first.colour().size(), 20736u);
  EXPECT_EQ(first.colour(), Thumbnail::of(one).colour());
  EXPECT_NE(first.colour(), Thumbnail::of(other).colour());
  EXPECT_EQ(Thumbnail::of({}).colour().size(), 20736u);
}

TEST(JpegCodec, RefusesBytesThatAreNoJpeg) {
  EXPECT_FALSE(sim::JpegCodec::decode({0xFF, 0xD8, 0xFF, 0x00, 0x12}).has_value());
  EXPECT_FALSE(sim::JpegCodec::decode({}).has_value());
}

TEST(JpegCodec, ShrinksNoFurtherThanAsked) {
  const auto bytes = sim::JpegCodec::encode(filled(1152, 864, 9, 9, 9), 80);
  const auto full = sim::JpegCodec::decode(bytes);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->width, 1152);
  const auto small = sim::JpegCodec::decode(bytes, 96, 72);
  ASSERT_TRUE(small.has_value());
  // An eighth of 1152 by 864 is 144 by 108, still at least 96 by 72; another halving would give 72
  // by 54, too small.
  EXPECT_EQ(small->width, 144);
  EXPECT_EQ(small->height, 108);
}

}  // namespace
