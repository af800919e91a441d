#include "sim/PtyLink.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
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

using Clock = std::chrono::steady_clock;

// Checking for the host's open while it has the port closed.
constexpr auto hangUpPoll = std::chrono::milliseconds(5);

// Pacing hands the bytes over in pieces of about this much line time.
constexpr auto pacingSlice = std::chrono::milliseconds(5);

// Pieces from the host closer together than this are one burst on the line.
constexpr auto burstGap = std::chrono::milliseconds(5);

// What the camera's receiver holds; more overruns it and is lost.
constexpr std::size_t inputLimit = 1 << 16;

// How long the camera side waits for the receiving thread to take in an
// open or a close the master already shows; it does so at once unless the
// host has changed its mind again meanwhile.
constexpr auto hostNotice = std::chrono::seconds(1);

// A rate no table entry names; it matches nothing and garbles byte for byte.
constexpr std::uint32_t unknownRate = UINT32_MAX;

// What a receiver makes of a start bit longer or shorter than its own: runs
// of zeros, then ones (never a byte of the protocols' own, nor a zero).
constexpr std::array<std::uint8_t, 8> framingGarbage{0x80, 0xC0, 0xE0, 0xF0,
                                                     0xF8, 0xFC, 0xFE, 0xFF};

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

timespec timespecOf(Clock::duration left) {
  if (left < Clock::duration::zero()) left = Clock::duration::zero();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  const auto capped = std::min<long long>(seconds.count(), INT_MAX);
  return {static_cast<time_t>(capped), static_cast<long>(rest.count())};
}

std::uint32_t rateOf(speed_t code) {
  struct Entry {
    speed_t code;
    std::uint32_t rate;
  };
  static constexpr std::array<Entry, 16> table{{{B0, 0},
                                                {B300, 300},
                                                {B600, 600},
                                                {B1200, 1200},
                                                {B1800, 1800},
                                                {B2400, 2400},
                                                {B4800, 4800},
                                                {B9600, 9600},
                                                {B19200, 19200},
                                                {B38400, 38400},
                                                {B57600, 57600},
                                                {B115200, 115200},
                                                {B230400, 230400},
                                                {B460800, 460800},
                                                {B500000, 500000},
                                                {B921600, 921600}}};
  for (const Entry& entry : table) {
    if (entry.code == code) return entry.rate;
  }
  return unknownRate;
}

}  // namespace

std::vector<std::uint8_t> PtyLink::Garbler::garble(std::size_t count, std::uint32_t receiver,
                                                   std::uint32_t sender, bool newBurst) {
  if (newBurst || receiver != receiverRate || sender != senderRate) {
    receiverRate = receiver;
    senderRate = sender;
    sent = made = 0;
  }
  sent += count;
  // Rounded up: any burst leaves at least one byte of garbage.
  std::uint64_t total = sent;
  if (receiver != unknownRate && sender != unknownRate && receiver != 0 && sender != 0) {
    total = (sent * receiver + sender - 1) / sender;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total - made));
  made = total;
  for (std::uint8_t& byte : bytes) byte = framingGarbage[random() % framingGarbage.size()];
  return bytes;
}

PtyLink::PtyLink() : random_(faults_.seed), randomIn_(faults_.seed) {
  int slave = -1;
  std::array<char, 256> name{};
  if (::openpty(&master_, &slave, name.data(), nullptr, nullptr) != 0) fail("openpty");
  path_ = name.data();
  // Raw from the start, so that nothing is echoed or translated before the
  // host has set the port up. EXTPROC makes the master in packet mode report
  // every change of the settings, the host's own included.
  termios settings{};
  if (::tcgetattr(slave, &settings) == 0) {
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_lflag |= EXTPROC;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::tcsetattr(slave, TCSANOW, &settings);
  }
  ::close(slave);
  const int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  int packetMode = 1;
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (::ioctl(master_, TIOCPKT, &packetMode) != 0 || stopEvent_ < 0 || wakeEvent_ < 0) {
    const int error = errno;
    if (stopEvent_ >= 0) ::close(stopEvent_);
    if (wakeEvent_ >= 0) ::close(wakeEvent_);
    ::close(master_);
    errno = error;
    fail("packet mode");
  }
  receiver_ = std::thread([this] { receive(); });
}

