/*
 * Drives a serial port for tests and turns port errors into test failures, with the time-outs set
 * as part of opening.
 */
#include "tests/sim/SerialHost.h"

#include <gtest/gtest.h>

namespace test {

SerialHost::SerialHost(const std::string& path, std::uint16_t readTimeout) {
  open_ = port_.open(path) == 0;
  if (open_) setReadTimeout(readTimeout);
}

void SerialHost::setReadTimeout(std::uint16_t hundredths) {
  platform::DeviceControlBlock dcb;
  // Reading the block first keeps the port's other settings as they are when it is written back.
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
  // A time-out can leave fewer than count bytes, so the vector is cut to what came.
  bytes.resize(got);
  return bytes;
}

}  // namespace test
