/*
 * Turns the camera's fixed-length replies into counts, sizes and a bitmap, and a record's number
 * back into the one a command carries. The functions keep no state; the reply lengths are part of
 * the span types, so the fixed offsets used here stay within the reply.
 */
#include "camera/drivers/DC25Protocol.h"

#include <algorithm>

namespace dc25 {

namespace {

constexpr std::size_t cameraTypeOffset = 1;
constexpr std::size_t memoryCountOffsets[] = {17, 19};
constexpr std::size_t cardCountOffsets[] = {25, 27};
constexpr std::size_t memorySizeOffset = 8;
constexpr std::size_t cardSizeOffset = 658;

// (96 - 80) / 2 = 8 columns and (72 - 60) / 2 = 6 rows, which centres the picture.
constexpr std::size_t firstColumn = (ImageRecord::thumbnailWidth - thumbnailWidth) / 2;
constexpr std::size_t firstRow = (ImageRecord::thumbnailHeight - thumbnailRowsShown) / 2;

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

// The low byte comes first: 0x2C, 0x01 gives 300.
std::uint16_t littleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

CameraCounts cameraCounts(std::span<const std::uint8_t, cameraInformationSize> info) {
  const auto sum = [&](const std::size_t(&offsets)[2]) {
    // The sum is narrowed to 16 bits: words of 65535 and 2 give 1.
    return static_cast<std::uint16_t>(littleEndian16(info.data() + offsets[0]) +
                                      littleEndian16(info.data() + offsets[1]));
  };
  return {info[cameraTypeOffset], sum(memoryCountOffsets), sum(cardCountOffsets)};
}

std::uint32_t memoryPictureSize(std::span<const std::uint8_t, memoryInformationSize> reply) {
  static_assert(memorySizeOffset + 4 <= memoryInformationSize);
  return bigEndian32(reply.data() + memorySizeOffset);
}

std::uint32_t cardPictureSize(std::span<const std::uint8_t, cardInformationSize> reply) {
  static_assert(cardSizeOffset + 4 <= cardInformationSize);
  return bigEndian32(reply.data() + cardSizeOffset);
}

// For the card, 500 gives none, 501 gives 1 and 66035 gives 65535, the last number two bytes can
// hold. The lower bound is tested first, so the unsigned subtraction cannot wrap.
std::optional<std::uint16_t> cameraPictureNumber(bool onCard, std::uint32_t cameraNumber) {
  if (onCard) {
    if (cameraNumber <= cardNumberOffset || cameraNumber - cardNumberOffset > 0xFFFF) {
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(cameraNumber - cardNumberOffset);
  }
  if (cameraNumber == 0 || cameraNumber > highestMemoryNumber) return std::nullopt;
  return static_cast<std::uint16_t>(cameraNumber);
}

void placeThumbnail(std::span<const std::uint8_t, thumbnailSize> reply,
                    ImageRecord::Thumbnail& bitmap) {
  for (std::size_t r = 0; r < thumbnailRowsShown; ++r) {
    // Row 0 lands in bitmap row 65 and row 59 in row 6; the last four rows of the reply are not
    // read.
    const std::uint8_t* from = reply.data() + r * thumbnailWidth * 3;
    // Rows are stored bottom first: camera row 0 is the top row shown.
    const std::size_t row = firstRow + thumbnailRowsShown - 1 - r;
    std::uint8_t* to = bitmap.data() + row * ImageRecord::thumbnailRowBytes + firstColumn * 3;
    for (std::size_t x = 0; x < thumbnailWidth; ++x, from += 3, to += 3) {
      // Red and blue change places: the reply has red first, the bitmap blue.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}

}  // namespace dc25