PtyLink::~PtyLink() {
  requestStop();
  receiver_.join();
  ::close(wakeEvent_);
  ::close(stopEvent_);
  ::close(master_);
}

void PtyLink::requestStop() {
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
}

// The receiving thread.

void PtyLink::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeEvent_, &one, sizeof one);
}

bool PtyLink::readMaster(bool once) {
  // A packet-mode read gives a status byte alone, or TIOCPKT_DATA and data.
  std::array<std::uint8_t, 4097> buffer{};
  const std::lock_guard lock(readMutex_);
  for (;;) {
    const ssize_t count = ::read(master_, buffer.data(), buffer.size());
    if (count > 0) {
      if (buffer[0] == TIOCPKT_DATA) {
        takeIn(buffer.data() + 1, static_cast<std::size_t>(count - 1));
      } else if (buffer[0] & TIOCPKT_IOCTL) {
        observeHost();
      }
      if (once) return true;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return count < 0 && errno == EAGAIN;
  }
}

void PtyLink::receive() {
  for (;;) {
    bool open = false;
    bool inBreak = false;
    {
      const std::lock_guard lock(mutex_);
      open = hostOpen_;
      inBreak = inBreak_;
    }
    // Woken by a change of the host's settings (a status byte) and by its
    // close; the data is the camera thread's to read, but for what comes
    // during a BREAK, which is lost as it arrives.
    const short wanted = inBreak ? POLLIN | POLLPRI : POLLPRI;
    std::array<pollfd, 2> entries{{{master_, wanted, 0}, {stopEvent_, POLLIN, 0}}};
    const int result =
        ::poll(entries.data(), entries.size(), open ? -1 : static_cast<int>(hangUpPoll.count()));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0 || entries[1].revents) return;
    const short events = entries[0].revents;
    const bool hungUp = (events & (POLLHUP | POLLERR)) != 0;
    if (!hungUp && !open) hostOpened();
    if (events & (POLLIN | POLLPRI)) readMaster(true);
    if (!hungUp) continue;
    // Read to the end: what the host sent before closing is in the
    // transcript.
    readMaster(false);
    if (open) hostClosedPort();
    pollfd stop{stopEvent_, POLLIN, 0};
    if (::poll(&stop, 1, static_cast<int>(hangUpPoll.count())) > 0) return;
  }
}

void PtyLink::hostOpened() {
  {
    const std::lock_guard lock(mutex_);
    if (hostOpen_) return;
    hostOpen_ = true;
    ++openCount_;
  }
  observeHost();
  wake();
}

void PtyLink::hostClosedPort() {
  {
    const std::lock_guard lock(mutex_);
    hostOpen_ = false;
  }
  wake();
}

void PtyLink::observeHost() {
  termios settings{};
  if (::tcgetattr(master_, &settings) != 0) return;
  // A host that cleared EXTPROC would keep its next changes to itself. There
  // is a small race with a change the host makes just now; SerialPort never
  // clears it.
  if (!(settings.c_lflag & EXTPROC)) {
    settings.c_lflag |= EXTPROC;
    ::tcsetattr(master_, TCSANOW, &settings);
  }
  const std::uint32_t rate = rateOf(::cfgetospeed(&settings));
  bool began = false;
  {
    const std::lock_guard lock(mutex_);
    hostRate_ = rate;
    if (rate == 0 && !inBreak_) {
      inBreak_ = true;
      ++breaks_;
      began = true;
    } else if (rate != 0) {
      inBreak_ = false;
      hostRateBeforeBreak_ = rate;
    }
  }
  if (began) wake();
}

void PtyLink::takeIn(const std::uint8_t* received, std::size_t count) {
  // Data from a host whose open the receiving thread has not seen yet
  // belongs to that open.
  bool open = false;
  {
    const std::lock_guard lock(mutex_);
    open = hostOpen_;
  }
  if (!open && !hostHungUp()) hostOpened();
  // The settings too: a status may still be on its way behind the data.
  observeHost();
  const auto arrival = Clock::now();
  {
    const std::lock_guard lock(mutex_);
    transcript_.insert(transcript_.end(), received, received + count);
    // A line held in BREAK carries nothing.
    if (hostRate_ == 0) return;
    std::vector<std::uint8_t> bytes(received, received + count);
    applyFaults(bytes, false);
    if (hostRate_ != line_.rate) {
      const bool newBurst = arrival - toCamera_.last > burstGap;
      bytes = toCamera_.garble(bytes.size(), line_.rate, hostRate_, newBurst);
      toCamera_.last = arrival;
    } else {
      toCamera_.senderRate = 0;
    }
    if (queued_ + bytes.size() > inputLimit) bytes.resize(inputLimit - queued_);
    if (bytes.empty()) return;
    const auto perByte = pacing_ ? byteTime(line_) : std::chrono::nanoseconds(0);
    const auto start = std::max(arrival, receiveFree_);
    receiveFree_ = start + perByte * static_cast<long>(bytes.size());
    queued_ += bytes.size();
    input_.push_back({openCount_, breaks_, start, perByte, std::move(bytes)});
  }
  wake();
}

