#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The device control block, laid out as the COM driver has it.
struct DeviceControlBlock {
  std::uint16_t writeTimeout = 0;  // hundredths of a second
  std::uint16_t readTimeout = 0;   // hundredths of a second
  std::uint8_t ctlHndShake = 0;  // bits 0-1 DTR mode, 0x08 CTS, 0x10 DSR, 0x20 DCD, 0x40 DSR input
  std::uint8_t flowReplace = 0;  // 0x01 XON/XOFF transmit, 0x02 receive, bits 6-7 RTS mode
  std::uint8_t timeout = 0;      // bits 1-2 read time-out mode, bits 3-4 extended buffering
  std::uint8_t errorReplacementChar = 0;
  std::uint8_t breakReplacementChar = 0;
  std::uint8_t xonChar = 0x11;
  std::uint8_t xoffChar = 0x13;
};

struct LineControl {
  std::uint8_t dataBits = 8;
  std::uint8_t parity = 0;    // 0 none, 1 odd, 2 even
  std::uint8_t stopBits = 0;  // 0 one, 2 two
};

struct BitRates {
  std::uint32_t current = 0;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
};

// "COMn" (any case) and "\dev\comn" name /dev/ttyS(n-1); anything else is a
// device path, "\" turned into "/".
std::string serialDevicePath(const std::string& portName);

// One serial line on termios, opened exclusively. Every call returns 0 or an
// error code (the errno of the failing call).
class SerialPort {
 public:
  SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Raw mode, 8N1, 9600 baud. A port another handle holds fails (EBUSY).
  int open(const std::string& portName);
  int close();
  bool isOpen() const { return fd_ >= 0; }

  // Returns once length bytes have arrived, or when no byte has come for the
  // read time-out, or at the deadline however the bytes trickle in, with what
  // arrived in got.
  int read(void* buffer, std::size_t length, std::size_t& got,
           std::chrono::steady_clock::time_point deadline =
               std::chrono::steady_clock::time_point::max());
  // Writes the whole block, bounded by the write time-out; written is the count.
  int write(const void* buffer, std::size_t length, std::size_t& written);
  // Waits until everything written has left the port (tcdrain).
  int flush();
  // Any thread: a read or write waiting now, and every one after, ends at once
  // with ECANCELED, until the port is opened again.
  void cancel();
  // Waits for the time given, open port or not; a cancel() ends it at once
  // (and one before it), with ECANCELED. 0 when the time has passed.
  int pause(std::chrono::milliseconds time);

  int getDeviceControlBlock(DeviceControlBlock& dcb);
  int setDeviceControlBlock(const DeviceControlBlock& dcb);
  int setLineControl(const LineControl& line);
  // 9600 to 230400; anything else fails (EINVAL).
  int setBitRate(std::uint32_t rate);
  int getBitRates(BitRates& rates);
  // On a pseudo-terminal, which carries no BREAK, the line also shows the
  // rate 0 (B0) while the BREAK lasts and gets its rate back after it, so
  // that the far end can tell; a rate set meanwhile takes effect then.
  int setBreak(bool on);
  // Bytes waiting in the receive queue.
  int inputQueueCount(std::uint16_t& waiting);

 private:
  bool cancelled() const;
  // Sets the termios rate code; 0 or the errno.
  int setRateCode(unsigned int code);

  int fd_ = -1;
  // Readable once cancel() was called.
  int cancelEvent_ = -1;
  DeviceControlBlock dcb_;
  // A BREAK shown on a pseudo-terminal as the rate 0, and the rate code the
  // line gets back when it ends.
  bool ptyBreak_ = false;
  unsigned int rateAfterBreak_ = 0;
};

}  // namespace platform
