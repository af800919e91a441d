#include "sim/PtyLink.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>

namespace sim {

namespace {

// Checking for the host's open while it has the port closed.
constexpr auto hangUpPoll = std::chrono::milliseconds(5);

// Pacing hands the bytes over in pieces of about this much line time.
constexpr auto pacingSlice = std::chrono::milliseconds(5);

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int milliseconds(std::chrono::milliseconds duration) {
  return static_cast<int>(std::clamp<long long>(duration.count(), 0, INT_MAX));
}

// What a byte sent at one speed looks like to a receiver at another: never
// the byte itself.
std::uint8_t garbled(std::uint8_t byte) { return static_cast<std::uint8_t>((byte ^ 0x5F) | 0x80); }

std::uint32_t rateOf(speed_t code) {
  struct Entry {
    speed_t code;
    std::uint32_t rate;
  };
  static constexpr std::array<Entry, 12> table{{{B1200, 1200},
                                                {B2400, 2400},
                                                {B4800, 4800},
                                                {B9600, 9600},
                                                {B19200, 19200},
                                                {B38400, 38400},
                                                {B57600, 57600},
                                                {B115200, 115200},
                                                {B230400, 230400},
                                                {B460800, 460800},
                                                {B921600, 921600},
                                                {B0, 0}}};
  for (const Entry& entry : table) {
    if (entry.code == code) return entry.rate;
  }
  return 0;
}

}  // namespace

PtyLink::PtyLink() : random_(faults_.seed) {
  int slave = -1;
  std::array<char, 256> name{};
  if (::openpty(&master_, &slave, name.data(), nullptr, nullptr) != 0) fail("openpty");
  path_ = name.data();
  // Raw from the start, so that nothing is echoed or translated before the
  // host has set the port up.
  termios settings{};
  if (::tcgetattr(slave, &settings) == 0) {
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::tcsetattr(slave, TCSANOW, &settings);
  }
  ::close(slave);
  const int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopEvent_ < 0) {
    ::close(master_);
    fail("eventfd");
  }
}

PtyLink::~PtyLink() {
  ::close(stopEvent_);
  ::close(master_);
}

void PtyLink::requestStop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
}

void PtyLink::checkStop() const {
  pollfd entry{stopEvent_, POLLIN, 0};
  if (::poll(&entry, 1, 0) > 0) throw Stopped();
}

void PtyLink::pause(std::chrono::milliseconds duration) {
  pollfd entry{stopEvent_, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int result = ::poll(&entry, 1, milliseconds(left));
    if (result > 0) throw Stopped();
    if (result == 0 || errno != EINTR) return;
  }
}

bool PtyLink::hostHungUp() const {
  pollfd entry{master_, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP);
}

void PtyLink::waitForHost() {
  while (hostHungUp()) pause(hangUpPoll);
  checkStop();
  ++opens_;
  pushedBack_.clear();
  receiveFree_ = sendFree_ = std::chrono::steady_clock::now();
  std::size_t noise = 0;
  {
    const std::lock_guard lock(mutex_);
    noise = faults_.noiseOnOpen;
  }
  if (noise > 0) sendNoise(noise);
}

void PtyLink::hostGone() {
  // What the host sent just before closing still belongs to the transcript;
  // it must not be taken for bytes sent after the next open.
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    const ssize_t count = ::read(master_, chunk.data(), chunk.size());
    if (count <= 0) break;
    const std::lock_guard lock(mutex_);
    transcript_.insert(transcript_.end(), chunk.begin(), chunk.begin() + count);
  }
  pushedBack_.clear();
  ++closes_;
  throw HostClosed();
}

short PtyLink::waitOnMaster(short events, std::chrono::milliseconds timeout) {
  std::array<pollfd, 2> entries{{{master_, events, 0}, {stopEvent_, POLLIN, 0}}};
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int result = ::poll(entries.data(), entries.size(), milliseconds(left));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) fail("poll");
    if (entries[1].revents) throw Stopped();
    if (entries[0].revents & (POLLHUP | POLLERR)) hostGone();
    return entries[0].revents;
  }
}

LineSettings PtyLink::line() const {
  const std::lock_guard lock(mutex_);
  return line_;
}

void PtyLink::setLine(const LineSettings& line) {
  const std::lock_guard lock(mutex_);
  line_ = line;
}

void PtyLink::setFaults(const LineFaults& faults) {
  const std::lock_guard lock(mutex_);
  faults_ = faults;
  random_.seed(faults.seed);
  silenceLeft_ = faults.silenceAfter;
}

std::vector<std::uint8_t> PtyLink::transcript() const {
  const std::lock_guard lock(mutex_);
  return transcript_;
}

void PtyLink::clearTranscript() {
  const std::lock_guard lock(mutex_);
  transcript_.clear();
}

// Linux keeps no parity on a pseudo-terminal (it always reports 8 bits
// without), so the speed is what can be compared.
bool PtyLink::hostMatchesLine() const {
  termios settings{};
  if (::tcgetattr(master_, &settings) != 0) return false;
  return rateOf(::cfgetospeed(&settings)) == line().rate;
}

std::chrono::nanoseconds PtyLink::byteTime() const {
  const LineSettings now = line();
  return std::chrono::nanoseconds(1'000'000'000LL * now.bitsPerByte() / now.rate);
}

void PtyLink::paceUntil(std::chrono::steady_clock::time_point moment) {
  // Finer than poll()'s milliseconds: a byte at 230400 baud takes 43 us, and
  // rounding every pause up to a millisecond would cost the line several
  // percent of its time.
  pollfd entry{stopEvent_, POLLIN, 0};
  for (;;) {
    const auto left = moment - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((left - seconds).count())};
    const int result = ::ppoll(&entry, 1, &timeout, nullptr);
    if (result > 0) throw Stopped();
    if (result < 0 && errno != EINTR) return;
  }
}

