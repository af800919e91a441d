#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Kodak frames as the host writes them, laid out byte by byte here rather
// than by the driver's builders, so that a test compares the driver's bytes
// with bytes made apart from it.
namespace test {

using Bytes = std::vector<std::uint8_t>;

// The eight bytes: command, parameters 1 to 6 (given here from 2 on, 1
// last), 0x1A.
Bytes commandFrame(std::uint8_t command, std::uint8_t p2 = 0, std::uint8_t p3 = 0,
                   std::uint8_t p4 = 0, std::uint8_t p5 = 0, std::uint8_t p6 = 0,
                   std::uint8_t p1 = 0);
// The 58-byte file block: the name, zeros to byte 47, eight 0xFF, two zeros.
Bytes fileBlock(const std::string& cameraName);
// 0x80, the block, the XOR of the block.
Bytes dataFrame(const Bytes& block);
Bytes concat(std::initializer_list<Bytes> parts);

}  // namespace test
