#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "tests/support/KodakFrames.h"

namespace test {

// The program's end of a simulated line: a serial port with a read time-out
// and byte-vector reads and writes.
class SerialHost {
 public:
  // Opens the port; readTimeout in hundredths of a second.
  explicit SerialHost(const std::string& path, std::uint16_t readTimeout = 300);

  bool isOpen() const { return open_; }
  void send(const Bytes& bytes);
  // Up to count bytes: what arrived before the line went quiet.
  Bytes receive(std::size_t count);
  void setReadTimeout(std::uint16_t hundredths);
  platform::SerialPort& port() { return port_; }
  void close() { port_.close(); }

 private:
  platform::SerialPort port_;
  bool open_ = false;
};

}  // namespace test
