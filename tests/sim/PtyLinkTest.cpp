/*
 * Drives both ends of a simulated serial line: a SerialHost opens the device path as the host
 * program would, while the test plays the camera through PtyLink. A close, a BREAK or a stop
 * request reaches the camera as an exception out of a blocking call, so tests wait for that
 * exception, or poll, before they check the counters. The transcript is compared separately from
 * the reads, because it also keeps host bytes that the camera never got. Many reads ask for more
 * bytes than are due, so that a surplus would show up as well as a loss.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "sim/PtyLink.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using sim::PtyLink;
using test::Bytes;
using test::SerialHost;

// The link is declared before the host because the host opens the link's device path; it is
// therefore also destroyed after the host.
class PtyLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<SerialHost>(link.devicePath(), 50);
    ASSERT_TRUE(host->isOpen());
    // Takes in the first open, so each test starts with the host connected and one open counted.
    link.waitForHost();
  }

  PtyLink link;
  std::unique_ptr<SerialHost> host;
};

TEST_F(PtyLinkTest, CarriesBytesBothWaysWhenTheSpeedsMatch) {
  // A terminal in its default mode treats 0x1A as the suspend character; here it has to pass as
  // plain data.
  host->send({1, 2, 3, 0x1A});
  EXPECT_EQ(link.readExactly(4, 2s, 2s), (Bytes{1, 2, 3, 0x1A}));
  link.write({0xD1, 0x00});
  EXPECT_EQ(host->receive(2), (Bytes{0xD1, 0x00}));
}

TEST_F(PtyLinkTest, CountsTheHostsOpensAndCloses) {
  EXPECT_EQ(link.opens(), 1);
  EXPECT_EQ(link.closes(), 0);
  host->close();
  // The exception shows that the link has noticed the close, so the count can be checked right
  // after it.
  EXPECT_THROW(link.read(1, 2s), sim::HostClosed);
  EXPECT_EQ(link.closes(), 1);
  SerialHost again(link.devicePath());
  ASSERT_TRUE(again.isOpen());
  link.waitForHost();
  EXPECT_EQ(link.opens(), 2);
}

TEST_F(PtyLinkTest, BytesSentJustBeforeClosingDoNotReachTheNextOpen) {
  host->send({7, 7, 7});
  host->close();
  // The close wins over the three waiting bytes: the read throws instead of returning a 7, and the
  // bytes survive only in the transcript.
  EXPECT_THROW(link.read(1, 2s), sim::HostClosed);
  SerialHost again(link.devicePath(), 5);
  link.waitForHost();
  EXPECT_TRUE(link.read(1, 50ms).empty());
  EXPECT_EQ(link.transcript(), (Bytes{7, 7, 7}));
}

TEST_F(PtyLinkTest, ReadTimesOutEmpty) {
  EXPECT_TRUE(link.read(4, 20ms).empty());
  EXPECT_FALSE(link.readByte(20ms).has_value());
}

TEST_F(PtyLinkTest, ReadExactlyReturnsWhatCameBeforeTheGap) {
  host->send({1, 2, 3});
  EXPECT_EQ(link.readExactly(8, 2s, 50ms), (Bytes{1, 2, 3}));
}

TEST_F(PtyLinkTest, DiscardInputDropsWhatIsWaiting) {
  host->send({1, 2, 3});
  // Waiting for the first byte makes sure the burst has arrived; a discard before that would find
  // nothing to drop.
  ASSERT_EQ(link.readByte(2s), 1);
  link.discardInput();
  EXPECT_TRUE(link.read(4, 20ms).empty());
  host->send({4});
  EXPECT_EQ(link.readByte(2s), 4);
}

// Tells whether a byte could be made of line levels alone, with no trace of the data sent. None of
// the bytes sent in the mismatch test has this shape, so one that came through intact would fail
// the check.
bool isFramingGarbage(std::uint8_t byte) {
  // Zeros, then ones; never the zero byte.
  const auto ones = static_cast<std::uint8_t>(~byte);
  // Adding one to an unbroken run of low ones clears all of them: 0xF0 inverts to 0x0F, and 0x0F &
  // 0x10 is 0. For 0x41 the inverse is 0xBE, and 0xBE & 0xBF is not 0. Zero needs its own test,
  // since 0xFF + 1 wraps to 0 and would pass.
  return byte != 0 && (ones & static_cast<std::uint8_t>(ones + 1)) == 0;
}

// The receiver gets about as many bytes as its rate fits into the time the
// sender took, rounded up, none of them the sender's.
TEST_F(PtyLinkTest, MismatchedSpeedGivesFramingGarbageByTheRatioOfTheRates) {
  const struct {
    std::uint32_t host;
    std::uint32_t camera;
    std::size_t atCamera;  // of the host's 4 bytes
    std::size_t atHost;    // of the camera's 2 bytes
  } cases[] = {
      {19200, 9600, 2, 4}, {9600, 115200, 48, 1}, {230400, 57600, 1, 8}, {57600, 38400, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.host) + " " + std::to_string(c.camera));
    ASSERT_EQ(host->port().setBitRate(c.host), 0);
    link.setLine({c.camera, sim::Parity::none});
    // All cases share one link, so the bytes of the previous case have to go first.
    link.clearTranscript();
    const Bytes sent{0x7F, 0x00, 0x41, 0x1A};
    host->send(sent);
    const Bytes arrived = link.readExactly(100, 2s, 200ms);
    EXPECT_EQ(arrived.size(), c.atCamera);
    EXPECT_TRUE(std::all_of(arrived.begin(), arrived.end(), isFramingGarbage));
    // The transcript keeps what the host sent, not what the camera made of it.
    EXPECT_EQ(link.transcript(), sent);

    link.write({0xD1, 0x00});
    const Bytes back = host->receive(100);
    EXPECT_EQ(back.size(), c.atHost);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), isFramingGarbage));
  }
}

// A slower receiver still sees each burst begin: one byte at the least.
TEST_F(PtyLinkTest, EveryBurstAtTheWrongSpeedLeavesSomeGarbage) {
  ASSERT_EQ(host->port().setBitRate(230400), 0);
  for (int burst = 0; burst < 3; ++burst) {
    host->send({0xD2});
    EXPECT_EQ(link.readExactly(10, 2s, 200ms).size(), 1u) << burst;
    link.write(0xD1);
  }
  // Each of the camera's bytes at 9600 lasts as long as 24 of the host's.
  EXPECT_EQ(host->receive(100).size(), 3u * 24u);
}

TEST_F(PtyLinkTest, BytesThatArriveWhileTheCameraDoesNotListenAreLost) {
  link.ignoreInputFor(std::chrono::hours(1));
  host->send({1, 2, 3});
  // This read also gives the bytes time to arrive while they are still being ignored; ending that
  // period at once could let them through.
  EXPECT_TRUE(link.read(3, 300ms).empty());
  link.ignoreInputFor(0ms);
  host->send({4});
  EXPECT_EQ(link.readExactly(3, 2s, 100ms), Bytes{4});
  EXPECT_EQ(link.transcript(), (Bytes{1, 2, 3, 4}));
}

// The host's port shows a BREAK as the rate 0 while it lasts; the link tells
// the camera once and drops what came before it and during it.
TEST_F(PtyLinkTest, BreakIsToldOnceAndDropsWhatCameBeforeAndDuringIt) {
  host->send({1, 2});
  ASSERT_EQ(host->port().setBreak(true), 0);
  // The link must have seen the BREAK before the 3 is sent, or that byte would not count as sent
  // during it.
  ASSERT_TRUE(test::waitFor([&] { return link.breaks() == 1; }));
  host->send({3});
  // Taken in while the BREAK lasts (the line delivers it a little later).
  ASSERT_TRUE(test::waitFor([&] { return link.transcript().size() == 3; }));
  // Only this read throws; the next one returns data again, although the count of breaks stays at
  // 1.
  EXPECT_THROW(link.read(1, 2s), sim::LineBreak);
  ASSERT_EQ(host->port().setBreak(false), 0);
  host->send({4});
  EXPECT_EQ(link.readExactly(3, 2s, 100ms), Bytes{4});
  EXPECT_EQ(link.transcript(), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(link.breaks(), 1);
  // The host is back at its own rate.
  link.write(0xD1);
  EXPECT_EQ(host->receive(1), Bytes{0xD1});
}

TEST_F(PtyLinkTest, BreakCutsAPauseShort) {
  // The BREAK may come before or after the pause begins, and the pause must end early in both
  // cases.
  std::thread sender([this] { EXPECT_EQ(host->port().setBreak(true), 0); });
  EXPECT_THROW(link.pause(60s), sim::LineBreak);
  sender.join();
  EXPECT_EQ(host->port().setBreak(false), 0);
}

TEST_F(PtyLinkTest, OpensAndSpeedChangesAreNoBreak) {
  for (const std::uint32_t rate : {115200u, 9600u, 57600u}) {
    ASSERT_EQ(host->port().setBitRate(rate), 0);
    link.setLine({rate, sim::Parity::none});
    host->send({0x55});
    EXPECT_EQ(link.readExactly(1, 2s, 100ms), Bytes{0x55}) << rate;
  }
  host->close();
  EXPECT_THROW(link.read(1, 2s), sim::HostClosed);
  SerialHost again(link.devicePath());
  link.waitForHost();
  // Opened at 9600 against a camera left at 57600.
  again.send({0x55});
  EXPECT_EQ(link.readExactly(10, 2s, 200ms).size(), 6u);
  EXPECT_EQ(link.breaks(), 0);
}

// Setting the faults again with the same seed restarts the sequence, so both runs lose and alter
// the same bytes. At a rate of 0.1 about 180 of the 200 bytes should arrive, hence the loose
// bounds.
TEST_F(PtyLinkTest, DroppedAndCorruptedBytesRepeatWithTheSeed) {
  const Bytes message(200, 0x55);
  auto run = [this, &message](std::uint32_t seed) {
    sim::LineFaults faults;
    faults.dropRate = 0.1;
    faults.corruptRate = 0.1;
    faults.seed = seed;
    link.setFaults(faults);
    link.write(message);
    return host->receive(message.size());
  };
  const Bytes first = run(42);
  const Bytes second = run(42);
  EXPECT_EQ(first, second);
  EXPECT_LT(first.size(), message.size());
  EXPECT_GT(first.size(), message.size() / 2);
  std::size_t changed = 0;
  for (const std::uint8_t byte : first) {
    if (byte != 0x55) {
      ++changed;
      // One bit flipped.
      EXPECT_EQ(__builtin_popcount(byte ^ 0x55), 1);
    }
  }
  EXPECT_GT(changed, 0u);
  EXPECT_NE(run(7), first);
}

TEST_F(PtyLinkTest, FaultsTowardsTheCameraLeaveTheHostsWayAlone) {
  sim::LineFaults faults;
  faults.dropRate = 1.0;
  faults.direction = sim::Direction::toCamera;
  link.setFaults(faults);
  host->send({1, 2, 3});
  EXPECT_TRUE(link.read(3, 100ms).empty());
  EXPECT_EQ(link.transcript(), (Bytes{1, 2, 3}));
  link.write({4, 5});
  EXPECT_EQ(host->receive(2), (Bytes{4, 5}));
}

TEST_F(PtyLinkTest, GoesSilentAfterTheGivenCount) {
  sim::LineFaults faults;
  // The count runs on across writes: two bytes from the first and one from the second use it up.
  faults.silenceAfter = 3;
  link.setFaults(faults);
  link.write({1, 2});
  link.write({3, 4, 5});
  link.write({6});
  EXPECT_EQ(host->receive(6), (Bytes{1, 2, 3}));
}

TEST_F(PtyLinkTest, SendsNoiseWhenTheHostOpens) {
  sim::LineFaults faults;
  faults.noiseOnOpen = 16;
  link.setFaults(faults);
  // The fixture's host opened the port before the noise was set, so it takes a new open to trigger
  // it.
  host->close();
  EXPECT_THROW(link.read(1, 2s), sim::HostClosed);
  SerialHost again(link.devicePath(), 50);
  link.waitForHost();
  EXPECT_EQ(again.receive(32).size(), 16u);
}

TEST_F(PtyLinkTest, StopInterruptsAWait) {
  std::thread stopper([this] { link.requestStop(); });
  EXPECT_THROW(link.read(1, 60s), sim::Stopped);
  stopper.join();
  // The stop request stays in force, so a later wait throws without a second one.
  EXPECT_THROW(link.pause(60s), sim::Stopped);
}

// Lower bounds only: a paced line is never faster than its bit rate.
TEST_F(PtyLinkTest, PacingTakesTheLineTime) {
  link.setPacing(true);
  // 96 bytes of 10 bits take 100 ms at 9600 baud; a parity bit makes that 11 bits and 110 ms. The
  // bounds sit a little below these times.
  const Bytes block(96, 0xA5);
  auto start = std::chrono::steady_clock::now();
  link.write(block);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 95ms);  // 960 bits at 9600 baud
  EXPECT_EQ(host->receive(block.size()), block);

  link.setLine({9600, sim::Parity::even});
  start = std::chrono::steady_clock::now();
  link.write(block);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 105ms);  // 1056 bits
  EXPECT_EQ(host->receive(block.size()), block);

  host->send(block);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.readExactly(block.size(), 2s, 2s), block);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

// A host that clears EXTPROC would keep its changes to itself; the link sets
// it again and still sees the BREAK.
TEST(PtyLinkWithAnyHost, SeesTheBreakOfAHostThatClearedExtendedProcessing) {
  PtyLink link;
  const int fd = ::open(link.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(fd, &settings), 0);
  settings.c_lflag &= ~EXTPROC;
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
  // Each poll also refreshes the settings, so the change of speed below starts from a copy with
  // EXTPROC set and does not clear it again.
  EXPECT_TRUE(test::waitFor(
      [&] { return ::tcgetattr(fd, &settings) == 0 && (settings.c_lflag & EXTPROC) != 0; }));
  ::cfsetospeed(&settings, B0);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
  EXPECT_TRUE(test::waitFor([&] { return link.breaks() == 1; }));
  ::close(fd);
}

TEST(PtyLinkWithoutHost, WaitForHostReturnsOnceThePortIsOpened) {
  PtyLink link;
  std::atomic<bool> opened = false;
  std::thread camera([&] {
    try {
      link.waitForHost();
      opened = true;
    } catch (const sim::Stopped&) {
    }
  });
  SerialHost host(link.devicePath());
  // A fatal assertion here would return with the thread still unjoined, and destroying it then
  // would terminate the program.
  EXPECT_TRUE(test::waitFor([&] { return opened.load(); }));
  link.requestStop();
  camera.join();
  EXPECT_EQ(link.opens(), 1);
}

}  // namespace
