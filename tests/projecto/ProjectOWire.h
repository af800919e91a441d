/*
 * Builds the byte packets a host sends, and searches a recorded transcript for them. The packet
 * helpers all go through command, which frames a payload with a header, a length and a checksum,
 * so a change to the framing there reaches every packet. A test joins expected bytes with concat,
 * or checks a transcript with occurrences and sentInOrder.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The host's packets spelled out for the tests, apart from the driver's own
// functions, so that a test states what goes on the line.
namespace test::projectOWire {

using Bytes = std::vector<std::uint8_t>;

// The sum covers the payload alone and follows it low byte first. The length takes one byte with a
// fixed zero after it, so a payload may hold at most 255 bytes. For example, select(1) gives 1B 43
// 06 00, then 00 04 01 00 00 00, then 05 00.
inline Bytes command(std::uint8_t kind, std::initializer_list<std::uint8_t> payload) {
  Bytes packet{0x1B, kind, static_cast<std::uint8_t>(payload.size()), 0x00};
  unsigned sum = 0;
  for (const std::uint8_t byte : payload) {
    packet.push_back(byte);
    sum += byte;
  }
  packet.push_back(static_cast<std::uint8_t>(sum));
  packet.push_back(static_cast<std::uint8_t>(sum >> 8));
  return packet;
}

inline Bytes writeRegister(std::uint8_t reg, std::uint32_t value, char kind = 'C') {
  return command(
      static_cast<std::uint8_t>(kind),
      {0x00, reg, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}
inline Bytes select(std::uint32_t picture) { return writeRegister(0x04, picture); }
inline Bytes speed(std::uint8_t code) { return writeRegister(0x11, code, 'S'); }
inline Bytes readRegister(std::uint8_t reg) { return command('C', {0x01, reg}); }
inline Bytes action(std::uint8_t number) { return command('C', {0x02, number, 0x00}); }
inline Bytes sendPicture() { return command('C', {0x04, 0x0E}); }
inline Bytes sendThumbnail() { return command('C', {0x04, 0x0F}); }

constexpr std::uint8_t wakeUp = 0x00;
constexpr std::uint8_t ack = 0x06;
constexpr std::uint8_t bad = 0x11;

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Counts matches that do not overlap, as each search resumes after the last match. The packet must
// not be empty, or the search would never move forward.
inline int occurrences(const Bytes& transcript, const Bytes& sent) {
  int count = 0;
  for (auto from = transcript.begin();
       (from = std::search(from, transcript.end(), sent.begin(), sent.end())) != transcript.end();
       from += static_cast<std::ptrdiff_t>(sent.size())) {
    ++count;
  }
  return count;
}

// Whether the packets appear in the transcript in this order.
inline bool sentInOrder(const Bytes& transcript, const std::vector<Bytes>& packets) {
  // Other bytes may lie between the packets. A packet listed twice must appear twice, since each
  // search starts past the previous match.
  auto from = transcript.begin();
  for (const auto& sent : packets) {
    from = std::search(from, transcript.end(), sent.begin(), sent.end());
    if (from == transcript.end()) return false;
    from += static_cast<std::ptrdiff_t>(sent.size());
  }
  return true;
}

}  // namespace test::projectOWire
