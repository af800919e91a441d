/*
 * Translates between the driver's values and the byte layouts of the Kodak protocol, without
 * touching the port or keeping state between calls. On the way out, fileBlock's result is wrapped
 * by dataFrame, while commandFrame stands alone. On the way in, checkPacket splits a packet into
 * data and verdict, and the data collected from packets is then decoded into directory entries or
 * thumbnails.
 */
#include "camera/drivers/KodakProtocol.h"

#include <algorithm>

namespace kodak {

namespace {

constexpr std::uint8_t endOfFrame = 0x1A;
constexpr std::uint8_t dataFrameStart = 0x80;

struct SpeedEntry {
  std::uint32_t rate;
  std::uint8_t byte2;
  std::uint8_t byte3;
};

// The two bytes spell the first four digits of the rate, one digit per half byte: 57600 gives 0x57
// 0x60, 115200 gives 0x11 0x52.
constexpr std::array<SpeedEntry, 6> speedTable{{
    {9600, 0x96, 0x00},
    {19200, 0x19, 0x20},
    {38400, 0x38, 0x40},
    {57600, 0x57, 0x60},
    {115200, 0x11, 0x52},
    {230400, 0x23, 0x04},
}};

// Text up to the field's first 0x00, padded with blanks to the field's width.
std::string fieldText(std::span<const std::uint8_t> field) {
  std::string text(field.size(), ' ');
  // Without a 0x00 the search stops at the field's end and the whole field is copied. Eight bytes
  // starting "AB", 0x00 give "AB" and six blanks, whatever follows the 0x00.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  std::copy(field.begin(), end, text.begin());
  return text;
}

}  // namespace

// parameter1 comes last in the argument list but second in the frame. Setting 57600 thus sends the
// command, 0x00, 0x57, 0x60, three zeros and 0x1A.
CommandFrame commandFrame(std::uint8_t command, std::uint8_t parameter2, std::uint8_t parameter3,
                          std::uint8_t parameter4, std::uint8_t parameter5, std::uint8_t parameter6,
                          std::uint8_t parameter1) {
  return {command,    parameter1, parameter2, parameter3,
          parameter4, parameter5, parameter6, endOfFrame};
}

std::uint8_t xorChecksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (const auto byte : bytes) sum ^= byte;
  return sum;
}

// waitForAnswer skips whatever this rejects as noise, so an answer missing here would end in a
// time-out instead of a refusal.
bool isAnswerByte(std::uint8_t byte) {
  return byte == commandAccepted || byte == packetGood || byte == commandUnknown ||
         byte == commandRefused || byte == packetBad || byte == commandDone;
}

DataFrame dataFrame(const Block& block) {
  DataFrame frame{};
  frame.front() = dataFrameStart;
  std::copy(block.begin(), block.end(), frame.begin() + 1);
  // The checksum covers the block alone, not the start byte.
  frame.back() = xorChecksum(block);
  return frame;
}

std::optional<Block> fileBlock(std::string_view text) {
  if (text.size() > fileBlockTextSize) return std::nullopt;
  // Starts as zeros, so a short text is followed by 0x00 up to the text size; a text of exactly
  // that size has no 0x00 behind it.
  Block block{};
  std::copy(text.begin(), text.end(), block.begin());
  std::fill(block.begin() + fileBlockTextSize, block.begin() + fileBlockTextSize + 8,
            std::uint8_t{0xFF});
  return block;
}

SpeedCode speedCode(std::uint32_t rate) {
  for (const auto& entry : speedTable) {
    if (entry.rate == rate) return {entry.byte2, entry.byte3, rate};
  }
  return {0x96, 0x00, 9600};
}

// The packet must hold at least the checksum, and the control byte if there is one, or the length
// below wraps around. The data returned is a view into packet, valid only until that buffer is
// filled again.
PacketCheck checkPacket(std::span<const std::uint8_t> packet, bool hasControlByte) {
  const std::size_t first = hasControlByte ? 1 : 0;
  const auto data = packet.subspan(first, packet.size() - first - 1);
  // A packet without a control byte reports the expected one, so the caller needs no separate
  // case.
  return {data, hasControlByte ? packet.front() : expectedControlByte,
          xorChecksum(data) == packet.back()};
}

std::uint16_t bigEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  // Widened before the shift: as a plain int, a first byte of 0x80 or more would run into the sign
  // bit.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

DirectoryEntry directoryEntry(std::span<const std::uint8_t, directoryEntrySize> bytes) {
  // Byte 11, between the second text and the first number, is not read.
  return {fieldText(bytes.subspan(0, 8)), fieldText(bytes.subspan(8, 3)),
          bigEndian16(bytes.data() + 12), bigEndian16(bytes.data() + 14),
          bigEndian32(bytes.data() + 16)};
}

std::vector<DirectoryEntry> directoryEntries(std::span<const std::uint8_t> list,
                                             std::size_t count) {
  constexpr std::size_t header = 2;
  // Takes the smaller of the claimed count and what the list holds: a count of 5 over two and a
  // half entries gives two. The size is tested first because the unsigned subtraction would wrap
  // on a list shorter than its header.
  const std::size_t held = list.size() < header ? 0 : (list.size() - header) / directoryEntrySize;
  std::vector<DirectoryEntry> entries;
  entries.reserve(std::min(count, held));
  for (std::size_t i = 0; i < count && i < held; ++i) {
    entries.push_back(directoryEntry(std::span<const std::uint8_t, directoryEntrySize>(
        list.data() + header + directoryEntrySize * i, directoryEntrySize)));
  }
  return entries;
}

ImageRecord::Thumbnail greyThumbnail(std::span<const std::uint8_t, greyThumbnailSize> grey) {
  constexpr int rowBytes = ImageRecord::thumbnailWidth / 2;
  ImageRecord::Thumbnail thumbnail{};
  for (int row = 0; row < ImageRecord::thumbnailHeight; ++row) {
    // Rows are stored last first: row 0 of the reply lands in the last row of the thumbnail.
    auto* out = thumbnail.data() +
                (ImageRecord::thumbnailHeight - 1 - row) * ImageRecord::thumbnailRowBytes;
    for (int i = 0; i < rowBytes; ++i) {
      const std::uint8_t byte = grey[row * rowBytes + i];
      // Each byte holds two pixels, the left one in the low half. Multiplying by 0x11 spreads 0 to
      // 15 over 0 to 255: 0xA3 gives 0x33 on the left and 0xAA on the right.
      const std::uint8_t left = (byte & 0x0F) * 0x11;
      const std::uint8_t right = (byte >> 4) * 0x11;
      std::fill_n(out, 3, left);
      std::fill_n(out + 3, 3, right);
      out += 6;
    }
  }
  return thumbnail;
}

ImageRecord::Thumbnail colourThumbnail(std::span<const std::uint8_t, colourThumbnailSize> colour) {
  ImageRecord::Thumbnail thumbnail{};
  for (int row = 0; row < ImageRecord::thumbnailHeight; ++row) {
    const auto* in = colour.data() + row * ImageRecord::thumbnailRowBytes;
    auto* out = thumbnail.data() +
                (ImageRecord::thumbnailHeight - 1 - row) * ImageRecord::thumbnailRowBytes;
    for (int x = 0; x < ImageRecord::thumbnailWidth; ++x, in += 3, out += 3) {
      // The first and third byte of each pixel change places, and the rows are turned over as in
      // greyThumbnail.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return thumbnail;
}

}  // namespace kodak
