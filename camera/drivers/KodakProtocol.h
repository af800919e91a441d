#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/ImageRecord.h"

// The Kodak serial protocol's frames, packets and replies as plain data: no
// port, no window. The Kodak drivers build and judge every byte through these.
namespace kodak {

// Single bytes on the line.
constexpr std::uint8_t commandAccepted = 0xD1;
constexpr std::uint8_t packetGood = 0xD2;
constexpr std::uint8_t packetBad = 0xE3;
// A camera's answer to a command frame it did not understand, and to one it
// cannot carry out.
constexpr std::uint8_t commandUnknown = 0xE1;
constexpr std::uint8_t commandRefused = 0xE2;
constexpr std::uint8_t commandDone = 0x00;
constexpr std::uint8_t expectedControlByte = 0x01;

// Command codes.
constexpr std::uint8_t setSpeedCommand = 0x41;
constexpr std::uint8_t pictureListCommand = 0x4A;
constexpr std::uint8_t cameraInformationCommand = 0x7F;
constexpr std::uint8_t thumbnailCommand = 0x93;
constexpr std::uint8_t openCardCommand = 0x96;
constexpr std::uint8_t closeCardCommand = 0x97;
constexpr std::uint8_t sendFileCommand = 0x9A;
constexpr std::uint8_t deleteFileCommand = 0x9D;

// Parameter 4 of the thumbnail command.
constexpr std::uint8_t greyThumbnailKind = 0;
constexpr std::uint8_t colourThumbnailKind = 1;

constexpr std::size_t commandFrameSize = 8;
constexpr std::size_t blockSize = 58;
constexpr std::size_t dataFrameSize = blockSize + 2;
constexpr std::size_t fileBlockTextSize = 48;
constexpr std::size_t directoryEntrySize = 20;
constexpr std::size_t cameraInformationSize = 256;
constexpr std::size_t thumbnailPacketSize = 1026;
constexpr std::size_t greyThumbnailSize = 72 * 48;
constexpr std::size_t colourThumbnailSize = 72 * 288;

using CommandFrame = std::array<std::uint8_t, commandFrameSize>;
using Block = std::array<std::uint8_t, blockSize>;
using DataFrame = std::array<std::uint8_t, dataFrameSize>;

// Byte 0 the command, byte 1 parameter 1, bytes 2-6 parameters 2-6, byte 7
// the end-of-frame mark 0x1A. Parameter 1 comes last, as the drivers pass it.
CommandFrame commandFrame(std::uint8_t command, std::uint8_t parameter2 = 0,
                          std::uint8_t parameter3 = 0, std::uint8_t parameter4 = 0,
                          std::uint8_t parameter5 = 0, std::uint8_t parameter6 = 0,
                          std::uint8_t parameter1 = 0);

std::uint8_t xorChecksum(std::span<const std::uint8_t> bytes);

// Whether the byte is one the camera answers a frame with (accepted,
// received intact, unknown, refused, send again, done); any other byte
// where an answer is awaited is line noise.
bool isAnswerByte(std::uint8_t byte);

// 0x80, the block, the XOR of the block.
DataFrame dataFrame(const Block& block);

// The text in bytes 0-47 followed by 0x00, 0xFF in bytes 48-55, 0x00 in
// 56-57. A text longer than the 48-byte field gives none: cutting it would
// name some other file in the camera.
std::optional<Block> fileBlock(std::string_view text);

// Bytes 2 and 3 of the speed command: the rate's first four decimal digits
// as packed BCD. An unlisted rate becomes 9600.
struct SpeedCode {
  std::uint8_t byte2;
  std::uint8_t byte3;
  std::uint32_t rate;
};
SpeedCode speedCode(std::uint32_t rate);

// One reply packet taken apart. data views into the packet.
struct PacketCheck {
  std::span<const std::uint8_t> data;
  std::uint8_t controlByte;  // 0x01 when the type has none
  bool checksumGood;
};
// packet holds at least two bytes (three with a control byte).
PacketCheck checkPacket(std::span<const std::uint8_t> packet, bool hasControlByte);

std::uint16_t bigEndian16(const std::uint8_t* bytes);
std::uint32_t bigEndian32(const std::uint8_t* bytes);

// A 20-byte directory entry. name and extension hold 8 and 3 characters:
// each field is text up to its first 0x00, and what is missing after it
// counts as blanks.
struct DirectoryEntry {
  std::string name;
  std::string extension;
  std::uint16_t fatTime;
  std::uint16_t fatDate;
  std::uint32_t size;
};
DirectoryEntry directoryEntry(std::span<const std::uint8_t, directoryEntrySize> bytes);
// The entries of a picture list reply: two bytes the drivers do not read,
// then count entries of 20 bytes; never more than the reply holds.
std::vector<DirectoryEntry> directoryEntries(std::span<const std::uint8_t> list, std::size_t count);

// The thumbnail replies (camera rows top first) as the record's bitmap
// (rows bottom first, blue-green-red): grey bytes hold two 4-bit pixels,
// low nibble left; colour pixels are red-green-blue.
ImageRecord::Thumbnail greyThumbnail(std::span<const std::uint8_t, greyThumbnailSize> grey);
ImageRecord::Thumbnail colourThumbnail(std::span<const std::uint8_t, colourThumbnailSize> colour);

}  // namespace kodak
