#include "tests/sim/SerialHost.h"

#include <gtest/gtest.h>

namespace test {

SerialHost::SerialHost(const std::string& path, std::uint16_t readTimeout) {
  open_ = port_.open(path) == 0;
  if (open_) setReadTimeout(readTimeout);
}

void SerialHost::setReadTimeout(std::uint16_t hundredths) {
  platform::DeviceControlBlock dcb;
  ASSERT_EQ(port_.getDeviceControlBlock(dcb), 0);
  dcb.readTimeout = hundredths;
  dcb.writeTimeout = 300;
  ASSERT_EQ(port_.setDeviceControlBlock(dcb), 0);
}

void SerialHost::send(const Bytes& bytes) {
  std::size_t written = 0;
  ASSERT_EQ(port_.write(bytes.data(), bytes.size(), written), 0);
  ASSERT_EQ(written, bytes.size());
  ASSERT_EQ(port_.flush(), 0);
}

Bytes SerialHost::receive(std::size_t count) {
  Bytes bytes(count);
  std::size_t got = 0;
  EXPECT_EQ(port_.read(bytes.data(), count, got), 0);
  bytes.resize(got);
  return bytes;
}

Bytes commandFrame(std::uint8_t command, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                   std::uint8_t p5, std::uint8_t p6, std::uint8_t p1) {
  return {command, p1, p2, p3, p4, p5, p6, 0x1A};
}

Bytes fileBlock(const std::string& cameraName) {
  Bytes block(58, 0);
  std::copy(cameraName.begin(), cameraName.end(), block.begin());
  std::fill(block.begin() + 48, block.begin() + 56, 0xFF);
  return block;
}

Bytes dataFrame(const Bytes& block) {
  Bytes frame(block.size() + 2, 0);
  frame.front() = 0x80;
  std::copy(block.begin(), block.end(), frame.begin() + 1);
  for (const std::uint8_t byte : block) frame.back() ^= byte;
  return frame;
}

}  // namespace test
