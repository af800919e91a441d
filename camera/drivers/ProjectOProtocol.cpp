/*
 * Builds the command packets sent to the camera and takes its register replies and data packet
 * headers apart, without touching the port. The packet builders share commandPacket(), which
 * frames a payload and adds its sum, and sum16() serves both for sending and for checking. Numbers
 * of more than one byte travel low byte first.
 */
#include "camera/drivers/ProjectOProtocol.h"

#include <algorithm>
#include <initializer_list>

namespace projectO {

namespace {

constexpr std::uint8_t packetStart = 0x1B;
constexpr std::uint8_t commandKind = 0x43;  // "C"
constexpr std::uint8_t speedKind = 0x53;    // "S"

constexpr std::uint8_t writeRegisterCommand = 0x00;
constexpr std::uint8_t readRegisterCommand = 0x01;
constexpr std::uint8_t actionCommand = 0x02;
constexpr std::uint8_t sendCommand = 0x04;
constexpr std::uint8_t sendPictureWhat = 0x0E;
constexpr std::uint8_t sendThumbnailWhat = 0x0F;

// requested is what a caller asks for and rate is what the port is then set to. They differ only
// in the row for 0, the power-down, which runs at 19200 under a code of its own.
struct SpeedEntry {
  std::uint32_t requested;
  std::uint8_t code;
  std::uint32_t rate;
};

constexpr std::array<SpeedEntry, 7> speedTable{{
    {0, 0, 19200},
    {9600, 1, 9600},
    {19200, 2, 19200},
    {38400, 3, 38400},
    {57600, 4, 57600},
    {115200, 5, 115200},
    {230400, 6, 230400},
}};

// 1B, kind, N, the N payload bytes, their sum.
template <std::size_t Size>
std::array<std::uint8_t, Size> commandPacket(std::uint8_t kind,
                                             std::initializer_list<std::uint8_t> payload) {
  // Six bytes surround the payload: start, kind, two of length and two of sum. The picture request
  // has Size 8 and so a length of 2: 1B 43 02 00 04 0E 12 00, where 04 + 0E = 12.
  static_assert(Size >= 6);
  std::array<std::uint8_t, Size> packet{};
  const auto length = static_cast<std::uint16_t>(Size - 6);
  packet[0] = packetStart;
  packet[1] = kind;
  packet[2] = static_cast<std::uint8_t>(length);
  packet[3] = static_cast<std::uint8_t>(length >> 8);
  // Never copies past the payload area; a shorter payload leaves zeros, which are sent and summed
  // as part of it.
  std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), length), packet.begin() + 4);
  const std::uint16_t sum = sum16(std::span<const std::uint8_t>(packet.data() + 4, length));
  packet[Size - 2] = static_cast<std::uint8_t>(sum);
  packet[Size - 1] = static_cast<std::uint8_t>(sum >> 8);
  return packet;
}

}  // namespace

std::uint16_t sum16(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  // Keeps the sum modulo 65536: 65537 becomes 1.
  return static_cast<std::uint16_t>(sum);
}

std::uint16_t littleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
  // Widened before shifting, because a byte of 0x80 or more moved up 24 places does not fit a
  // signed int.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

WriteRegisterPacket writeRegisterPacket(std::uint8_t reg, std::uint32_t value, bool speedPacket) {
  // Size 12 leaves six payload bytes: command, register and the value in four.
  return commandPacket<12>(
      speedPacket ? speedKind : commandKind,
      {writeRegisterCommand, reg, static_cast<std::uint8_t>(value),
       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
       static_cast<std::uint8_t>(value >> 24)});
}

ReadRegisterPacket readRegisterPacket(std::uint8_t reg) {
  return commandPacket<8>(commandKind, {readRegisterCommand, reg});
}

ActionPacket actionPacket(std::uint8_t action) {
  return commandPacket<9>(commandKind, {actionCommand, action, 0x00});
}

SendPacket sendPicturePacket() {
  return commandPacket<8>(commandKind, {sendCommand, sendPictureWhat});
}

SendPacket sendThumbnailPacket() {
  return commandPacket<8>(commandKind, {sendCommand, sendThumbnailWhat});
}

SpeedCode speedCode(std::uint32_t rate) {
  for (const SpeedEntry& entry : speedTable) {
    if (entry.requested == rate) return {entry.code, entry.rate};
  }
  // Reached for a rate the table lacks: 14400 gives code 1 and 9600, so camera and port still
  // agree.
  return {1, 9600};
}

bool isRegisterReplyHeader(std::span<const std::uint8_t, packetHeaderSize> header) {
  return header[0] == 0x03 && header[1] == 0x00 && header[2] == 0x04 && header[3] == 0x00;
}

RegisterValue registerValue(std::span<const std::uint8_t, 6> valueAndSum) {
  const std::uint32_t value = littleEndian32(valueAndSum.data());
  // Only the four value bytes are summed: 05 00 00 00 05 00 is the value 5 with a good sum.
  const std::uint16_t sum = sum16(valueAndSum.first<4>());
  return {value, sum == littleEndian16(valueAndSum.data() + 4)};
}

std::uint16_t dataPacketLength(std::span<const std::uint8_t, packetHeaderSize> header) {
  // Bytes 2 and 3 of the header: 00 02 means 512 data bytes, the sum after them not counted.
  return littleEndian16(header.data() + 2);
}

bool isLastDataPacket(std::span<const std::uint8_t, packetHeaderSize> header) {
  return header[0] == lastDataPacket;
}

}  // namespace projectO