void PtyLink::applyFaults(std::vector<std::uint8_t>& bytes, bool towardsHost) {
  const Direction wanted = towardsHost ? Direction::toHost : Direction::toCamera;
  if (faults_.direction != wanted && faults_.direction != Direction::both) return;
  if (faults_.dropRate <= 0.0 && faults_.corruptRate <= 0.0) return;
  std::uniform_real_distribution<double> share(0.0, 1.0);
  std::uniform_int_distribution<int> bit(0, 7);
  std::vector<std::uint8_t> kept;
  kept.reserve(bytes.size());
  for (std::uint8_t byte : bytes) {
    if (share(random_) < faults_.dropRate) continue;
    if (share(random_) < faults_.corruptRate) byte ^= static_cast<std::uint8_t>(1u << bit(random_));
    kept.push_back(byte);
  }
  bytes.swap(kept);
}

std::vector<std::uint8_t> PtyLink::receiveChunk(std::size_t max) {
  std::vector<std::uint8_t> bytes(max);
  const ssize_t count = ::read(master_, bytes.data(), bytes.size());
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return {};
  if (count <= 0) hostGone();
  bytes.resize(static_cast<std::size_t>(count));
  const bool matches = hostMatchesLine();
  {
    const std::lock_guard lock(mutex_);
    transcript_.insert(transcript_.end(), bytes.begin(), bytes.end());
    applyFaults(bytes, false);
  }
  if (!matches) std::transform(bytes.begin(), bytes.end(), bytes.begin(), garbled);
  if (pacing_) {
    receiveFree_ = std::max(receiveFree_, std::chrono::steady_clock::now()) +
                   byteTime() * static_cast<long>(count);
    paceUntil(receiveFree_);
  }
  return bytes;
}

std::vector<std::uint8_t> PtyLink::read(std::size_t max, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  while (!pushedBack_.empty() && bytes.size() < max) {
    bytes.push_back(pushedBack_.front());
    pushedBack_.erase(pushedBack_.begin());
  }
  if (!bytes.empty() || max == 0) return bytes;
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (!(waitOnMaster(POLLIN, std::max(left, std::chrono::milliseconds(0))) & POLLIN)) {
      return {};
    }
    bytes = receiveChunk(max);
    if (!bytes.empty()) return bytes;
    if (std::chrono::steady_clock::now() >= until) return {};
  }
}

std::optional<std::uint8_t> PtyLink::readByte(std::chrono::milliseconds timeout) {
  const std::vector<std::uint8_t> bytes = read(1, timeout);
  if (bytes.empty()) return std::nullopt;
  return bytes.front();
}

std::vector<std::uint8_t> PtyLink::readExactly(std::size_t count,
                                               std::chrono::milliseconds firstTimeout,
                                               std::chrono::milliseconds gap) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < count) {
    const std::vector<std::uint8_t> piece =
        read(count - bytes.size(), bytes.empty() ? firstTimeout : gap);
    if (piece.empty()) break;
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

void PtyLink::unread(std::uint8_t byte) { pushedBack_.insert(pushedBack_.begin(), byte); }

void PtyLink::discardInput() {
  pushedBack_.clear();
  while (waitOnMaster(POLLIN, std::chrono::milliseconds(0)) & POLLIN) {
    if (receiveChunk(4096).empty()) break;
  }
}

void PtyLink::writeToMaster(const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (hostHungUp()) hostGone();
    const ssize_t written = ::write(master_, bytes + done, count - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) hostGone();
    // The host is not reading; wait for room, or for it to close.
    waitOnMaster(POLLOUT, std::chrono::milliseconds(100));
  }
}

void PtyLink::write(const std::vector<std::uint8_t>& original) {
  checkStop();
  std::vector<std::uint8_t> bytes = original;
  {
    const std::lock_guard lock(mutex_);
    applyFaults(bytes, true);
    if (silenceLeft_) {
      const std::size_t passed = std::min(*silenceLeft_, bytes.size());
      bytes.resize(passed);
      *silenceLeft_ -= passed;
    }
  }
  if (!hostMatchesLine()) std::transform(bytes.begin(), bytes.end(), bytes.begin(), garbled);
  if (!pacing_) {
    writeToMaster(bytes.data(), bytes.size());
    return;
  }
  const auto perByte = byteTime();
  const std::size_t slice =
      std::max<std::size_t>(1, static_cast<std::size_t>(pacingSlice / perByte));
  // One block leaves back to back: a late wake-up between two slices must not
  // push the rest of the block later.
  sendFree_ = std::max(sendFree_, std::chrono::steady_clock::now());
  for (std::size_t done = 0; done < bytes.size(); done += slice) {
    const std::size_t count = std::min(slice, bytes.size() - done);
    writeToMaster(bytes.data() + done, count);
    sendFree_ += perByte * static_cast<long>(count);
    paceUntil(sendFree_);
  }
}

void PtyLink::sendNoise(std::size_t count) {
  std::vector<std::uint8_t> noise(count);
  {
    const std::lock_guard lock(mutex_);
    std::uniform_int_distribution<int> value(0, 255);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(value(random_));
  }
  write(noise);
}

}  // namespace sim
