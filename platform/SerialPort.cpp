#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace platform {

namespace {

constexpr std::uint8_t dtrModeMask = 0x03;
constexpr std::uint8_t ctsHandshake = 0x08;
constexpr std::uint8_t transmitFlow = 0x01;
constexpr std::uint8_t receiveFlow = 0x02;
constexpr std::uint8_t rtsModeMask = 0xC0;
constexpr std::uint8_t rtsOn = 0x40;
constexpr std::uint8_t rtsHandshake = 0x80;
constexpr std::uint8_t extendedBufferingMask = 0x18;
constexpr std::uint8_t extendedBufferingEnabled = 0x10;

struct Rate {
  std::uint32_t bitsPerSecond;
  speed_t code;
};

constexpr std::array<Rate, 6> rates{{{9600, B9600},
                                     {19200, B19200},
                                     {38400, B38400},
                                     {57600, B57600},
                                     {115200, B115200},
                                     {230400, B230400}}};

bool equalsIgnoringCase(const std::string& text, std::size_t from, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    if (from + i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[from + i])) != prefix[i]) return false;
  }
  return true;
}

// The port number after a "COM" prefix, when the rest of the name is a
// decimal number of 1 or more.
int comNumber(const std::string& name, std::size_t digitsFrom) {
  if (digitsFrom >= name.size() || name.size() - digitsFrom > 6) return 0;
  int number = 0;
  for (std::size_t i = digitsFrom; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// Milliseconds to wait for the next event, from a deadline; never negative.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// poll() for one event on the descriptor; 0 when it came, ETIMEDOUT when the
// time ran out, ECANCELED when cancelEvent became readable, otherwise the
// errno.
int waitFor(int fd, short event, std::chrono::steady_clock::time_point deadline, int cancelEvent) {
  for (;;) {
    pollfd entries[2] = {{fd, event, 0}, {cancelEvent, POLLIN, 0}};
    const int result = ::poll(entries, 2, millisecondsUntil(deadline));
    if (result > 0) {
      if (entries[1].revents & POLLIN) return ECANCELED;
      const pollfd& entry = entries[0];
      if (entry.revents & POLLNVAL) return EBADF;
      // A device that went away (an adapter pulled out) reports this at once
      // and forever; callers poll only after finding nothing to read or no
      // room to write, so it means the line is gone.
      if ((entry.revents & (POLLHUP | POLLERR)) != 0) return EIO;
      return 0;
    }
    if (result == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

// Modem-control ioctls fail this way on a device without modem lines (a
// pseudo-terminal); that is no fault of the caller's.
bool hasNoModemLines(int error) { return error == ENOTTY || error == EINVAL; }

// Linux gives a pseudo-terminal no parity and no character size other than
// 8 bits; the C library reports such a setting as EINVAL although the rest of
// it took.
bool isPseudoTerminal(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned int deviceMajor = major(status.st_rdev);
  return deviceMajor >= 136 && deviceMajor <= 143;
}

int setModemLine(int fd, int line, bool on) {
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return 0;
  return hasNoModemLines(errno) ? 0 : errno;
}

}  // namespace

std::string serialDevicePath(const std::string& portName) {
  int number = 0;
  if (equalsIgnoringCase(portName, 0, "com")) {
    number = comNumber(portName, 3);
  } else if (equalsIgnoringCase(portName, 0, "\\dev\\com")) {
    number = comNumber(portName, 8);
  }
  if (number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  std::string path = portName;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

SerialPort::SerialPort() : cancelEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialPort::~SerialPort() {
  close();
  if (cancelEvent_ >= 0) ::close(cancelEvent_);
}

void SerialPort::cancel() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(cancelEvent_, &one, sizeof one);
}

int SerialPort::pause(std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (;;) {
    // Rounded up: the pause is never shorter than asked.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd entry{cancelEvent_, POLLIN, 0};
    const int result =
        ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (result > 0) return ECANCELED;
    if (result < 0 && errno != EINTR) return errno;
  }
}

bool SerialPort::cancelled() const {
  pollfd entry{cancelEvent_, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

int SerialPort::open(const std::string& portName) {
  if (fd_ >= 0) return EBUSY;
  // A new line starts uncancelled.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t taken = ::read(cancelEvent_, &count, sizeof count);
  const std::string path = serialDevicePath(portName);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;

  // TIOCEXCL keeps other users out but lets root through; the lock also holds
  // against root and against a second handle in this same process.
  auto fail = [fd](int error) {
    ::close(fd);
    return error;
  };
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno);

  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return fail(errno);
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return fail(errno);

  fd_ = fd;
  ptyBreak_ = false;
  dcb_ = DeviceControlBlock{};
  dcb_.ctlHndShake = 0x01;
  dcb_.flowReplace = rtsOn;
  dcb_.timeout = 0x02 | extendedBufferingEnabled;
  return 0;
}

int SerialPort::close() {
  if (fd_ < 0) return EBADF;
  // Closing a port ends its BREAK.
  if (ptyBreak_) {
    ptyBreak_ = false;
    setRateCode(rateAfterBreak_);
  }
  // Exclusive mode outlives the descriptor on a pseudo-terminal whose master
  // stays open, so it is given up before closing.
  ::ioctl(fd_, TIOCNXCL);
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

int SerialPort::read(void* buffer, std::size_t length, std::size_t& got,
                     std::chrono::steady_clock::time_point deadline) {
  got = 0;
  if (fd_ < 0) return EBADF;
  if (cancelled()) return ECANCELED;
  auto* bytes = static_cast<unsigned char*>(buffer);
  const auto quiet = std::chrono::milliseconds(dcb_.readTimeout * 10);
  while (got < length) {
    const ssize_t count = ::read(fd_, bytes + got, length - got);
    if (count > 0) {
      got += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN) return errno;
    // Nothing waiting: give the line the read time-out to bring the next byte,
    // but never past the deadline.
    const int waited = waitFor(
        fd_, POLLIN, std::min(deadline, std::chrono::steady_clock::now() + quiet), cancelEvent_);
    if (waited == ETIMEDOUT) return 0;
    if (waited != 0) return waited;
  }
  return 0;
}

int SerialPort::write(const void* buffer, std::size_t length, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return EBADF;
  if (cancelled()) return ECANCELED;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(dcb_.writeTimeout * 10);
  while (written < length) {
    const ssize_t count = ::write(fd_, bytes + written, length - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN) return errno;
    const int waited = waitFor(fd_, POLLOUT, deadline, cancelEvent_);
    if (waited == ETIMEDOUT) return 0;
    if (waited != 0) return waited;
  }
  return 0;
}

int SerialPort::flush() {
  if (fd_ < 0) return EBADF;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return errno;
  if ((settings.c_cflag & CRTSCTS) == 0 && (settings.c_iflag & IXON) == 0)
    return ::tcdrain(fd_) == 0 ? 0 : errno;
  // With output flow control the far end may hold the line forever, and
  // tcdrain() would wait with it: bound the wait by the write time-out.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(dcb_.writeTimeout * 10);
  for (;;) {
    int waiting = 0;
    if (::ioctl(fd_, TIOCOUTQ, &waiting) != 0) return errno;
    if (waiting == 0) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int SerialPort::getDeviceControlBlock(DeviceControlBlock& dcb) {
  if (fd_ < 0) return EBADF;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return errno;
  dcb = dcb_;

  bool dtr = (dcb_.ctlHndShake & dtrModeMask) != 0;
  bool rts = (dcb_.flowReplace & rtsModeMask) != 0;
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) == 0) {
    dtr = (lines & TIOCM_DTR) != 0;
    rts = (lines & TIOCM_RTS) != 0;
  } else if (!hasNoModemLines(errno)) {
    return errno;
  }
  const bool hardwareFlow = (settings.c_cflag & CRTSCTS) != 0;
  const std::uint8_t storedRts = dcb_.flowReplace & rtsModeMask;
  const bool storedCts = (dcb_.ctlHndShake & ctsHandshake) != 0;
  // Both the CTS bit and RTS mode 2 ask for CRTSCTS; when it is on as asked,
  // the bits that asked for it are reported; when someone else turned it on,
  // both are.
  const bool askedForFlow = storedCts || storedRts == rtsHandshake;

  std::uint8_t dtrMode = dtr ? 0x01 : 0x00;
  if (dtr && (dcb_.ctlHndShake & dtrModeMask) == 0x02) dtrMode = 0x02;
  std::uint8_t cts = 0;
  if (hardwareFlow) cts = askedForFlow && !storedCts ? 0 : ctsHandshake;
  dcb.ctlHndShake =
      static_cast<std::uint8_t>((dcb_.ctlHndShake & ~(dtrModeMask | ctsHandshake)) | dtrMode | cts);

  std::uint8_t rtsMode = 0;
  if (hardwareFlow && (!askedForFlow || storedRts == rtsHandshake)) {
    rtsMode = rtsHandshake;
  } else if (rts) {
    rtsMode = storedRts == rtsModeMask ? rtsModeMask : rtsOn;
  }
  dcb.flowReplace =
      static_cast<std::uint8_t>((dcb_.flowReplace & ~(transmitFlow | receiveFlow | rtsModeMask)) |
                                ((settings.c_iflag & IXON) ? transmitFlow : 0) |
                                ((settings.c_iflag & IXOFF) ? receiveFlow : 0) | rtsMode);

  // Linux has no switch for the UART's buffering; it is always there.
  if ((dcb.timeout & extendedBufferingMask) == 0) dcb.timeout |= extendedBufferingEnabled;
  dcb.xonChar = settings.c_cc[VSTART];
  dcb.xoffChar = settings.c_cc[VSTOP];
  return 0;
}

int SerialPort::setDeviceControlBlock(const DeviceControlBlock& dcb) {
  if (fd_ < 0) return EBADF;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return errno;

  const std::uint8_t dtrMode = dcb.ctlHndShake & dtrModeMask;
  const std::uint8_t rtsMode = dcb.flowReplace & rtsModeMask;
  const bool hardwareFlow = (dcb.ctlHndShake & ctsHandshake) != 0 || rtsMode == rtsHandshake;

  settings.c_cflag &= ~CRTSCTS;
  if (hardwareFlow) settings.c_cflag |= CRTSCTS;
  settings.c_iflag &= ~(IXON | IXOFF);
  if (dcb.flowReplace & transmitFlow) settings.c_iflag |= IXON;
  if (dcb.flowReplace & receiveFlow) settings.c_iflag |= IXOFF;
  settings.c_cc[VSTART] = dcb.xonChar;
  settings.c_cc[VSTOP] = dcb.xoffChar;
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) return errno;

  if (const int error = setModemLine(fd_, TIOCM_DTR, dtrMode != 0x00)) return error;
  // Under hardware flow control the driver itself moves RTS.
  if (!hardwareFlow) {
    if (const int error = setModemLine(fd_, TIOCM_RTS, rtsMode != 0x00)) return error;
  }
  dcb_ = dcb;
  return 0;
}

int SerialPort::setLineControl(const LineControl& line) {
  if (fd_ < 0) return EBADF;
  tcflag_t size = 0;
  switch (line.dataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return EINVAL;
  }
  if (line.parity > 2 || (line.stopBits != 0 && line.stopBits != 2)) return EINVAL;

  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return errno;
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  settings.c_cflag |= size;
  if (line.parity == 1) settings.c_cflag |= PARENB | PARODD;
  if (line.parity == 2) settings.c_cflag |= PARENB;
  if (line.stopBits == 2) settings.c_cflag |= CSTOPB;
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
    return errno == EINVAL && isPseudoTerminal(fd_) ? 0 : errno;
  }
  // tcsetattr() succeeds when any part of the change took: only reading the
  // line back tells whether a UART took the parity and size asked for. A
  // pseudo-terminal keeps none of them and is not asked.
  if (isPseudoTerminal(fd_)) return 0;
  termios now{};
  if (::tcgetattr(fd_, &now) != 0) return errno;
  constexpr tcflag_t frame = CSIZE | PARENB | PARODD | CSTOPB;
  return (now.c_cflag & frame) == (settings.c_cflag & frame) ? 0 : EINVAL;
}

int SerialPort::setBitRate(std::uint32_t rate) {
  if (fd_ < 0) return EBADF;
  const auto found = std::find_if(rates.begin(), rates.end(), [rate](const Rate& entry) {
    return entry.bitsPerSecond == rate;
  });
  if (found == rates.end()) return EINVAL;
  if (ptyBreak_) {
    rateAfterBreak_ = found->code;
    return 0;
  }
  termios before{};
  if (::tcgetattr(fd_, &before) != 0) return errno;
  termios settings = before;
  if (::cfsetispeed(&settings, found->code) != 0 || ::cfsetospeed(&settings, found->code) != 0) {
    return errno;
  }
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) return errno;
  // A UART that cannot make the rate (a 16550 asked for 230400) takes the
  // nearest one it can without failing; only reading it back tells.
  termios now{};
  if (::tcgetattr(fd_, &now) != 0) return errno;
  if (::cfgetospeed(&now) != found->code) {
    ::tcsetattr(fd_, TCSANOW, &before);
    return EINVAL;
  }
  return 0;
}

int SerialPort::getBitRates(BitRates& result) {
  if (fd_ < 0) return EBADF;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return errno;
  const speed_t code = ptyBreak_ ? rateAfterBreak_ : ::cfgetospeed(&settings);
  const auto found = std::find_if(rates.begin(), rates.end(),
                                  [code](const Rate& entry) { return entry.code == code; });
  result.current = found != rates.end() ? found->bitsPerSecond : 0;
  result.minimum = rates.front().bitsPerSecond;
  result.maximum = rates.back().bitsPerSecond;
  return 0;
}

int SerialPort::setBreak(bool on) {
  if (fd_ < 0) return EBADF;
  if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) return errno;
  // Linux takes a BREAK on a pseudo-terminal and sends nothing. The rate 0,
  // the termios hang-up, is the nearest the line can show of being held in
  // BREAK, and a far end that watches the line's settings sees it.
  if (on == ptyBreak_ || !isPseudoTerminal(fd_)) return 0;
  if (on) {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return errno;
    const speed_t rate = ::cfgetospeed(&settings);
    if (const int error = setRateCode(B0)) return error;
    rateAfterBreak_ = rate;
    ptyBreak_ = true;
    return 0;
  }
  ptyBreak_ = false;
  return setRateCode(rateAfterBreak_);
}

int SerialPort::setRateCode(unsigned int code) {
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return errno;
  if (::cfsetispeed(&settings, code) != 0 || ::cfsetospeed(&settings, code) != 0) return errno;
  return ::tcsetattr(fd_, TCSANOW, &settings) == 0 ? 0 : errno;
}

int SerialPort::inputQueueCount(std::uint16_t& waiting) {
  waiting = 0;
  if (fd_ < 0) return EBADF;
  int count = 0;
  if (::ioctl(fd_, FIONREAD, &count) != 0) return errno;
  waiting = static_cast<std::uint16_t>(std::clamp(count, 0, 0xFFFF));
  return 0;
}

}  // namespace platform