// Camera side.

void PtyLink::checkStop() const {
  if (stopping_) throw Stopped();
}

void PtyLink::drainWake() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(wakeEvent_, &count, sizeof count);
}

void PtyLink::waitForNews(Clock::time_point until) {
  std::array<pollfd, 2> entries{{{wakeEvent_, POLLIN, 0}, {stopEvent_, POLLIN, 0}}};
  const timespec timeout = timespecOf(until - Clock::now());
  const int result = ::ppoll(entries.data(), entries.size(), &timeout, nullptr);
  if (result < 0 && errno != EINTR) fail("ppoll");
  if (result > 0 && entries[1].revents) throw Stopped();
}

void PtyLink::waitForInput(Clock::time_point until) {
  std::array<pollfd, 3> entries{
      {{master_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}, {stopEvent_, POLLIN, 0}}};
  const timespec timeout = timespecOf(until - Clock::now());
  const int result = ::ppoll(entries.data(), entries.size(), &timeout, nullptr);
  if (result < 0 && errno != EINTR) fail("ppoll");
  if (result > 0 && entries[2].revents) throw Stopped();
}

bool PtyLink::hostHungUp() const {
  pollfd entry{master_, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP);
}

void PtyLink::checkBreak() {
  if (breaks_ == breaksHandled_) return;
  breaksHandled_ = breaks_;
  // The BREAK resets the receiver: nothing from before it is read.
  std::erase_if(input_, [&](const Arrival& arrival) {
    if (arrival.breaksBefore == breaks_) return false;
    queued_ -= arrival.bytes.size() - arrival.taken;
    return true;
  });
  deafUntil_ = {};
  throw LineBreak();
}

void PtyLink::checkLine(std::unique_lock<std::mutex>& lock) {
  checkStop();
  checkBreak();
  // The receiving thread learns of an open or a close within a few
  // milliseconds; where the master shows it already, that is waited for.
  if ((served_ == 0 || openCount_ == served_) && hostOpen_ == hostHungUp()) {
    const bool wasOpen = hostOpen_;
    const int opened = openCount_;
    const auto until = Clock::now() + hostNotice;
    while (hostOpen_ == wasOpen && openCount_ == opened && Clock::now() < until) {
      lock.unlock();
      drainWake();
      waitForNews(std::min(Clock::now() + hangUpPoll, until));
      lock.lock();
    }
    checkBreak();
  }
  if (served_ == 0 && hostOpen_) served_ = openCount_;
  if (!hostOpen_ || openCount_ != served_) hostGone();
}

void PtyLink::endOpen() {
  // What the host sent before it closed is not taken for bytes it sends
  // after its next open.
  std::erase_if(input_, [&](const Arrival& arrival) {
    if (hostOpen_ && arrival.open == openCount_) return false;
    queued_ -= arrival.bytes.size() - arrival.taken;
    return true;
  });
  if (served_ != 0 && served_ != endedOpen_) {
    endedOpen_ = served_;
    ++closes_;
  }
}

void PtyLink::hostGone() {
  endOpen();
  throw HostClosed();
}

void PtyLink::waitForHost() {
  for (;;) {
    drainWake();
    {
      const std::lock_guard lock(mutex_);
      checkStop();
      // A close not yet told (the camera was reset by a BREAK meanwhile).
      if (served_ != 0 && (!hostOpen_ || openCount_ != served_)) endOpen();
      if (hostOpen_ && openCount_ != endedOpen_) {
        // Called again within the same open (after a BREAK): nothing new.
        if (served_ == openCount_) return;
        served_ = openCount_;
        break;
      }
    }
    waitForNews(Clock::now() + std::chrono::milliseconds(100));
  }
  ++opens_;
  sendFree_ = Clock::now();
  std::size_t noise = 0;
  {
    const std::lock_guard lock(mutex_);
    noise = faults_.noiseOnOpen;
  }
  if (noise > 0) sendNoise(noise);
}

