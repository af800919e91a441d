/*
 * Drives the serial layer of a camera driver over a simulated line and checks what the calls
 * return, which bytes cross the line and what the log says. The fixture points the host's settings
 * at one end of the line and builds a TestCamera on them, while the test reads and writes at the
 * other end. Changed settings reach the camera through a reload, which open() does first. Both
 * ends must run at the same speed, so open() also sets the far end to the rate it asked for.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <thread>
#include <vector>

#include "pictures/ImageRecord.h"
#include "sim/PtyLink.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

// A driver on the test's thread whose port is the host's end of a simulated
// line; the test plays the camera's end.
class SerialLayerTest : public HostFixture {
 protected:
  // The base fixture comes first, since the later steps use its host and settings. A time-out of 1
  // second keeps the reads that are meant to fail short.
  void SetUp() override {
    HostFixture::SetUp();
    useDevice(line.devicePath());
    changeSettings([](ConnectionSettings& settings) {
      settings.timeout = 1;
      settings.pauseAfterBaudChange = 0;
    });
    camera = std::make_unique<TestCamera>(*host, script);
  }

  // The camera was built on *host, so it goes before the base fixture cleans up.
  void TearDown() override {
    camera.reset();
    HostFixture::TearDown();
  }

  // Opens with the settings as they stand now.
  void open(std::uint32_t speed = 9600) {
    camera->reloadSettings();
    // A failed assertion returns from this helper and leaves the far end's speed alone, but the
    // calling test still goes on.
    ASSERT_EQ(camera->openConnection(speed), 1);
    line.setLine({speed});
  }

  // What the camera's end receives: count bytes, or fewer once it went quiet.
  std::vector<std::uint8_t> received(std::size_t count) {
    return line.readExactly(count, std::chrono::seconds(5), std::chrono::seconds(1));
  }

  // Counts up from first, so that lost, repeated or swapped bytes show: numbered(5, 0x30) gives
  // 0x30 to 0x34. The cast wraps values past 255 back to 0.
  std::vector<std::uint8_t> numbered(std::size_t count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
  }

  // A trace line as the log shows it: the direction, then " 0x" and two
  // upper-case hexadecimal digits a byte.
  static std::string trace(const char* direction, const std::vector<std::uint8_t>& bytes) {
    std::string line = direction;
    for (const std::uint8_t byte : bytes) {
      // Room for a space, "0x", two digits and the closing zero: six characters.
      char hex[6];
      std::snprintf(hex, sizeof hex, " 0x%02X", byte);
      line += hex;
    }
    return line;
  }

  // Members are destroyed in reverse order, so the line declared here outlives the camera that
  // uses its other end.
  sim::PtyLink line;
  std::shared_ptr<TestCamera::Script> script = std::make_shared<TestCamera::Script>();
  std::unique_ptr<TestCamera> camera;
};

// One set of connection settings with the log output it must lead to. The handshake, flow and
// timeout strings are the eight binary digits logged after "0b", highest bit first, and each entry
// in notes must be logged exactly once.
struct ControlBlockCase {
  const char* name;
  std::uint16_t dtr;
  std::uint16_t rts;
  int cts, dsr, dcd, inputDsr, transmitFlow, receiveFlow;
  std::uint16_t extendedBuffer;
  const char* handshake;
  const char* flow;
  const char* timeout;
  std::vector<std::string> notes;
};

// GoogleTest finds this function by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const ControlBlockCase& c, std::ostream* os) { *os << c.name; }

class ControlBlockTest : public SerialLayerTest,
                         public testing::WithParamInterface<ControlBlockCase> {};

TEST_P(ControlBlockTest, WritesTheBlockBuiltFromTheSettings) {
  const ControlBlockCase& c = GetParam();
  changeSettings([&](ConnectionSettings& settings) {
    settings.controlModeDTR = c.dtr;
    settings.controlModeRTS = c.rts;
    settings.enableCTS = c.cts;
    settings.enableDSR = c.dsr;
    settings.enableDCD = c.dcd;
    settings.inputDSR = c.inputDsr;
    settings.transmitFlowControl = c.transmitFlow;
    settings.receiveFlowControl = c.receiveFlow;
    settings.extendedBuffer = c.extendedBuffer;
  });
  open();

  const auto logged = lines();
  // The log shows fbTimeout three times, for the block read first, the block written and the block
  // read back. Searching from the heading of the write picks out the values that were set.
  const auto set = std::find(logged.begin(), logged.end(), "...setting new DCBINFO values...");
  ASSERT_NE(set, logged.end());
  // The heading and three more lines must be there, or set[1] to set[3] would reach past the end.
  ASSERT_GE(logged.end() - set, 4);
  EXPECT_EQ(set[1], std::string("...-> fbCtlHndShake == 0b") + c.handshake);
  EXPECT_EQ(set[2], std::string("...-> fbFlowReplace == 0b") + c.flow);
  EXPECT_EQ(set[3], std::string("...-> fbTimeout == 0b") + c.timeout);
  for (const auto& note : c.notes) EXPECT_EQ(occurrences(logged, note), 1) << note;
  // Read before, written, and read again for verification.
  EXPECT_EQ(occurrences(logged, "...getting DCBINFO..."), 1);
  EXPECT_EQ(occurrences(logged, "...getting DCBINFO (again) for verification..."), 1);
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& l) { return l.starts_with("...-> fbTimeout"); }),
            3);
}

// The expected digits follow from the settings. The last two of the handshake byte hold the DTR
// mode and the first two of the flow byte the RTS mode, so an RTS mode of 3 gives 11100010. The
// last two flow digits are receive and transmit flow control. An extendedBuffer of 0 means
// auto-detect, 1 forced on and 2 forced off; on gives a timeout byte of 11010010, off gives
// 00000010. Illegal values fall back: 7 for DTR and 4 for RTS are treated as 1, and 3 for the
// buffer as off.
INSTANTIATE_TEST_SUITE_P(
    Settings, ControlBlockTest,
    testing::Values(
        // The port reports extended buffering, so auto-detect turns it on.
        ControlBlockCase{
            "Defaults",
            1,
            1,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            "00000001",
            "01100000",
            "11010010",
            {"...extended buffering detected...", "...extended buffering is on auto-detect...",
             "...enabling extended buffering..."}},
        ControlBlockCase{"AllHandshakes",
                         2,
                         2,
                         1,
                         1,
                         1,
                         1,
                         1,
                         1,
                         1,
                         "01111010",
                         "10100011",
                         "11010010",
                         {"...extended buffering is forced enabled..."}},
        ControlBlockCase{
            "LinesOff",
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            2,
            "00000000",
            "00100000",
            "00000010",
            {"...extended buffering is forced disabled...", "...disabling extended buffering..."}},
        ControlBlockCase{
            "RtsToggling", 1, 3, 0, 0, 0, 0, 0, 1, 2, "00000001", "11100010", "00000010", {}},
        ControlBlockCase{"IllegalValues",
                         7,
                         4,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         3,
                         "00000001",
                         "01100000",
                         "00000010",
                         {"WARNING: illegal value in ConnectionSettings.controlModeDTR",
                          "WARNING: illegal value in ConnectionSettings.controlModeRTS",
                          "WARNING: illegal value specified for extended buffering",
                          "...disabling extended buffering..."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Seconds are multiplied by 100 and held at 65535, the largest 16-bit value: 655 becomes 65500 and
// still fits, while 700 would be 70000 and is cut to the limit.
TEST_F(SerialLayerTest, TimeoutsAreHundredthsHeldAtTheFieldsLimit) {
  for (const auto& [seconds, hundredths] :
       std::vector<std::pair<std::uint16_t, std::uint16_t>>{{5, 500}, {655, 65500}, {700, 65535}}) {
    changeSettings([&](ConnectionSettings& settings) { settings.timeout = seconds; });
    open();
    platform::DeviceControlBlock dcb;
    // The port's own calls report success as 0, whereas the camera's report it as 1.
    ASSERT_EQ(camera->serialPort().getDeviceControlBlock(dcb), 0);
    EXPECT_EQ(dcb.readTimeout, hundredths) << seconds;
    EXPECT_EQ(dcb.writeTimeout, hundredths) << seconds;
    // Each round needs a fresh open to take up its time-out, and opening fails while the camera is
    // still connected.
    EXPECT_EQ(camera->closeConnection(), 1);
  }
}

TEST_F(SerialLayerTest, ATimeoutOfZeroIsExplainedInAWarning) {
  changeSettings([](ConnectionSettings& settings) { settings.timeout = 0; });
  open();
  EXPECT_EQ(after(lines(), "...enable read/write timeout at 0 seconds...").front(),
            "WARNING: a \"Timeout\" of 0 seconds waits for nothing: a reply that is not there "
            "already fails; 3 seconds suit most cameras");
  EXPECT_EQ(camera->closeConnection(), 1);
  changeSettings([](ConnectionSettings& settings) { settings.timeout = 1; });
  open();
  // The count covers both opens. It stays at one because the second open, with a time-out of 1,
  // adds no warning.
  EXPECT_EQ(countLogged("WARNING: a \"Timeout\" of 0 seconds waits for nothing: a reply that is "
                        "not there already fails; 3 seconds suit most cameras"),
            1);
}

TEST_F(SerialLayerTest, OpenReportsTheRatesAndLeavesThePortConnected) {
  // A rate other than the default of 9600 shows that the requested one is really applied and
  // reported.
  open(57600);
  EXPECT_TRUE(camera->isConnected());
  EXPECT_EQ(camera->rate(), 57600u);
  EXPECT_TRUE(inOrder(lines(), {"Opening communication port \"" + line.devicePath() + "\".",
                                "...camera connection object type: Test Camera",
                                "...setting serial line control to 8/none/1...",
                                "...setting serial port speed to 57600",
                                "...current rate setting for this COM port == 57600",
                                "...maximum rate supported by this COM port == 230400",
                                "serial port opened for connection"}));
}

TEST_F(SerialLayerTest, ASecondOpenOfABusyPortFails) {
  open();
  // The second camera has a script of its own but shares the host, and with it the device path
  // that the first camera holds open.
  TestCamera other(*host, std::make_shared<TestCamera::Script>());
  EXPECT_EQ(other.openConnection(9600), 0);
  EXPECT_FALSE(other.isConnected());
  EXPECT_TRUE(inOrder(lines(), {"Error setting up the serial port " + line.devicePath() + ".",
                                "...ERROR: rc==16"}));
  // The first holder keeps a working line.
  EXPECT_EQ(camera->writePort("\x06", 1), 1);
  EXPECT_EQ(received(1), std::vector<std::uint8_t>{0x06});
}

TEST_F(SerialLayerTest, OpeningAgainWhileConnectedKeepsThePortOpen) {
  open();
  // Here a result of 0 doesn't mean that the camera is disconnected: the call is refused with rc
  // 1, and the existing connection stays usable, as the byte written below shows.
  EXPECT_EQ(camera->openConnection(9600), 0);
  EXPECT_TRUE(camera->isConnected());
  EXPECT_TRUE(inOrder(
      lines(), {"...ERROR: already connected!",
                "Error setting up the serial port " + line.devicePath() + ".", "...ERROR: rc==1"}));
  EXPECT_EQ(camera->writePort("\x15", 1), 1);
  EXPECT_EQ(received(1), std::vector<std::uint8_t>{0x15});
}

TEST_F(SerialLayerTest, AMissingPortFailsWithItsErrorCode) {
  const std::string missing = path("no-such-port");
  useDevice(missing);
  // The reload is called directly because open() asserts success, while this open has to fail.
  camera->reloadSettings();
  EXPECT_EQ(camera->openConnection(9600), 0);
  EXPECT_FALSE(camera->isConnected());
  EXPECT_TRUE(
      inOrder(lines(), {"Error setting up the serial port " + missing + ".", "...ERROR: rc==2"}));
}

// The rate passed to setSpeed, the rate the port must end up with, and whether a line about an
// ignored rate is due. The two differ for 4800 and 0, which both end at 9600.
struct SpeedCase {
  std::uint32_t asked;
  std::uint32_t set;
  bool ignored;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.asked << " baud"; }

class SpeedTest : public SerialLayerTest, public testing::WithParamInterface<SpeedCase> {};

// The camera's end garbles whatever crosses the line at a speed other than
// its own.
TEST_P(SpeedTest, TheOtherSideSeesTheNewSpeed) {
  const SpeedCase& c = GetParam();
  const std::vector<std::uint8_t> probe{0x55, 0xA0, 0x0F};
  // The port must start at a speed other than the target, or the first probe would arrive intact.
  // A target of 19200 therefore starts from 9600, and the others start from 19200.
  open(c.set == 19200 ? 9600 : 19200);
  // Moves the far end alone to the target speed; the driver stays behind until setSpeed.
  line.setLine({c.set});
  ASSERT_EQ(camera->writePort(probe.data(), probe.size()), 1);
  EXPECT_NE(received(probe.size()), probe);
  // Bytes at the wrong speed arrive as more garbage than was sent: all of it
  // goes before the next probe.
  while (!line.read(1024, std::chrono::milliseconds(200)).empty()) {
  }

  // An ignored rate still counts as success: asking for 4800 returns 1 and leaves the port at
  // 9600.
  EXPECT_EQ(camera->setSpeed(c.asked), 1);
  EXPECT_EQ(camera->rate(), c.set);
  ASSERT_EQ(camera->writePort(probe.data(), probe.size()), 1);
  EXPECT_EQ(received(probe.size()), probe);
  const auto logged = lines();
  EXPECT_EQ(occurrences(logged, "...ignoring invalid baud rate of " + std::to_string(c.asked) +
                                    "; using 9600"),
            c.ignored ? 1 : 0);
  EXPECT_TRUE(inOrder(logged, {"...setting serial port speed to " + std::to_string(c.set),
                               "...port baud rate has been set", "...pausing for 0 msecs"}));
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeedTest,
                         testing::Values(SpeedCase{9600, 9600, false},
                                         SpeedCase{19200, 19200, false},
                                         SpeedCase{38400, 38400, false},
                                         SpeedCase{115200, 115200, false},
                                         SpeedCase{230400, 230400, false},
                                         SpeedCase{4800, 9600, true}, SpeedCase{0, 9600, true}));

TEST_F(SerialLayerTest, WriteSendsTheBlockAndTracesIt) {
  open();
  // The zero byte would expose a write that stops at the end of a string, and 0xA0 and 0xFF a
  // trace that prints bytes as signed values.
  const auto bytes = std::vector<std::uint8_t>{0x1B, 0xA0, 0x00, 0xFF};
  EXPECT_EQ(camera->writePort(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(received(bytes.size()), bytes);
  EXPECT_TRUE(inOrder(lines(), {"...writing 4 bytes", "<< 0x1B 0xA0 0x00 0xFF"}));
}

TEST_F(SerialLayerTest, NoTracesWhileTheDebugWindowIsClosed) {
  open();
  host->listening = false;
  // Drops the lines logged by open(), so that the loop below judges what came after the window was
  // closed.
  host->clearLines();
  line.write({0x42});
  std::uint8_t byte = 0;
  EXPECT_EQ(camera->writePort("\x43", 1), 1);
  EXPECT_EQ(camera->readPort(&byte, 1), 1);
  EXPECT_EQ(byte, 0x42);
  host->listening = true;
  // Shows that logging works again; without it an empty log would pass the checks for the wrong
  // reason.
  camera->log(std::nullopt, "marker");
  // Nothing of the above reached the log.
  const auto logged = lines();
  EXPECT_EQ(occurrences(logged, "marker"), 1);
  for (const auto& text : logged) {
    EXPECT_FALSE(text.starts_with("...writing") || text.starts_with("...reading") ||
                 text.starts_with("<<") || text.starts_with(">>"))
        << text;
  }
}

TEST_F(SerialLayerTest, ReadTimesOutWithWhatArrived) {
  open();
  line.write(numbered(5, 0x30));
  std::array<std::uint8_t, 10> buffer{};
  // Five of the ten bytes never come, so the read waits out its time-out and returns 0. The buffer
  // has changed all the same: its first five places hold what arrived.
  EXPECT_EQ(camera->readPort(buffer.data(), buffer.size()), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5), numbered(5, 0x30));
  EXPECT_TRUE(inOrder(lines(), {"...reading 10 bytes", ">> 0x30 0x31 0x32 0x33 0x34",
                                "...WARNING: only 5 bytes of a 10-byte packet were read"}));
}

TEST_F(SerialLayerTest, ReadingNothingSucceedsAtOnce) {
  open();
  // With a length of 0 a null buffer is accepted, and the trace is the bare ">>" with no bytes
  // after it.
  EXPECT_EQ(camera->readPort(nullptr, 0), 1);
  EXPECT_TRUE(inOrder(lines(), {"...reading 0 bytes", ">>"}));
}

// The parameter is the retryPartialTransfers setting, so each test runs once with retries off and
// once with them on.
class PartialReadTest : public SerialLayerTest, public testing::WithParamInterface<bool> {};

// The camera sends half a packet, falls silent past the time-out, then sends
// the rest: only a read that retries gets it all.
TEST_P(PartialReadTest, TheRestArrivesOnlyWithRetries) {
  const bool retry = GetParam();
  changeSettings(
      [&](ConnectionSettings& settings) { settings.retryPartialTransfers = retry ? 1 : 0; });
  // The retried read has this long to receive the second half, which is sent after the first read
  // has ended; 2 seconds leave more room than the fixture's 1.
  changeSettings([&](ConnectionSettings& settings) { settings.timeout = 2; });
  open();
  std::array<std::uint8_t, 20> buffer{};
  // The value -1 is neither of the results checked below and so means that the read is still
  // running. It is atomic because the reader thread sets it while this thread polls it.
  std::atomic<int> result{-1};
  // readPort blocks, so it runs on a thread of its own while this thread plays the camera.
  std::thread reader([&] { result = camera->readPort(buffer.data(), buffer.size()); });
  line.write(numbered(10));
  // The first read has given up on the rest.
  const bool firstReadEnded = waitForLine(trace(">>", numbered(10)));
  line.write(numbered(10, 10));
  EXPECT_TRUE(waitFor([&] { return result != -1; }));
  reader.join();
  ASSERT_TRUE(firstReadEnded);

  const auto logged = lines();
  if (retry) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), numbered(20));
    // The retry logs a trace of its own holding just the second half, bytes 10 to 19.
    EXPECT_EQ(occurrences(logged, trace(">>", numbered(10, 10))), 1);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(occurrences(logged, "...WARNING: only 10 bytes of a 20-byte packet were read"), 1);
    // A single request shows that nothing was retried.
    EXPECT_EQ(occurrences(logged, "...reading 20 bytes"), 1);
    // The rest is still waiting for the next read.
    std::array<std::uint8_t, 10> rest{};
    EXPECT_EQ(camera->readPort(rest.data(), rest.size()), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(rest.begin(), rest.end()), numbered(10, 10));
  }
}

INSTANTIATE_TEST_SUITE_P(Retry, PartialReadTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_F(SerialLayerTest, PurgeReadsTheInputInPiecesOfSixteen) {
  open();
  line.write(numbered(40));
  // The purge reports and reads what is waiting, so all 40 bytes must have crossed the line first.
  // They then come out in pieces of 16, 16 and 8, the last one starting at value 32.
  ASSERT_TRUE(waitFor([&] {
    std::uint16_t waiting = 0;
    return camera->serialPort().inputQueueCount(waiting) == 0 && waiting == 40;
  }));
  EXPECT_EQ(camera->purgeInput(), 1);
  EXPECT_TRUE(inOrder(
      lines(), {"purging 40 characters in the input queue:", "...reading 16 bytes",
                trace(">>", numbered(16)), "...reading 16 bytes", trace(">>", numbered(16, 16)),
                "...reading 8 bytes", trace(">>", numbered(8, 32))}));
  // Starts at 1, so that a call which left the value untouched could not pass for an empty queue.
  std::uint16_t waiting = 1;
  EXPECT_EQ(camera->serialPort().inputQueueCount(waiting), 0);
  EXPECT_EQ(waiting, 0);

  // Purging an empty queue is a success too, and is marked by a log line.
  EXPECT_EQ(camera->purgeInput(), 1);
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines().back(), "no characters to purge from the input queue");
}

// The bytes the camera sends, then what waitForByte must return, the byte it must hand back and
// the error line it must log. A null error means that no error line is checked.
struct WaitCase {
  std::vector<std::uint8_t> sent;
  int result;
  std::uint8_t received;
  const char* error;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.sent.size() << " bytes sent, result " << c.result;
}

class WaitForByteTest : public SerialLayerTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForByteTest, JudgesTheByteThatCame) {
  const WaitCase& c = GetParam();
  open();
  line.write(c.sent);
  // None of the cases expects 0x77, so the check below proves that waitForByte overwrites the byte
  // in each of them, even with 0x00 when nothing arrives.
  std::uint8_t received = 0x77;
  EXPECT_EQ(camera->waitForByte(0xD1, &received), c.result);
  EXPECT_EQ(received, c.received);
  const auto logged = lines();
  EXPECT_EQ(occurrences(logged, "wait for a 0xD1 response from the camera..."), 1);
  if (c.error) {
    EXPECT_EQ(occurrences(logged, c.error), 1);
  }
}

// With 0xD1 awaited, the cases are the right byte, a wrong one and silence. A wrong byte fails but
// is still handed to the caller, and silence fails as a short read of 0 out of 1.
INSTANTIATE_TEST_SUITE_P(
    Replies, WaitForByteTest,
    testing::Values(WaitCase{{0xD1}, 1, 0xD1, nullptr},
                    WaitCase{{0xE3}, 0, 0xE3, "...ERROR: camera replied with 0xE3"},
                    WaitCase{
                        {}, 0, 0x00, "...WARNING: only 0 bytes of a 1-byte packet were read"}));

TEST_F(SerialLayerTest, OneByteMessagesGoOutWithTheirLines) {
  open();
  EXPECT_EQ(camera->sendResponseByte(0xD2), 1);
  EXPECT_EQ(camera->sendCommandByte(0x05), 1);
  // Reading both bytes together checks their order as well as their values.
  EXPECT_EQ(received(2), (std::vector<std::uint8_t>{0xD2, 0x05}));
  EXPECT_TRUE(inOrder(lines(), {"send a 0xD2 response to the camera...", "<< 0xD2",
                                "send a 1-byte command (0x05) to the camera...", "<< 0x05"}));
}

TEST_F(SerialLayerTest, BreakIsSentOrIgnoredBySetting) {
  open();
  EXPECT_EQ(camera->sendBreak(20), 1);
  EXPECT_TRUE(inOrder(lines(),
                      {"<< sending BREAK for 20 ms...", "(pause for 20)", "(pause again for 20)"}));

  changeSettings([](ConnectionSettings& settings) { settings.ignoreBREAK = 1; });
  // The port stays open here; the reload alone brings the new setting to the camera.
  camera->reloadSettings();
  camera->log(std::nullopt, "marker");
  EXPECT_EQ(camera->sendBreak(20), 1);
  const auto logged = lines();
  const auto marker = std::find(logged.begin(), logged.end(), "marker");
  ASSERT_NE(marker, logged.end());
  // Comparing everything after the marker shows that the ignored break logs this one line and none
  // of the pauses seen above.
  EXPECT_EQ(std::vector<std::string>(marker + 1, logged.end()),
            std::vector<std::string>{"-- ignoring request to send BREAK signal --"});
}

TEST_F(SerialLayerTest, CloseEmptiesThePictureListAndClearsTheFlags) {
  open();
  // The picture and the purge flag give closeConnection something to clear; without them the
  // checks below would prove nothing.
  host->store.add(
      std::make_shared<ImageRecord>("\\DCIM", "A.JPG", 10, 0x2A21, 0x6000, true, false));
  camera->setPurge(true);
  EXPECT_EQ(camera->closeConnection(), 1);
  EXPECT_FALSE(camera->isConnected());
  EXPECT_FALSE(camera->isPurging());
  EXPECT_TRUE(host->store.empty());
  EXPECT_EQ(occurrences(lines(), "Error closing serial port"), 0);
  // The port is free again.
  TestCamera other(*host, std::make_shared<TestCamera::Script>());
  EXPECT_EQ(other.openConnection(9600), 1);
  EXPECT_EQ(other.closeConnection(), 1);
}

TEST_F(SerialLayerTest, CloseWhenNotConnectedFailsButStillClears) {
  host->store.add(
      std::make_shared<ImageRecord>("\\DCIM", "A.JPG", 10, 0x2A21, 0x6000, true, false));
  camera->setPurge(true);
  // This camera was never opened, so closing returns 0 with rc 1. The purge flag and the picture
  // list are cleared regardless, which means that the clearing must not depend on the port having
  // been closed.
  EXPECT_EQ(camera->closeConnection(), 0);
  EXPECT_FALSE(camera->isPurging());
  EXPECT_TRUE(host->store.empty());
  EXPECT_TRUE(inOrder(lines(), {"Closing communication port.", "...ERROR: not connected!",
                                "Error closing serial port", "...ERROR: rc==1"}));
}

}  // namespace
}  // namespace test
