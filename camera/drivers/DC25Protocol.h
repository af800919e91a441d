#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pictures/ImageRecord.h"

// The Kodak DC25's own replies as plain data: its picture counts (16-bit
// little-endian words, unlike the rest of the protocol), the size of one
// picture, the numbers its commands carry, and its raw colour thumbnail.
namespace dc25 {

// Commands; parameters 2-3 carry the picture's number, big-endian.
constexpr std::uint8_t memoryPictureCommand = 0x51;
constexpr std::uint8_t memoryInformationCommand = 0x55;
constexpr std::uint8_t memoryThumbnailCommand = 0x56;
constexpr std::uint8_t cardPictureCommand = 0x61;
constexpr std::uint8_t cardInformationCommand = 0x65;
constexpr std::uint8_t cardThumbnailCommand = 0x66;

// A card picture is known by its number on the card + 500, a memory picture
// by its own number: memory numbers above 500 would be taken for card
// pictures.
constexpr std::uint32_t cardNumberOffset = 500;
constexpr std::uint32_t highestMemoryNumber = cardNumberOffset;

constexpr std::size_t cameraInformationSize = 256;
constexpr std::size_t memoryInformationSize = 256;
constexpr std::size_t cardInformationSize = 1024;
// 80 x 64 pixels, rows from the top, red-green-blue; the bottom four rows
// are not part of the picture.
constexpr std::size_t thumbnailWidth = 80;
constexpr std::size_t thumbnailHeight = 64;
constexpr std::size_t thumbnailRowsShown = 60;
constexpr std::size_t thumbnailSize = thumbnailWidth * thumbnailHeight * 3;

std::uint16_t littleEndian16(const std::uint8_t* bytes);

struct CameraCounts {
  std::uint8_t cameraType;  // byte 1
  std::uint16_t inMemory;   // words 17 + 19
  std::uint16_t onCard;     // words 25 + 27
};
// The sums are 16-bit: they wrap as the camera's own counters do.
CameraCounts cameraCounts(std::span<const std::uint8_t, cameraInformationSize> info);

// The picture's size in bytes: big-endian at 8 of a memory picture's
// information, at 658 of a card picture's.
std::uint32_t memoryPictureSize(std::span<const std::uint8_t, memoryInformationSize> reply);
std::uint32_t cardPictureSize(std::span<const std::uint8_t, cardInformationSize> reply);

// The number the camera knows a record's picture by (its camera number for
// memory, less 500 for the card); none when no command could carry it.
std::optional<std::uint16_t> cameraPictureNumber(bool onCard, std::uint32_t cameraNumber);

// The 80 x 60 picture of a thumbnail reply placed upright in the middle of
// the record's bitmap: camera row r at bitmap row 65 - r (rows counted from
// the bottom), column x at 8 + x, blue-green-red. The 8 columns at each side
// and the 6 rows at the top and the bottom keep what they held.
void placeThumbnail(std::span<const std::uint8_t, thumbnailSize> reply,
                    ImageRecord::Thumbnail& bitmap);

}  // namespace dc25
