/*
 * Builds the expected bytes of host frames by hand, and joins them into the longer runs a test
 * compares.
 */
#include "tests/support/KodakFrames.h"

#include <algorithm>

namespace test {

Bytes commandFrame(std::uint8_t command, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                   std::uint8_t p5, std::uint8_t p6, std::uint8_t p1) {
  return {command, p1, p2, p3, p4, p5, p6, 0x1A};
}

Bytes fileBlock(const std::string& cameraName) {
  Bytes block(58, 0);
  std::copy(cameraName.begin(), cameraName.end(), block.begin());
  // Filled after the name is copied, so a name must fit in the 48 bytes before this.
  std::fill(block.begin() + 48, block.begin() + 56, 0xFF);
  return block;
}

Bytes dataFrame(const Bytes& block) {
  Bytes frame(block.size() + 2, 0);
  frame.front() = 0x80;
  std::copy(block.begin(), block.end(), frame.begin() + 1);
  // back() starts at 0 and the leading 0x80 is left out: the block 01 02 gives 80 01 02 03.
  for (const std::uint8_t byte : block) frame.back() ^= byte;
  return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace test
