/*
 * Gives a test the master side of a pseudo-terminal pair for sending and receiving bytes, while
 * the program opens the slave by its path. The constructor opens both ends and switches the line
 * to raw mode; send and receive then work on the master descriptor. hostBitRate asks that same
 * descriptor, because both ends share one set of terminal settings.
 */
#include "tests/camera/PseudoTerminal.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace test {

PseudoTerminal::PseudoTerminal() {
  std::array<char, 256> name{};
  if (openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  slavePath_ = name.data();
  // Outside raw mode the terminal would echo input, translate line ends and hold bytes back until
  // a newline, which would spoil binary data.
  termios raw{};
  tcgetattr(master_, &raw);
  cfmakeraw(&raw);
  tcsetattr(master_, TCSANOW, &raw);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the pseudo-terminal failed");
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> PseudoTerminal::receive(std::size_t length,
                                                  std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < length) {
    // Each pass waits for what is left of one deadline, so bytes that trickle in don't restart the
    // time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    if (!(ready.revents & POLLIN)) break;
    std::array<std::uint8_t, 4096> chunk{};
    const ssize_t n = read(master_, chunk.data(), std::min(chunk.size(), length - bytes.size()));
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return bytes;
}

std::uint32_t PseudoTerminal::hostBitRate() const {
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) return 0;
  switch (cfgetospeed(&settings)) {
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    case B230400:
      return 230400;
    default:
      return 0;
  }
}

}  // namespace test
