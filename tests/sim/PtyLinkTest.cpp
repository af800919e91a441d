#include <gtest/gtest.h>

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

class PtyLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<SerialHost>(link.devicePath(), 50);
    ASSERT_TRUE(host->isOpen());
    link.waitForHost();
  }

  PtyLink link;
  std::unique_ptr<SerialHost> host;
};

TEST_F(PtyLinkTest, CarriesBytesBothWaysWhenTheSpeedsMatch) {
  host->send({1, 2, 3, 0x1A});
  EXPECT_EQ(link.readExactly(4, 2s, 2s), (Bytes{1, 2, 3, 0x1A}));
  link.write({0xD1, 0x00});
  EXPECT_EQ(host->receive(2), (Bytes{0xD1, 0x00}));
}

TEST_F(PtyLinkTest, CountsTheHostsOpensAndCloses) {
  EXPECT_EQ(link.opens(), 1);
  EXPECT_EQ(link.closes(), 0);
  host->close();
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

TEST_F(PtyLinkTest, UnreadByteComesFirst) {
  host->send({2, 3});
  ASSERT_EQ(link.readByte(2s), 2);
  link.unread(9);
  EXPECT_EQ(link.readExactly(2, 2s, 2s), (Bytes{9, 3}));
}

TEST_F(PtyLinkTest, DiscardInputDropsWhatIsWaiting) {
  host->send({1, 2, 3});
  ASSERT_EQ(link.readByte(2s), 1);
  link.unread(1);
  link.discardInput();
  EXPECT_TRUE(link.read(4, 20ms).empty());
}

TEST_F(PtyLinkTest, MismatchedSpeedGarblesBothWays) {
  const struct {
    std::uint32_t host;
    std::uint32_t camera;
  } cases[] = {{19200, 9600}, {9600, 115200}, {230400, 57600}};
  for (const auto& c : cases) {
    ASSERT_EQ(host->port().setBitRate(c.host), 0);
    link.setLine({c.camera, sim::Parity::none});
    link.clearTranscript();
    const Bytes sent{0x7F, 0x00, 0x41, 0x1A};
    host->send(sent);
    const Bytes arrived = link.readExactly(sent.size(), 2s, 200ms);
    ASSERT_EQ(arrived.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_NE(arrived[i], sent[i]) << c.host;
    // The transcript keeps what the host sent, not what the camera made of it.
    EXPECT_EQ(link.transcript(), sent);

    link.write({0xD1, 0x00});
    const Bytes back = host->receive(2);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_NE(back[0], 0xD1);
    EXPECT_NE(back[1], 0x00);
  }
}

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
  EXPECT_THROW(link.pause(60s), sim::Stopped);
}

// Lower bounds only: a paced line is never faster than its bit rate.
TEST_F(PtyLinkTest, PacingTakesTheLineTime) {
  link.setPacing(true);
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
  EXPECT_TRUE(test::waitFor([&] { return opened.load(); }));
  link.requestStop();
  camera.join();
  EXPECT_EQ(link.opens(), 1);
}

}  // namespace
