/*
 * Builds and takes apart Digita messages with the tests' own arithmetic, so an error in the
 * driver's encoding can't cancel itself out in a check. Numbers are big-endian on the wire. The
 * building functions return byte vectors that concat joins, while the reading ones pick numbers
 * out of a request the driver sent.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Digita bytes as a test writes them down, apart from the driver's own
// functions.
namespace test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 115200 is 0x0001C200 and becomes 00 01 C2 00.
inline Bytes word32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A text field of the width, zero-filled.
inline Bytes field(const std::string& text, std::size_t width) {
  // A text longer than the width is cut off, with no closing zero.
  Bytes bytes(text.begin(), text.end());
  bytes.resize(width, 0);
  return bytes;
}

inline Bytes beaconAcknowledgement(std::uint32_t baud, std::uint16_t packetSize) {
  Bytes bytes =
      concat({{0x5A, 0xA5, 0x55, 0x00},
              word32(baud),
              {static_cast<std::uint8_t>(packetSize >> 8), static_cast<std::uint8_t>(packetSize),
               static_cast<std::uint8_t>(packetSize >> 8), static_cast<std::uint8_t>(packetSize)}});
  // The last byte is the sum of the twelve before it, modulo 256: 115200 baud with packet size
  // 1024 adds up to 0x21F, so 0x1F is sent.
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  bytes.push_back(sum);
  return bytes;
}

// The fields of a read request's 68 bytes after the 52-byte file name.
inline std::uint32_t readField(const Bytes& request, std::size_t at) {
  // Too short a request gives 0xFFFFFFFF instead of a read past its end; readOffset, for one,
  // needs 60 bytes.
  if (request.size() < 52 + at + 4) return 0xFFFFFFFF;
  const std::uint8_t* bytes = request.data() + 52 + at;
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}
inline std::uint32_t readKind(const Bytes& request) { return readField(request, 0); }
inline std::uint32_t readOffset(const Bytes& request) { return readField(request, 4); }
inline std::uint32_t readLength(const Bytes& request) { return readField(request, 8); }
inline std::uint32_t readFileSize(const Bytes& request) { return readField(request, 12); }

}  // namespace test
