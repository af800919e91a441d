/*
 * Runs a serial port against a pseudo-terminal, so that no hardware is needed. The fixture opens
 * the port on the slave's path, while the test sends, receives and reads the terminal settings
 * through the master. Settings made on the port are therefore checked from the other side and not
 * only through the port's own getters. Calls on the port return 0 or an errno value, and counts
 * come back through reference arguments. Time-outs are in hundredths of a second. Several tests
 * start a second thread to send or to block in the port, and join it before they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialPort.h"
#include "tests/support/Wait.h"

namespace {

using platform::DeviceControlBlock;
using platform::LineControl;
using platform::SerialPort;

// A pseudo-terminal whose slave nobody holds: the port under test opens the
// slave by its path and the test plays the far end on the master.
class PseudoTerminal {
 public:
  // If openpty fails, the path stays empty and the master stays -1, which SetUp turns into a
  // failure. The slave handle is closed at once so that the port under test is the one to open it.
  PseudoTerminal() {
    int slave = -1;
    std::vector<char> name(128);
    if (::openpty(&master_, &slave, name.data(), nullptr, nullptr) != 0) return;
    path_ = name.data();
    ::close(slave);
  }
  ~PseudoTerminal() { hangUp(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& path() const { return path_; }

  // The far end goes away, as when a USB adapter is pulled out.
  void hangUp() {
    // The check and the reset to -1 let a test hang up early and the destructor call this again
    // without closing a descriptor twice.
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // A failed assertion here leaves only this function; the calling test records the failure and
  // goes on.
  void send(const std::vector<unsigned char>& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the port has written so far, waiting up to a second for the
  // expected count.
  std::vector<unsigned char> receive(std::size_t expected) const {
    std::vector<unsigned char> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Polling in slices of 50 ms lets the loop look at the deadline again when nothing arrives.
    // The result can be shorter than expected after a time-out or a failed read, and longer if a
    // chunk brings extra bytes, so callers compare the whole content.
    while (bytes.size() < expected && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{master_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0 || !(entry.revents & POLLIN)) continue;
      unsigned char chunk[256];
      const ssize_t count = ::read(master_, chunk, sizeof chunk);
      if (count <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + count);
    }
    return bytes;
  }

  // The slave's settings, as a far end on a real line would feel them.
  termios farEndSettings() const {
    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value. On
    // failure the caller gets zeroed settings.
    termios settings{};
    EXPECT_EQ(::tcgetattr(master_, &settings), 0);
    return settings;
  }

  speed_t farEndRate() const {
    const termios settings = farEndSettings();
    return ::cfgetospeed(&settings);
  }

 private:
  int master_ = -1;
  std::string path_;
};

class SerialPortTest : public testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so tests can rely on an open
  // port.
  void SetUp() override {
    ASSERT_FALSE(line.path().empty());
    ASSERT_EQ(port.open(line.path()), 0);
  }

  // Starts from the port's current block so that the handshake and flow settings go back as they
  // were. A value of 20 means 200 ms.
  void setReadTimeout(std::uint16_t hundredths) {
    DeviceControlBlock dcb;
    ASSERT_EQ(port.getDeviceControlBlock(dcb), 0);
    dcb.readTimeout = hundredths;
    dcb.writeTimeout = 100;
    ASSERT_EQ(port.setDeviceControlBlock(dcb), 0);
  }

  // Declared before the port so that the port is destroyed first, while the master is still open
  // unless the test hung it up.
  PseudoTerminal line;
  SerialPort port;
};

TEST(SerialDevicePath, MapsPortNames) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"com2", "/dev/ttyS1"},
      {"CoM12", "/dev/ttyS11"},
      {"\\dev\\com1", "/dev/ttyS0"},
      {"\\DEV\\COM4", "/dev/ttyS3"},
      {"COM0", "COM0"},
      {"COM", "COM"},
      {"COM1x", "COM1x"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"\\dev\\ttyUSB1", "/dev/ttyUSB1"},
      {"\\dev\\pts\\7", "/dev/pts/7"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::serialDevicePath(c.name), c.path) << c.name;
}

TEST_F(SerialPortTest, OpensRawAt9600With8N1) {
  // Binary data needs all of this off: ICRNL would turn 0x0D into 0x0A, IXON would swallow 0x11
  // and 0x13, ISTRIP would clear the top bit, and ECHO would send received bytes back to the far
  // end.
  const termios settings = line.farEndSettings();
  EXPECT_EQ(::cfgetospeed(&settings), B9600);
  EXPECT_EQ(::cfgetispeed(&settings), B9600);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
  EXPECT_NE(settings.c_cflag & CREAD, 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
}

TEST_F(SerialPortTest, SecondOpenOfABusyPortFails) {
  // The same object is tried twice, so this also shows that a refused open leaves it fit for a
  // later one.
  SerialPort second;
  EXPECT_EQ(second.open(line.path()), EBUSY);
  EXPECT_FALSE(second.isOpen());
  ASSERT_EQ(port.close(), 0);
  EXPECT_EQ(second.open(line.path()), 0);
}

TEST(SerialPortOpen, MissingDeviceFails) {
  SerialPort port;
  EXPECT_EQ(port.open("/dev/phova-no-such-port"), ENOENT);
  EXPECT_FALSE(port.isOpen());
  // Starts at 1 so that the zero below can only come from the read, which must set the count even
  // when it fails.
  std::size_t got = 1;
  unsigned char byte = 0;
  EXPECT_EQ(port.read(&byte, 1, got), EBADF);
  EXPECT_EQ(got, 0u);
}

TEST_F(SerialPortTest, ReadReturnsWhatArrivedWhenTheTimeoutPasses) {
  setReadTimeout(20);
  line.send({1, 2, 3, 4, 5});
  // The filler shows that the read leaves the buffer alone beyond the count it reports. Running
  // out of time is no error: the result is 0 with 5 of the 10 bytes.
  std::vector<unsigned char> buffer(10, 0xAA);
  std::size_t got = 0;
  ASSERT_EQ(port.read(buffer.data(), buffer.size(), got), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 5),
            (std::vector<unsigned char>{1, 2, 3, 4, 5}));
  EXPECT_EQ(buffer[5], 0xAA);
}

TEST_F(SerialPortTest, ReadAndWriteFailOnAHungUpLine) {
  setReadTimeout(100);
  line.send({7});
  line.hangUp();
  std::vector<unsigned char> buffer(4);
  std::size_t got = 0;
  // The time-out is one second, so finishing within 900 ms shows that the hang-up ended the read
  // and not the clock. Whether the byte sent before it is delivered is left open.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NE(port.read(buffer.data(), buffer.size(), got), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  std::size_t written = 0;
  EXPECT_NE(port.write(buffer.data(), buffer.size(), written), 0);
}

TEST_F(SerialPortTest, ReadWithNothingArrivingGetsNothing) {
  setReadTimeout(5);
  unsigned char byte = 0;
  std::size_t got = 1;
  EXPECT_EQ(port.read(&byte, 1, got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(SerialPortTest, ReadReturnsAsSoonAsTheCountHasArrived) {
  // This is 30 seconds, so the 15-second limit below leaves room for a slow machine and still
  // tells an early return from a time-out.
  setReadTimeout(3000);
  line.send({9, 8, 7, 6, 5, 4});
  std::vector<unsigned char> buffer(4);
  std::size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(port.read(buffer.data(), buffer.size(), got), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(buffer, (std::vector<unsigned char>{9, 8, 7, 6}));
  // The rest stays for the next read.
  ASSERT_EQ(port.read(buffer.data(), 2, got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(buffer[1], 4);
}

TEST_F(SerialPortTest, ReadGathersPiecesThatComeWithinTheTimeout) {
  setReadTimeout(500);
  std::thread farEnd([this] {
    line.send({1, 2, 3});
    // A pause on the line, well inside the read time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    line.send({4, 5, 6, 7});
  });
  std::vector<unsigned char> buffer(7);
  std::size_t got = 0;
  // The first three bytes must not end the read, as the pause of 100 ms is far below the time-out
  // of 5 seconds. The result is kept and the thread joined before any check, because a thread
  // destroyed while joinable ends the program.
  const int result = port.read(buffer.data(), buffer.size(), got);
  farEnd.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(buffer, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SerialPortTest, ReadStopsAtAGapLongerThanTheTimeout) {
  setReadTimeout(5);
  line.send({1, 2, 3});
  // Bytes written to the master reach the slave's queue a little later. Without this wait the 50
  // ms time-out could pass before they are there, and the read would return fewer than three.
  ASSERT_TRUE(test::waitFor([this] {
    std::uint16_t waiting = 0;
    return port.inputQueueCount(waiting) == 0 && waiting == 3;
  }));
  std::vector<unsigned char> buffer(6);
  std::size_t got = 0;
  ASSERT_EQ(port.read(buffer.data(), buffer.size(), got), 0);
  EXPECT_EQ(got, 3u);
  line.send({4, 5, 6});
  ASSERT_TRUE(test::waitFor([this] {
    std::uint16_t waiting = 0;
    return port.inputQueueCount(waiting) == 0 && waiting == 3;
  }));
  ASSERT_EQ(port.read(buffer.data(), 3, got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(buffer[0], 4);
}

// A camera that sends a byte now and then keeps the quiet time from ever
// running out; the deadline still ends the read.
TEST_F(SerialPortTest, ATrickleCannotKeepAReadAlivePastItsDeadline) {
  // The quiet time allowed is 3 seconds and a byte comes about every 50 ms, so it never runs out.
  // Filling the buffer would take about 5 seconds, while the deadline of 400 ms stops the read
  // after roughly 8 bytes, still with result 0.
  setReadTimeout(300);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int i = 0; i < 100 && !stop; ++i) {
      line.send({static_cast<unsigned char>(i)});
      // The camera's own pace, not a wait for anything.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::vector<unsigned char> buffer(100);
  std::size_t got = 0;
  EXPECT_EQ(port.read(buffer.data(), buffer.size(), got,
                      std::chrono::steady_clock::now() + std::chrono::milliseconds(400)),
            0);
  // Ends the sender before its hundredth byte, so the join does not wait for the rest.
  stop = true;
  trickle.join();
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, buffer.size()) << "the read waited for the whole trickle";
}

// Deleting the connection thread cancels the port from thread 1.
TEST_F(SerialPortTest, ACancelEndsAWaitingReadAndEveryOneAfter) {
  setReadTimeout(6000);
  // -1 stands for a read that has not returned yet, as the port answers with 0 or a positive errno
  // value.
  std::atomic<int> result{-1};
  std::thread reader([&] {
    unsigned char byte = 0;
    std::size_t got = 0;
    result = port.read(&byte, 1, got);
  });
  // This may run before the reader has entered its read. Both orders must end the same way, which
  // works only because a cancel stays in force until the next open.
  port.cancel();
  // A non-fatal check, so that the join below is reached even when the wait fails.
  EXPECT_TRUE(test::waitFor([&] { return result != -1; }, std::chrono::seconds(5)));
  reader.join();
  EXPECT_EQ(result, ECANCELED);
  unsigned char byte = 0;
  std::size_t done = 0;
  EXPECT_EQ(port.read(&byte, 1, done), ECANCELED);
  EXPECT_EQ(port.write(&byte, 1, done), ECANCELED);
  // A new line starts afresh.
  port.close();
  ASSERT_EQ(port.open(line.path()), 0);
  EXPECT_EQ(port.write(&byte, 1, done), 0);
}

// The pause between camera requests waits on the same cancel as the reads.
TEST_F(SerialPortTest, ACancelEndsAPauseAndEveryOneAfterUntilTheNextOpen) {
  // The pauses of ten minutes make it plain that the cancel ended them. Closing does not lift the
  // cancel; only the new open does, after which a pause runs its full length and returns 0.
  std::atomic<int> result{-1};
  std::thread pausing([&] { result = port.pause(std::chrono::minutes(10)); });
  port.cancel();
  EXPECT_TRUE(test::waitFor([&] { return result != -1; }, std::chrono::seconds(20)));
  pausing.join();
  EXPECT_EQ(result, ECANCELED);
  EXPECT_EQ(port.pause(std::chrono::minutes(10)), ECANCELED);
  port.close();
  EXPECT_EQ(port.pause(std::chrono::minutes(10)), ECANCELED) << "closed, still cancelled";
  ASSERT_EQ(port.open(line.path()), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(port.pause(std::chrono::milliseconds(50)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
}

TEST_F(SerialPortTest, ZeroLengthReadReturnsAtOnce) {
  // With nothing asked for, the read must not sit out these 30 seconds, and it still has to set
  // the count to 0.
  setReadTimeout(3000);
  unsigned char byte = 0;
  std::size_t got = 1;
  EXPECT_EQ(port.read(&byte, 0, got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(SerialPortTest, WriteSendsTheWholeBlock) {
  setReadTimeout(10);
  std::vector<unsigned char> block(3000);
  // Multiplying by 7 runs through all 256 byte values before repeating, index 37 giving 259,
  // stored as 3. A control character changed on the way out would therefore show.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
  std::size_t written = 0;
  ASSERT_EQ(port.write(block.data(), block.size(), written), 0);
  EXPECT_EQ(written, block.size());
  // Nothing reads the master until the write and the flush have returned, so the block has to fit
  // in what the pseudo-terminal can hold.
  EXPECT_EQ(port.flush(), 0);
  EXPECT_EQ(line.receive(block.size()), block);
}

TEST_F(SerialPortTest, InputQueueCountReportsWaitingBytes) {
  std::uint16_t waiting = 99;
  ASSERT_EQ(port.inputQueueCount(waiting), 0);
  EXPECT_EQ(waiting, 0);
  line.send({1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(test::waitFor([this] {
    std::uint16_t count = 0;
    return port.inputQueueCount(count) == 0 && count == 7;
  }));
}

// Each parameter pairs a rate in bits per second with the termios code for it. The fixture's SetUp
// opens a fresh port for every pair.
class SerialPortBitRateTest
    : public SerialPortTest,
      public testing::WithParamInterface<std::pair<std::uint32_t, speed_t>> {};

TEST_P(SerialPortBitRateTest, FarEndSeesTheSpeed) {
  const auto [rate, code] = GetParam();
  ASSERT_EQ(port.setBitRate(rate), 0);
  const termios settings = line.farEndSettings();
  EXPECT_EQ(::cfgetospeed(&settings), code);
  EXPECT_EQ(::cfgetispeed(&settings), code);
  platform::BitRates rates;
  ASSERT_EQ(port.getBitRates(rates), 0);
  EXPECT_EQ(rates.current, rate);
  EXPECT_EQ(rates.minimum, 9600u);
  EXPECT_EQ(rates.maximum, 230400u);
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialPortBitRateTest,
                         testing::Values(std::pair{9600u, B9600}, std::pair{19200u, B19200},
                                         std::pair{38400u, B38400}, std::pair{57600u, B57600},
                                         std::pair{115200u, B115200}, std::pair{230400u, B230400}));

TEST_F(SerialPortTest, UnsupportedBitRatesAreRefused) {
  ASSERT_EQ(port.setBitRate(57600), 0);
  // 14400 and 100000 lie between the lowest and highest rates, so a range check alone would not
  // refuse them. After each refusal the earlier rate has to stay in force.
  for (const std::uint32_t rate : {0u, 4800u, 14400u, 100000u, 460800u}) {
    EXPECT_EQ(port.setBitRate(rate), EINVAL) << rate;
  }
  platform::BitRates rates;
  ASSERT_EQ(port.getBitRates(rates), 0);
  EXPECT_EQ(rates.current, 57600u);
}

// Linux keeps neither parity nor a character size other than 8 bits on a
// pseudo-terminal; what the far end can see of the line control is the odd
// parity flag and the stop bits, and the port must not fail on the rest.
TEST_F(SerialPortTest, FarEndSeesTheLineControl) {
  // The three numbers are data bits, parity and stop bits: parity 1 sets PARODD and stop value 2
  // sets CSTOPB. All rows use one port, so the last row also shows that flags set by the row
  // before it are cleared.
  const struct {
    LineControl line;
    tcflag_t odd;
    tcflag_t stop;
  } cases[] = {
      {{8, 2, 0}, 0, 0},           {{8, 1, 0}, PARODD, 0}, {{8, 0, 2}, 0, CSTOPB},
      {{7, 1, 2}, PARODD, CSTOPB}, {{8, 0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(port.setLineControl(c.line), 0) << int(c.line.dataBits) << int(c.line.parity);
    const termios settings = line.farEndSettings();
    EXPECT_EQ(settings.c_cflag & PARODD, c.odd);
    EXPECT_EQ(settings.c_cflag & CSTOPB, c.stop);
  }
  EXPECT_EQ(port.setLineControl({9, 0, 0}), EINVAL);
  EXPECT_EQ(port.setLineControl({8, 3, 0}), EINVAL);
  EXPECT_EQ(port.setLineControl({8, 0, 1}), EINVAL);
}

TEST_F(SerialPortTest, LineControlKeepsTheSpeed) {
  // Speed and line control share one termios structure, so changing one must carry the other over.
  // 38400 differs from the rate after opening, so a reset would be noticed.
  ASSERT_EQ(port.setBitRate(38400), 0);
  ASSERT_EQ(port.setLineControl({8, 2, 0}), 0);
  const termios settings = line.farEndSettings();
  EXPECT_EQ(::cfgetospeed(&settings), B38400);
}

TEST_F(SerialPortTest, DeviceControlBlockRoundTripsTheMappedBits) {
  // Hardware flow follows from bit 0x08 of the first value, or from the top two bits of the second
  // being exactly 0x80; 0xC0 does not count. In the second value, 0x01 gives IXON and 0x02 gives
  // IXOFF. Bits with no termios counterpart here, such as 0x70 in 0x71, must still read back
  // unchanged.
  const struct {
    std::uint8_t ctlHndShake;
    std::uint8_t flowReplace;
    bool hardwareFlow;
    tcflag_t softwareFlow;
  } cases[] = {
      {0x01, 0x40, false, 0},    {0x00, 0x00, false, 0},     {0x02, 0xC0, false, 0},
      {0x09, 0x40, true, 0},     {0x01, 0x80, true, 0},      {0x09, 0x80, true, 0},
      {0x01, 0x41, false, IXON}, {0x01, 0x42, false, IXOFF}, {0x01, 0x63, false, IXON | IXOFF},
      {0x71, 0x40, false, 0},
  };
  for (const auto& c : cases) {
    DeviceControlBlock written;
    written.writeTimeout = 500;
    written.readTimeout = 300;
    written.ctlHndShake = c.ctlHndShake;
    written.flowReplace = c.flowReplace;
    written.timeout = 0xD2;
    ASSERT_EQ(port.setDeviceControlBlock(written), 0);

    const termios settings = line.farEndSettings();
    EXPECT_EQ((settings.c_cflag & CRTSCTS) != 0, c.hardwareFlow) << int(c.ctlHndShake);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), c.softwareFlow) << int(c.flowReplace);

    DeviceControlBlock read;
    ASSERT_EQ(port.getDeviceControlBlock(read), 0);
    EXPECT_EQ(read.ctlHndShake, c.ctlHndShake);
    EXPECT_EQ(read.flowReplace, c.flowReplace);
    EXPECT_EQ(read.writeTimeout, 500);
    EXPECT_EQ(read.readTimeout, 300);
    EXPECT_EQ(read.timeout, 0xD2);
  }
}

TEST_F(SerialPortTest, DeviceControlBlockReportsExtendedBuffering) {
  DeviceControlBlock dcb;
  ASSERT_EQ(port.getDeviceControlBlock(dcb), 0);
  EXPECT_NE(dcb.timeout & 0x18, 0);
  // This value has both bits of 0x18 clear, yet the port goes on reporting at least one of them
  // set. The bits under 0x06 do follow what was written.
  dcb.timeout = 0x02;
  ASSERT_EQ(port.setDeviceControlBlock(dcb), 0);
  ASSERT_EQ(port.getDeviceControlBlock(dcb), 0);
  EXPECT_NE(dcb.timeout & 0x18, 0);
  EXPECT_EQ(dcb.timeout & 0x06, 0x02);
}

TEST_F(SerialPortTest, DeviceControlBlockReportsFlowControlSetElsewhere) {
  termios settings{};
  const int fd = ::open(line.path().c_str(), O_RDWR | O_NOCTTY);
  // A second handle is refused by the lock only, so root gets one here.
  if (fd < 0) GTEST_SKIP() << "exclusive mode keeps a second handle out";
  ASSERT_EQ(::tcgetattr(fd, &settings), 0);
  // The change goes through another handle to the same terminal, so the port can report it only by
  // asking the terminal and not from a copy of what it last set.
  settings.c_cflag |= CRTSCTS;
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
  ::close(fd);
  DeviceControlBlock dcb;
  ASSERT_EQ(port.getDeviceControlBlock(dcb), 0);
  EXPECT_EQ(dcb.ctlHndShake & 0x08, 0x08);
  EXPECT_EQ(dcb.flowReplace & 0xC0, 0x80);
}

// A pseudo-terminal carries no BREAK: the far end sees the rate 0 while it
// lasts and the port's own rate once it is over.
TEST_F(SerialPortTest, BreakShowsAsRateZeroOnAPseudoTerminal) {
  const struct {
    std::uint32_t rate;
    speed_t code;
  } cases[] = {{9600, B9600}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
  for (const auto& c : cases) {
    ASSERT_EQ(port.setBitRate(c.rate), 0);
    ASSERT_EQ(port.setBreak(true), 0);
    EXPECT_EQ(line.farEndRate(), B0) << c.rate;
    // Asked again while it lasts, the BREAK changes nothing.
    ASSERT_EQ(port.setBreak(true), 0);
    // The port reports its own rate during the BREAK, although the terminal holds B0. The repeated
    // call above must not take B0 for the rate to restore.
    platform::BitRates rates;
    ASSERT_EQ(port.getBitRates(rates), 0);
    EXPECT_EQ(rates.current, c.rate);

    ASSERT_EQ(port.setBreak(false), 0);
    const termios after = line.farEndSettings();
    EXPECT_EQ(::cfgetospeed(&after), c.code) << c.rate;
    EXPECT_EQ(::cfgetispeed(&after), c.code) << c.rate;
    // Ending a BREAK that is not on leaves the rate alone.
    ASSERT_EQ(port.setBreak(false), 0);
    EXPECT_EQ(line.farEndRate(), c.code) << c.rate;
  }
}

TEST_F(SerialPortTest, RateSetDuringABreakTakesEffectWhenItEnds) {
  ASSERT_EQ(port.setBitRate(19200), 0);
  ASSERT_EQ(port.setBreak(true), 0);
  // The new rate is accepted but held back, so the far end still sees B0. The unsupported rate
  // after it is refused as usual and leaves the held 115200 in place.
  ASSERT_EQ(port.setBitRate(115200), 0);
  EXPECT_EQ(port.setBitRate(14400), EINVAL);
  EXPECT_EQ(line.farEndRate(), B0);
  platform::BitRates rates;
  ASSERT_EQ(port.getBitRates(rates), 0);
  EXPECT_EQ(rates.current, 115200u);
  ASSERT_EQ(port.setBreak(false), 0);
  EXPECT_EQ(line.farEndRate(), B115200);
}

TEST_F(SerialPortTest, ClosingThePortEndsItsBreak) {
  ASSERT_EQ(port.setBitRate(38400), 0);
  ASSERT_EQ(port.setBreak(true), 0);
  ASSERT_EQ(port.close(), 0);
  // The master can still read the settings after the slave is closed, which shows that closing put
  // the rate back.
  EXPECT_EQ(line.farEndRate(), B38400);
  // The next holder starts without one.
  ASSERT_EQ(port.open(line.path()), 0);
  // Opening sets 9600 again, and ending a BREAK that is not on must not bring back the 38400 of
  // the earlier session.
  ASSERT_EQ(port.setBreak(false), 0);
  EXPECT_EQ(line.farEndRate(), B9600);
}

TEST_F(SerialPortTest, ClosedPortRefusesEveryCall) {
  ASSERT_EQ(port.close(), 0);
  EXPECT_FALSE(port.isOpen());
  // A second close is refused like the other calls and does no further work.
  EXPECT_EQ(port.close(), EBADF);
  DeviceControlBlock dcb;
  EXPECT_EQ(port.getDeviceControlBlock(dcb), EBADF);
  EXPECT_EQ(port.setBitRate(9600), EBADF);
  std::size_t written = 1;
  EXPECT_EQ(port.write("x", 1, written), EBADF);
  EXPECT_EQ(written, 0u);
}

}  // namespace