void PtyLink::waitUntil(Clock::time_point moment) {
  // The line is full duplex: what the host sends while the camera talks or
  // pauses arrives meanwhile, and is stamped so, not when the camera next
  // reads. Once the host has hung up its end reports nothing more.
  bool hearing = true;
  for (;;) {
    drainWake();
    {
      const std::lock_guard lock(mutex_);
      checkStop();
      checkBreak();
    }
    if (Clock::now() >= moment) return;
    if (!hearing) {
      waitForNews(moment);
      continue;
    }
    std::array<pollfd, 3> entries{
        {{master_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}, {stopEvent_, POLLIN, 0}}};
    const timespec timeout = timespecOf(moment - Clock::now());
    const int result = ::ppoll(entries.data(), entries.size(), &timeout, nullptr);
    if (result < 0 && errno != EINTR) fail("ppoll");
    if (result > 0 && entries[2].revents) throw Stopped();
    if (entries[0].revents & POLLIN) readMaster(false);
    if (entries[0].revents & (POLLHUP | POLLERR)) hearing = false;
  }
}

void PtyLink::pause(std::chrono::milliseconds duration) { waitUntil(Clock::now() + duration); }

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
  randomIn_.seed(faults.seed);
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

int PtyLink::breaks() const {
  const std::lock_guard lock(mutex_);
  return breaks_;
}

