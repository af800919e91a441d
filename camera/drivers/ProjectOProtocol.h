#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The "Project 'O'" serial protocol's packets as plain data: no port, no
// window. Every multi-byte field is little-endian; sums are the 16-bit sum of
// the bytes they cover.
namespace projectO {

// Single bytes on the line.
constexpr std::uint8_t powerUpCommand = 0x00;
constexpr std::uint8_t powerUpSignature = 0x15;
constexpr std::uint8_t acknowledge = 0x06;
constexpr std::uint8_t actionDone = 0x05;
constexpr std::uint8_t packetBad = 0x11;
// The first header byte of the last data packet of a reply.
constexpr std::uint8_t lastDataPacket = 0x03;

// Registers.
constexpr std::uint8_t selectedPictureRegister = 0x04;
constexpr std::uint8_t pictureCountRegister = 0x0A;
constexpr std::uint8_t pictureSizeRegister = 0x0C;
constexpr std::uint8_t thumbnailSizeRegister = 0x0D;
constexpr std::uint8_t speedRegister = 0x11;

constexpr std::uint8_t deleteAction = 7;

// The most data one data packet may carry.
constexpr std::size_t packetDataSize = 2048;
// Header, length, data, sum: what frames the data of one packet.
constexpr std::size_t packetHeaderSize = 4;
constexpr std::size_t packetSumSize = 2;

using WriteRegisterPacket = std::array<std::uint8_t, 12>;
using ReadRegisterPacket = std::array<std::uint8_t, 8>;
using ActionPacket = std::array<std::uint8_t, 9>;
using SendPacket = std::array<std::uint8_t, 8>;

std::uint16_t sum16(std::span<const std::uint8_t> bytes);
std::uint16_t littleEndian16(const std::uint8_t* bytes);
std::uint32_t littleEndian32(const std::uint8_t* bytes);

// Command packets: 1B, the kind ("S" for the speed register's write, "C" for
// every other), the payload's length, the payload, its sum.
WriteRegisterPacket writeRegisterPacket(std::uint8_t reg, std::uint32_t value, bool speedPacket);
ReadRegisterPacket readRegisterPacket(std::uint8_t reg);
ActionPacket actionPacket(std::uint8_t action);
SendPacket sendPicturePacket();
SendPacket sendThumbnailPacket();

// The code written to the speed register for a rate, and the rate the port
// then runs at; 0 is the power-down (code 0, back at 19200), an unlisted rate
// becomes 9600.
struct SpeedCode {
  std::uint8_t code;
  std::uint32_t rate;
};
SpeedCode speedCode(std::uint32_t rate);

// A register reply: 03 00 04 00, the value, the value's sum.
bool isRegisterReplyHeader(std::span<const std::uint8_t, packetHeaderSize> header);
struct RegisterValue {
  std::uint32_t value;
  bool sumGood;
};
RegisterValue registerValue(std::span<const std::uint8_t, 6> valueAndSum);

// The data length a data packet's header declares.
std::uint16_t dataPacketLength(std::span<const std::uint8_t, packetHeaderSize> header);
// Whether the header marks the last packet of a reply (03 in its first byte;
// 02 while more follow). Its second byte is not looked at.
bool isLastDataPacket(std::span<const std::uint8_t, packetHeaderSize> header);

}  // namespace projectO