std::chrono::nanoseconds PtyLink::byteTime(const LineSettings& line) const {
  return std::chrono::nanoseconds(1'000'000'000LL * line.bitsPerByte() / line.rate);
}

void PtyLink::applyFaults(std::vector<std::uint8_t>& bytes, bool towardsHost) {
  const Direction wanted = towardsHost ? Direction::toHost : Direction::toCamera;
  if (faults_.direction != wanted && faults_.direction != Direction::both) return;
  if (faults_.dropRate <= 0.0 && faults_.corruptRate <= 0.0) return;
  // One generator a direction: each side's faults repeat with the seed,
  // whatever the other side's traffic.
  std::mt19937& random = towardsHost ? random_ : randomIn_;
  std::uniform_real_distribution<double> share(0.0, 1.0);
  std::uniform_int_distribution<int> bit(0, 7);
  std::vector<std::uint8_t> kept;
  kept.reserve(bytes.size());
  for (std::uint8_t byte : bytes) {
    if (share(random) < faults_.dropRate) continue;
    if (share(random) < faults_.corruptRate) byte ^= static_cast<std::uint8_t>(1u << bit(random));
    kept.push_back(byte);
  }
  bytes.swap(kept);
}

std::vector<std::uint8_t> PtyLink::takeArrived(std::size_t max, Clock::time_point& next) {
  const auto now = Clock::now();
  std::vector<std::uint8_t> bytes;
  while (!input_.empty() && bytes.size() < max) {
    Arrival& arrival = input_.front();
    if (arrival.open == served_ && arrival.breaksBefore == breaksHandled_) {
      while (arrival.taken < arrival.bytes.size() && bytes.size() < max) {
        const auto there = arrival.start + arrival.perByte * static_cast<long>(arrival.taken + 1);
        if (there > now) {
          next = there;
          return bytes;
        }
        // Lost unless the receiver was listening.
        if (there >= deafUntil_) bytes.push_back(arrival.bytes[arrival.taken]);
        ++arrival.taken;
        --queued_;
      }
      if (arrival.taken < arrival.bytes.size()) break;
    } else {
      queued_ -= arrival.bytes.size() - arrival.taken;
    }
    input_.pop_front();
  }
  return bytes;
}

std::vector<std::uint8_t> PtyLink::read(std::size_t max, std::chrono::milliseconds timeout) {
  if (max == 0) return {};
  const auto until = Clock::now() + timeout;
  for (;;) {
    drainWake();
    readMaster(false);
    auto next = until;
    {
      std::unique_lock lock(mutex_);
      checkLine(lock);
      std::vector<std::uint8_t> bytes = takeArrived(max, next);
      if (!bytes.empty()) return bytes;
    }
    if (Clock::now() >= until) return {};
    waitForInput(std::min(next, until));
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

void PtyLink::discardInput() {
  readMaster(false);
  const std::lock_guard lock(mutex_);
  input_.clear();
  queued_ = 0;
}

void PtyLink::ignoreInputFor(std::chrono::milliseconds duration) {
  const std::lock_guard lock(mutex_);
  deafUntil_ = Clock::now() + duration;
}

std::uint32_t PtyLink::hostRateNow() {
  termios settings{};
  std::uint32_t rate = unknownRate;
  if (::tcgetattr(master_, &settings) == 0) rate = rateOf(::cfgetospeed(&settings));
  // The host's BREAK holds only its own sending side; it still receives at
  // the rate it had.
  if (rate == 0) {
    const std::lock_guard lock(mutex_);
    rate = hostRateBeforeBreak_;
  }
  return rate;
}

void PtyLink::writeToMaster(const std::uint8_t* bytes, std::size_t count, const LineChange* after) {
  std::size_t done = 0;
  for (;;) {
    {
      // Under the lock that takes in the host's bytes: what the host sends
      // once it has these is taken in after a change of the line that goes
      // with them. The master does not block.
      std::unique_lock lock(mutex_);
      checkLine(lock);
      while (done < count) {
        const ssize_t written = ::write(master_, bytes + done, count - done);
        if (written > 0) {
          done += static_cast<std::size_t>(written);
        } else if (written == 0 || errno != EINTR) {
          break;
        }
      }
      if (done == count) {
        if (after) {
          line_ = after->line;
          deafUntil_ = Clock::now() + after->settling;
        }
        return;
      }
    }
    // The host is not reading, or has gone: wait for room or for news.
    drainWake();
    std::array<pollfd, 3> entries{
        {{master_, POLLOUT, 0}, {wakeEvent_, POLLIN, 0}, {stopEvent_, POLLIN, 0}}};
    if (::poll(entries.data(), entries.size(), 100) < 0 && errno != EINTR) fail("poll");
  }
}

void PtyLink::write(const std::vector<std::uint8_t>& bytes) { send(bytes, nullptr); }

void PtyLink::writeThenSetLine(const std::vector<std::uint8_t>& bytes, const LineSettings& line,
                               std::chrono::microseconds settling) {
  const LineChange change{line, settling};
  send(bytes, &change);
}

void PtyLink::send(const std::vector<std::uint8_t>& original, const LineChange* after) {
  std::vector<std::uint8_t> bytes = original;
  const std::uint32_t hostRate = hostRateNow();
  LineSettings line;
  {
    const std::lock_guard lock(mutex_);
    line = line_;
    applyFaults(bytes, true);
    if (silenceLeft_) {
      const std::size_t passed = std::min(*silenceLeft_, bytes.size());
      bytes.resize(passed);
      *silenceLeft_ -= passed;
    }
    if (hostRate != line.rate && !bytes.empty()) {
      bytes = toHost_.garble(bytes.size(), hostRate, line.rate, true);
    }
  }
  if (!pacing_) {
    writeToMaster(bytes.data(), bytes.size(), after);
    return;
  }
  const auto perByte = byteTime(line);
  const std::size_t slice =
      std::max<std::size_t>(1, static_cast<std::size_t>(pacingSlice / perByte));
  // One block leaves back to back: a late wake-up between two slices must not
  // push the rest of the block later. A slice reaches the host once its last
  // byte would have, never before: the host cannot answer a packet earlier
  // than a real line lets it.
  sendFree_ = std::max(sendFree_, Clock::now());
  for (std::size_t done = 0; done < bytes.size(); done += slice) {
    const std::size_t count = std::min(slice, bytes.size() - done);
    sendFree_ += perByte * static_cast<long>(count);
    waitUntil(sendFree_);
    writeToMaster(bytes.data() + done, count, done + count == bytes.size() ? after : nullptr);
  }
  if (bytes.empty() && after) writeToMaster(nullptr, 0, after);
}

std::vector<std::uint8_t> PtyLink::noise(std::size_t count) {
  std::vector<std::uint8_t> noise(count);
  const std::lock_guard lock(mutex_);
  std::uniform_int_distribution<int> value(0, 255);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(value(random_));
  return noise;
}

}  // namespace sim
