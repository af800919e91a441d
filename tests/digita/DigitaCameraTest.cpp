/*
 * Drives DigitaCamera against a simulated Digita camera and checks the outcome by the bytes the
 * camera heard, the log lines, the records in the host's store and the files on disk. A test calls
 * startCamera first, since that sets the simulator pointer the other helpers follow, then
 * startProgram for the settings, and then opens a driver. list fills the store, and forget empties
 * the transcript, the commands and the log, so that what is asserted afterwards stems from the
 * call under test. Faults set on the simulator choose which exchange goes wrong. The parameterised
 * suites run one body over a table of cases, and the DigitaService tests send their requests
 * through the camera thread instead of calling the driver.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "camera/drivers/DigitaCamera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/DigitaSimulator.h"
#include "tests/digita/DigitaWire.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"

namespace {

using test::Bytes;
using test::concat;
using test::word32;

// A driver made on the test's thread over a host made for tests, against a
// simulated Digita camera.
class DigitaDriver : public test::HostFixture {
 protected:
  // Keeps the address of the simulator that startSimulator returns by reference, so faults and
  // questions set later reach the camera the driver talks to. The pictures are taken by value and
  // moved on; a test that compares files afterwards passes a copy and keeps its own.
  void startCamera(std::vector<sim::Picture> made, sim::DigitaSetup setup = {}) {
    simulator = &startSimulator<sim::DigitaSimulator>(setup);
    simulator->setPictures(std::move(made));
  }
  // The settings a driver test starts from (115200 baud, a one-second
  // time-out, nothing automatic), changed by adjust.
  void startProgram(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    // adjust runs after the defaults are in place, so whatever it sets wins. An empty adjust has
    // to be skipped, because calling an empty std::function throws.
    changeSettings([&](ConnectionSettings& settings) {
      settings.cameraType = 1;
      settings.baudRate = 115200;
      settings.timeout = 1;
      settings.deleteAfterTransfer = 0;
      settings.autoDownloadThumbnails = 0;
      if (adjust) adjust(settings);
    });
  }
  static std::vector<sim::Picture> pictures(const std::vector<std::size_t>& sizes) {
    return test::madeUpPictures(sizes);
  }
  std::vector<ImageStore::RecordPtr> records() const { return host->store.records(); }
  // Turns a position in the list into the number the driver's calls take. The position refers to
  // the store as it is now: after a delete, index 0 names another record. An index past the end
  // throws from at() and so fails the test.
  std::uint32_t recordNumber(std::size_t index) const {
    return static_cast<std::uint32_t>(records().at(index)->recordNumber);
  }

  // The driver after the beacon, with the transcript and the commands so far
  // forgotten.
  std::unique_ptr<DigitaCamera> openDriver() {
    // The connection is checked with EXPECT, not ASSERT, because the ASSERT macros return without
    // a value and cannot stand in a function that returns one. A test therefore goes on with an
    // unconnected driver if the beacon fails.
    auto driver = std::make_unique<DigitaCamera>(*host);
    EXPECT_EQ(driver->openConnection(9600), 1);
    forget();
    return driver;
  }
  // The camera information comes first: it reads the picture count and the mhbs, which the listing
  // and the transfers work from. A failed ASSERT here leaves this helper but not the calling test,
  // which then goes on with what records there are.
  void list(DigitaCamera& driver) {
    ASSERT_EQ(driver.getCameraInfo(), 1);
    ASSERT_EQ(driver.getImageList(), 1);
    forget();
  }
  // Clears what was observed so far but leaves the camera's pictures and the store's records
  // alone, which is why list can end with it. Tests that then expect an empty transcript prove
  // that the driver sent nothing at all.
  void forget() {
    simulator->clearTranscript();
    simulator->clearCommands();
    host->clearLines();
  }
  // Picks out the commands of one code in the order the camera took them in, so at(0) in a test is
  // the first request of that kind since the last forget.
  std::vector<sim::DigitaSimulator::Command> commands(std::uint16_t code) const {
    std::vector<sim::DigitaSimulator::Command> found;
    for (const auto& command : simulator->commands()) {
      if (command.code == code) found.push_back(command);
    }
    return found;
  }
  // Gives the file offset of each 0x42 request in order. The transfer tests read the course of a
  // download from it: {0, 4084, 8168} means three requests, each starting where the one before
  // ended.
  std::vector<std::uint32_t> readOffsets() const {
    std::vector<std::uint32_t> offsets;
    for (const auto& command : commands(0x42)) offsets.push_back(test::readOffset(command.data));
    return offsets;
  }

  // Null until startCamera has run, and followed without a check by forget, commands and the
  // tests. It is a plain pointer that nothing here deletes.
  sim::DigitaSimulator* simulator = nullptr;
};

// The beacon.

struct BeaconCase {
  // One offer and its outcome: largestPacket is what the simulated camera accepts, baud what the
  // settings ask for, and packetSize what both ends must use afterwards.
  const char* name;
  std::uint16_t largestPacket;
  std::int32_t baud;
  std::uint16_t packetSize;
};

// GoogleTest prints a parameter through this when a case fails. Without it the message would show
// the raw bytes of the struct, which tell nothing about the case. The PrintTo functions further
// down serve their own case types in the same way.
void PrintTo(const BeaconCase& c, std::ostream* os) { *os << c.name; }

class DigitaBeacon : public DigitaDriver, public testing::WithParamInterface<BeaconCase> {};

TEST_P(DigitaBeacon, OffersTheSpeedAndTakesTheCamerasPacketSizeAndSpeed) {
  const BeaconCase& c = GetParam();
  sim::DigitaSetup setup;
  setup.largestPacket = c.largestPacket;
  startCamera(pictures({100}), setup);
  startProgram([&](ConnectionSettings& settings) { settings.baudRate = c.baud; });
  DigitaCamera driver(*host);

  ASSERT_EQ(driver.openConnection(9600), 1);
  // A new driver offers 1023 bytes in its acknowledgement whatever the camera can take. In the
  // case cameraTakes512 the offer on the wire is still 1023, and the camera's reply brings both
  // ends down to 512, as the next checks show.
  EXPECT_EQ(simulator->transcript(),
            test::beaconAcknowledgement(static_cast<std::uint32_t>(c.baud), 1023));
  EXPECT_EQ(driver.packetSize(), c.packetSize);
  EXPECT_EQ(simulator->packetSize(), c.packetSize);
  EXPECT_EQ(simulator->lineSpeed(), static_cast<std::uint32_t>(c.baud));
  EXPECT_TRUE(test::inOrder(
      lines(),
      {"...purging Digita beacon message...", "...sending generic beacon acknowledgement...",
       "...beacon negotiation complete; using " + std::to_string(c.packetSize) +
           "-byte packets at " + std::to_string(c.baud),
       "...setting serial port speed to " + std::to_string(c.baud)}));
  // Both ends agree: a command gets through.
  EXPECT_EQ(driver.getCameraInfo(), 1);
}

INSTANTIATE_TEST_SUITE_P(Offers, DigitaBeacon,
                         testing::Values(BeaconCase{"fullPackets", 1023, 115200, 1023},
                                         BeaconCase{"cameraTakes512", 512, 115200, 512},
                                         BeaconCase{"fastest", 1023, 230400, 1023},
                                         BeaconCase{"slowest", 1023, 9600, 1023}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaDriver, OffersThePacketSizeOfTheLastBeaconAtTheNextConnection) {
  sim::DigitaSetup setup;
  setup.largestPacket = 512;
  startCamera(pictures({100}), setup);
  startProgram();
  DigitaCamera driver(*host);
  // Both connections must use the same driver object, since the 512 bytes agreed here are
  // remembered in it. The sign-off sends the camera back to its beacon; without it the second
  // connection would meet a camera still at the negotiated speed.
  ASSERT_EQ(driver.openConnection(9600), 1);
  ASSERT_EQ(driver.signOff(), 1);
  // The camera has taken the sign-off in before the line closes.
  ASSERT_TRUE(test::waitFor([&] { return !simulator->negotiated(); }));
  driver.closeConnection();
  simulator->clearTranscript();

  ASSERT_EQ(driver.openConnection(9600), 1);
  // The first connection offered 1023 and was answered with 512. This time the offer itself is
  // 512.
  EXPECT_EQ(simulator->transcript(), test::beaconAcknowledgement(115200, 512));
  EXPECT_EQ(driver.getCameraInfo(), 1);
}

// The camera's beacon, wherever it falls, is never read for the reply.
struct LateBeaconCase {
  const char* name;
  // How many bytes of the beacon go out when the line opens, the rest coming after the driver's
  // purge. No value means the whole beacon is there at the open, 0 means that all of it comes late
  // and could be taken for the reply.
  std::optional<std::size_t> sentAtOpen;
  bool wrongSum;
  // Stray bytes sent at the open, which the driver has to get past as well.
  std::size_t noise;
};

void PrintTo(const LateBeaconCase& c, std::ostream* os) { *os << c.name; }

class DigitaLateBeacon : public DigitaDriver, public testing::WithParamInterface<LateBeaconCase> {};

TEST_P(DigitaLateBeacon, IsSkippedAndTheReplyRead) {
  startCamera(pictures({100}));
  sim::DigitaFaults faults;
  faults.beaconSentAtOpen = GetParam().sentAtOpen;
  faults.wrongBeaconSum = GetParam().wrongSum;
  // The faults have to be in force before openConnection, because they act on the beacon and the
  // noise that come with the opening of the line.
  simulator->setFaults(faults);
  sim::LineFaults noise;
  noise.noiseOnOpen = GetParam().noise;
  simulator->setLineFaults(noise);
  startProgram();
  DigitaCamera driver(*host);

  ASSERT_EQ(driver.openConnection(9600), 1);
  EXPECT_EQ(driver.packetSize(), 1023);
  EXPECT_EQ(simulator->lineSpeed(), 115200u);
  EXPECT_EQ(driver.getCameraInfo(), 1);
}

// The beacon has seven bytes, the last its sum, so the splits at 0, 1, 3 and 6 leave seven, six,
// four and one byte to arrive after the purge. With 6 a single stray byte stands before the reply,
// and a driver that did not skip it would read all the fields of the reply one byte off.
INSTANTIATE_TEST_SUITE_P(Beacons, DigitaLateBeacon,
                         testing::Values(LateBeaconCase{"atTheOpen", std::nullopt, false, 0},
                                         LateBeaconCase{"withAWrongSum", std::nullopt, true, 0},
                                         LateBeaconCase{"afterNoise", std::nullopt, false, 40},
                                         LateBeaconCase{"wholeAfterThePurge", 0, false, 0},
                                         LateBeaconCase{"wholeAfterThePurgeWithAWrongSum", 0, true,
                                                        0},
                                         LateBeaconCase{"oneByteAtTheOpen", 1, false, 0},
                                         LateBeaconCase{"threeBytesAtTheOpen", 3, false, 0},
                                         LateBeaconCase{"allButItsSumAtTheOpen", 6, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedBeaconCase {
  const char* name;
  // Called on the simulator before the driver connects. The settings function beside it changes
  // the driver's side instead, and may be empty; a null detail leaves out the check of the log.
  std::function<void(sim::DigitaSimulator&)> fault;
  std::function<void(ConnectionSettings&)> settings;
  const char* detail;
};

void PrintTo(const RefusedBeaconCase& c, std::ostream* os) { *os << c.name; }

class DigitaRefusedBeacon : public DigitaDriver,
                            public testing::WithParamInterface<RefusedBeaconCase> {};

TEST_P(DigitaRefusedBeacon, FailsTheConnectionWithinItsTimeOut) {
  startCamera(pictures({100}));
  GetParam().fault(*simulator);
  startProgram(GetParam().settings);
  DigitaCamera driver(*host);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.openConnection(9600), 0);
  // The settings give a time-out of one second, and a refused or silent connection may wait more
  // than once. Four seconds leave room for that but still catch a driver that waits without end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  if (GetParam().detail) {
    EXPECT_TRUE(logged(GetParam().detail));
  }
  EXPECT_FALSE(test::occurrences(lines(),
                                 "...beacon negotiation complete; using 1023-byte "
                                 "packets at 115200") > 0);
}

// Two cases get a whole reply with a result other than 0, the other two a reply that never comes
// or stops short. The driver reports the result in the first pair and the number of bytes read in
// the second.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DigitaRefusedBeacon,
    testing::Values(RefusedBeaconCase{"resultTwo",
                                      [](sim::DigitaSimulator& camera) {
                                        sim::DigitaFaults faults;
                                        faults.beaconResult = 2;
                                        camera.setFaults(faults);
                                      },
                                      {},
                                      "ERROR: beacon reply has a result of 2"},
                    RefusedBeaconCase{
                        "speedTheCameraDoesNotHave", [](sim::DigitaSimulator&) {},
                        [](ConnectionSettings& settings) { settings.baudRate = 14400; },
                        "ERROR: beacon reply has a result of 1"},
                    RefusedBeaconCase{"silentCamera",
                                      [](sim::DigitaSimulator& camera) {
                                        sim::LineFaults faults;
                                        faults.silenceAfter = 0;
                                        camera.setLineFaults(faults);
                                      },
                                      {},
                                      "...WARNING: only 0 bytes of a 10-byte packet were read"},
                    RefusedBeaconCase{"shortReply",
                                      [](sim::DigitaSimulator& camera) {
                                        sim::LineFaults faults;
                                        // The camera falls silent after its seven-byte beacon and
                                        // six bytes of the reply. The driver then holds 6 of the
                                        // 10 bytes it waits for, the number its warning must give.
                                        faults.silenceAfter = 7 + 6;
                                        camera.setLineFaults(faults);
                                      },
                                      {},
                                      "...WARNING: only 6 bytes of a 10-byte packet were read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaDriver, ACameraLeftAtItsSpeedIsBroughtBackByTheBreak) {
  startCamera(pictures({100}));
  startProgram();
  {
    DigitaCamera gone(*host);
    ASSERT_EQ(gone.openConnection(9600), 1);
    // Closed without a sign-off: the camera stays at 115200.
    gone.closeConnection();
  }
  // Proves the starting point: with the line closed and no sign-off sent, the camera still listens
  // at 115200, while the next connection opens at 9600.
  ASSERT_EQ(simulator->lineSpeed(), 115200u);
  DigitaCamera driver(*host);
  // Counted after the first connection, whose own breaks are then left out. The second connection
  // must add exactly one.
  const int breaks = simulator->breaks();
  ASSERT_EQ(driver.openConnection(9600), 1);
  EXPECT_EQ(simulator->breaks(), breaks + 1);
  EXPECT_EQ(driver.getCameraInfo(), 1);
}

TEST_F(DigitaDriver, WithIgnoreBreakACameraLeftAtItsSpeedDoesNotHearTheBeacon) {
  startCamera(pictures({100}));
  // The same situation as in the test above, but the driver may not send the break that would
  // reset the camera. The beacon exchange at 9600 is then lost on a camera listening at 115200,
  // and openConnection has to fail.
  startProgram([](ConnectionSettings& settings) { settings.ignoreBREAK = 1; });
  {
    DigitaCamera gone(*host);
    ASSERT_EQ(gone.openConnection(9600), 1);
    gone.closeConnection();
  }
  DigitaCamera driver(*host);
  EXPECT_EQ(driver.openConnection(9600), 0);
  EXPECT_TRUE(logged("-- ignoring request to send BREAK signal --"));
}

TEST_F(DigitaDriver, SetSpeedChangesNothing) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();
  // The call reports success although it sends nothing and leaves the line alone, because the
  // speed was settled in the beacon exchange. The command at the end shows that both ends still
  // run at the same speed.
  EXPECT_EQ(driver->setSpeed(9600), 1);
  EXPECT_TRUE(simulator->transcript().empty());
  EXPECT_EQ(simulator->lineSpeed(), 115200u);
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

// Commands and replies on the wire.

TEST_F(DigitaDriver, ACommandWithoutDataIsItsPollWordHeaderAndTwoZeros) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();
  std::vector<std::uint8_t> reply;

  // The low byte of the poll word, 0x0C, counts the 12 bytes of the header that follows. The
  // length inside the header is 8, since it leaves out its own four bytes. The final 0x00, 0x01
  // goes out only once the reply is being read, so it belongs to readReply and not to sendCommand.
  ASSERT_EQ(driver->sendCommand(0x03), 1);
  ASSERT_EQ(driver->readReply(reply), 1);
  EXPECT_EQ(simulator->transcript(),
            (Bytes{0x2C, 0x0C,                                                  // poll word
                   0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0x00, 0x03, 0x00, 0x00,  // header
                   0x00, 0x00,                                                  // the two zeros
                   0x00, 0x01}));                                               // ACK of the reply
  EXPECT_EQ(reply.size(), 8u);
  EXPECT_TRUE(test::inOrder(
      lines(), {"sending command 0x03", "- start poll-with-length to send a CDP command",
                "- camera ready; sending CDP command", "- camera received the CDP command",
                "- reading poll-with-length reply", "- sending ACK", "- reading CDP echo",
                "- get ready to read 8 bytes of data",
                "- start reading data packet:", "- read data packet with len == 8"}));
  // This line is logged just for commands that carry data; the list command in the next test must
  // show it.
  EXPECT_FALSE(logged("- sending CDP command data"));
}

TEST_F(DigitaDriver, TheListCommandSendsPollWord2C44AndCdpLength64) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  // Drops the bytes of the camera information, so the transcript starts with the list command.
  simulator->clearTranscript();

  ASSERT_EQ(driver->getImageList(), 1);
  const Bytes transcript = simulator->transcript();
  // The data are two words, a path of 32 bytes and a name of 16, together 56. Adding the 8 bytes
  // of header after the length word gives 64, and adding the length word itself gives 68, which is
  // the 0x44 in the poll word.
  const Bytes sent = concat({{0x2C, 0x44},
                             {0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x40, 0, 0},
                             word32(1),
                             word32(1),
                             test::field("/", 32),
                             test::field("", 16),
                             {0x00, 0x00}});
  // The size is checked first because the comparison below takes an iterator that far into the
  // transcript. What follows those bytes, such as the acknowledgement of the reply, is left out of
  // the comparison.
  ASSERT_GE(transcript.size(), sent.size());
  EXPECT_EQ(Bytes(transcript.begin(), transcript.begin() + static_cast<long>(sent.size())), sent);
  EXPECT_TRUE(logged("- sending CDP command data"));
}

TEST_F(DigitaDriver, AReplyOfNoDataIsOnePacketAndClearsTheProgress) {
  startCamera(pictures({100}));
  startProgram();
  sim::DigitaFaults faults;
  faults.shortCommand = 0x03;
  faults.shortBytes = 0;
  simulator->setFaults(faults);
  const auto driver = openDriver();
  // Filled with five bytes beforehand, so that an empty reply afterwards proves readReply discards
  // what the vector held instead of adding to it.
  std::vector<std::uint8_t> reply(5, 0xEE);

  ASSERT_EQ(driver->sendCommand(0x03), 1);
  ASSERT_EQ(driver->readReply(reply), 1);
  EXPECT_TRUE(reply.empty());
  // A reply without data gives no step to show, just the closing pair of zeros that clears the
  // progress display.
  EXPECT_EQ(host->progress(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}}));
  EXPECT_TRUE(host->statusTexts().empty());
  // The poll word 0x180C: the echo alone, the last packet.
  EXPECT_TRUE(logged(">> 0x18 0x0C"));
  EXPECT_TRUE(logged("- read data packet with len == 0"));
  // The trailing bytes were read: the next command goes through.
  EXPECT_EQ(driver->sendCommand(0x44), 1);
  EXPECT_EQ(driver->readReply(reply), 1);
  EXPECT_EQ(reply.size(), 8u);
}

TEST_F(DigitaDriver, AReplyOf3000BytesIn1023BytePacketsShowsItsProgress) {
  sim::DigitaSetup setup;
  // With an mhbs of 2988 the portion and its 12-byte prefix make a reply of exactly 3000 bytes.
  setup.mhbs = 2988;
  startCamera(pictures({5000}), setup);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // The first 2988 bytes of the picture: its file name, kind 0, offset 0.
  const Bytes request =
      concat({word32(1), test::field("/DCIM/100DIGIT/", 32), test::field("DCP00001.JPG", 16),
              word32(0), word32(0), word32(2988), word32(5000)});
  std::vector<std::uint8_t> reply;
  // Listing has read replies too, and each can leave progress entries. The comparison starts from
  // this position so that it sees those of the one reply below.
  const std::size_t progressBefore = host->progress().size();

  ASSERT_EQ(driver->sendCommand(0x42, request), 1);
  ASSERT_EQ(driver->readReply(reply), 1);
  EXPECT_EQ(reply.size(), 3000u);
  // The first packet of 1023 bytes begins with the 12-byte echo and brings 1011 bytes of data, the
  // second brings 1023 more, making 2034. The last 966 complete the reply, and in place of a third
  // text the progress is cleared.
  EXPECT_EQ(host->statusTexts(), (std::vector<std::string>{"Transfered 1011 of 3000 bytes.",
                                                           "Transfered 2034 of 3000 bytes."}));
  const auto progress = host->progress();
  EXPECT_EQ(
      std::vector(progress.begin() + static_cast<long>(progressBefore), progress.end()),
      (std::vector<std::pair<std::int32_t, std::int32_t>>{{1011, 3000}, {2034, 3000}, {0, 0}}));
  const Bytes picture = simulator->pictures()[0].bytes;
  // The first 12 bytes of the reply are the portion's prefix, so the picture's own bytes start
  // behind them.
  EXPECT_EQ(Bytes(reply.begin() + 12, reply.end()), Bytes(picture.begin(), picture.begin() + 2988));
}

TEST_F(DigitaDriver, ANonZeroResultFailsTheReplyAfterTheEchoText) {
  startCamera(pictures({100}));
  startProgram();
  sim::DigitaFaults faults;
  faults.failedCommand = 0x03;
  // Slow to close the refusal: a driver that stopped at the echo would take
  // the closing bytes for the acknowledgement of its next command.
  faults.lateTrailer = std::chrono::milliseconds(300);
  simulator->setFaults(faults);
  const auto driver = openDriver();

  // The status command is the first that getCameraInfo sends, so the refusal ends it at once.
  EXPECT_EQ(driver->getCameraInfo(), 0);
  EXPECT_TRUE(logged("ERROR: invalid CDP echo or result code"));
  // The camera's reply was read to its end: the next command goes through.
  std::vector<std::uint8_t> reply;
  EXPECT_EQ(driver->sendCommand(0x44), 1);
  EXPECT_EQ(driver->readReply(reply), 1);
}

TEST_F(DigitaDriver, ACommandTooLongForOnePacketIsNotSent) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();
  // With the 12-byte header this makes 1024 bytes, one more than the largest packet of 1023. The
  // driver has to notice before it sends the poll word, or the camera would be left waiting for a
  // packet that cannot come.
  const std::vector<std::uint8_t> data(1012, 0);

  EXPECT_EQ(driver->sendCommand(0x42, data), 0);
  EXPECT_TRUE(simulator->transcript().empty());
}

// Camera information.

struct StatusCase {
  const char* name;
  // The status word the camera reports. The logged lines must appear in the order given, the
  // absent ones not at all.
  std::uint32_t flags;
  std::vector<std::string> logged;
  std::vector<std::string> absent;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class DigitaStatus : public DigitaDriver, public testing::WithParamInterface<StatusCase> {};

const std::string batteries = "WARNING: batteries may be low!";
const std::string cameraError = "WARNING: camera error flag is set!";
const std::string external = "NOTE: external power source being used";

TEST_P(DigitaStatus, WarnsOfTheFlagsSetAndReadsTheMhbsAndTheCount) {
  // The three pictures held and the 17 still available differ on purpose: a driver that mixed up
  // the two numbers of the count reply would log them the wrong way round.
  sim::DigitaSetup setup;
  setup.statusFlags = GetParam().flags;
  setup.mhbs = 8192;
  setup.picturesAvailable = 17;
  startCamera(pictures({100, 200, 300}), setup);
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->getCameraInfo(), 1);
  // The warnings stand before the mhbs lines because the status is read first. inOrder thus checks
  // the sequence of the commands as well as the texts.
  std::vector<std::string> expected = GetParam().logged;
  for (const char* line :
       {"- get the \"mhbs\" (maximum host block size)", "camera is using a \"mhbs\" size of 8192",
        "- get the number of images", "number of images: 3", "images available: 17"}) {
    expected.push_back(line);
  }
  EXPECT_TRUE(test::inOrder(lines(), expected));
  for (const std::string& line : GetParam().absent) EXPECT_FALSE(logged(line)) << line;
  EXPECT_EQ(driver->mhbs(), 8192u);
  // openDriver has forgotten everything up to the beacon, so these four codes are all that
  // getCameraInfo sends, in this order.
  std::vector<std::uint16_t> codes;
  for (const auto& command : simulator->commands()) codes.push_back(command.code);
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0x03, 0x91, 0x11, 0x44}));
  EXPECT_EQ(commands(0x91).at(0).data, concat({word32(90), word32(0)}));
  EXPECT_EQ(commands(0x11).at(0).data, (Bytes{'m', 'h', 'b', 's'}));
}

// The case all adds 0x00200000 to the flags of batteriesAndExternalPower and gains the camera
// error line, so that bit is the error flag. In 0xF0200F0F it is set among many others, but
// neither 0x04000000 nor 0x00010000 is, so the driver must test single bits and not compare the
// whole word.
INSTANTIATE_TEST_SUITE_P(
    Flags, DigitaStatus,
    testing::Values(
        StatusCase{"none", 0, {}, {batteries, cameraError, external}},
        StatusCase{"batteriesAndExternalPower", 0x04010000, {batteries, external}, {cameraError}},
        StatusCase{"all", 0x04210000, {batteries, cameraError, external}, {}},
        StatusCase{"errorAmongOthers", 0xF0200F0F, {cameraError}, {batteries, external}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InfoFailureCase {
  const char* name;
  // Handed to the simulator before the driver connects. mhbs is the value the camera would report,
  // and matters by itself in the case mhbsOfZero, which has no fault.
  sim::DigitaFaults faults;
  std::uint32_t mhbs;
  const char* detail;
};

void PrintTo(const InfoFailureCase& c, std::ostream* os) { *os << c.name; }

class DigitaInfoFailure : public DigitaDriver,
                          public testing::WithParamInterface<InfoFailureCase> {};

TEST_P(DigitaInfoFailure, FailsTheCameraInformation) {
  sim::DigitaSetup setup;
  setup.mhbs = GetParam().mhbs;
  startCamera(pictures({100}), setup);
  startProgram();
  simulator->setFaults(GetParam().faults);
  const auto driver = openDriver();

  EXPECT_EQ(driver->getCameraInfo(), 0);
  EXPECT_TRUE(logged(GetParam().detail));
}

// Makes the camera answer the given command with a reply of just this many data bytes. The
// exchange on the wire stays in order, so what is tested is whether the driver checks the length
// before it reads fields from the data.
sim::DigitaFaults shortReplyTo(std::uint16_t command, std::size_t bytes) {
  sim::DigitaFaults faults;
  faults.shortCommand = command;
  faults.shortBytes = bytes;
  return faults;
}

// Takes in the status and connect commands, then answers no poll word.
sim::DigitaFaults deafAfterTwoCommands() {
  sim::DigitaFaults faults;
  // getCameraInfo sends 0x03, 0x91 and 0x11 in that order, so the camera stops answering at the
  // request for the mhbs.
  faults.deafAfterCommands = 2;
  return faults;
}

// The status and count replies hold 8 bytes when whole, so 3 and 7 both fall short, the latter by
// a single byte. An mhbs of 0 arrives in a sound reply and must still be refused, since requests
// for 0 bytes would never get through a file.
INSTANTIATE_TEST_SUITE_P(
    Failures, DigitaInfoFailure,
    testing::Values(InfoFailureCase{"mhbsReplyOf15Bytes", shortReplyTo(0x11, 15), 4096,
                                    "ERROR: failed to obtain the \"mhbs\""},
                    InfoFailureCase{"mhbsCommandNotTaken", deafAfterTwoCommands(), 4096,
                                    "ERROR: failed to obtain the \"mhbs\""},
                    InfoFailureCase{"mhbsOfZero", {}, 0, "ERROR: failed to obtain the \"mhbs\""},
                    InfoFailureCase{"statusReplyOf3Bytes", shortReplyTo(0x03, 3), 4096,
                                    "ERROR: the status reply holds 3 bytes"},
                    InfoFailureCase{"countReplyOf7Bytes", shortReplyTo(0x44, 7), 4096,
                                    "ERROR: the picture count reply holds 7 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaDriver, AskesForNoMoreThanItsLongestPortionWhateverTheMhbs) {
  sim::DigitaSetup setup;
  // Close to the largest 32-bit value, so that adding a prefix or rounding up would overflow, and
  // a buffer of that size could not sensibly be set aside. The driver asks for 1048576 bytes
  // instead, although the picture has just 3000: a request is not shortened to the size of the
  // file.
  setup.mhbs = 0xFFFFFFF0;
  const auto made = pictures({3000});
  startCamera(made, setup);
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  ASSERT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(test::readLength(commands(0x42).at(0).data), 1048576u) << "a mebibyte at most";
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
}

// The picture list.

TEST_F(DigitaDriver, ListsEveryPictureWithDrivePathNameAndSize) {
  // The third picture is empty, and it must be listed with a size of 0 like the others; refusing
  // it is left to the transfer.
  const auto made = pictures({100, 2000, 0});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  ASSERT_EQ(driver->getImageList(), 1);

  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]->drive, 1u);
    EXPECT_EQ(list[i]->cameraPath, "/DCIM/100DIGIT/");
    EXPECT_EQ(list[i]->cameraFileName, made[i].name);
    EXPECT_EQ(host->store.fileName(*list[i]), made[i].name);
    EXPECT_EQ(list[i]->size, made[i].bytes.size());
    EXPECT_TRUE(list[i]->onCard);
    EXPECT_FALSE(list[i]->inMemory);
  }
  // The numbers rise in the order of the camera's list. ADelete tests and others take a number
  // beyond the listed ones as a record that does not exist.
  EXPECT_LT(list[0]->recordNumber, list[1]->recordNumber);
}

TEST_F(DigitaDriver, AnEmptyCameraListsNothing) {
  startCamera({});
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  EXPECT_TRUE(logged("number of images: 0"));
  EXPECT_EQ(driver->getImageList(), 1);
  EXPECT_TRUE(records().empty());
}

TEST_F(DigitaDriver, ListsOnlyTheEntriesItsListHoldsWhenTheCountSaysMore) {
  startCamera(pictures({100, 200, 300}));
  startProgram();
  sim::DigitaFaults faults;
  // Two of the three pictures are missing from the list while the count command still says 3. The
  // driver must trust the length of the list it got; going by the count, it would read two entries
  // past the end.
  faults.listedFewer = 2;
  simulator->setFaults(faults);
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);

  EXPECT_EQ(driver->getImageList(), 1);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0]->cameraFileName, "DCP00001.JPG");
  EXPECT_TRUE(logged("WARNING: the camera's list holds 1 of its 3 pictures"));
}

TEST_F(DigitaDriver, AListThatCannotBeReadMakesNoRecord) {
  startCamera(pictures({100, 200}));
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  // Set after the camera information, so that the count is known and the listing itself is what
  // fails.
  sim::DigitaFaults faults;
  faults.failedCommand = 0x40;
  simulator->setFaults(faults);

  EXPECT_EQ(driver->getImageList(), 0);
  EXPECT_TRUE(records().empty());
}

TEST_F(DigitaDriver, NamesWithoutTerminatingZeroAreListedButNeverSentBackCut) {
  startCamera(pictures({100}));
  startProgram();
  sim::DigitaFaults faults;
  faults.unterminatedNames = true;
  simulator->setFaults(faults);
  const auto driver = openDriver();
  list(*driver);

  ASSERT_EQ(records().size(), 1u);
  const auto record = records()[0];
  // The name field has 16 bytes: the 12 of DCP00001.JPG and four fillers leave no room for a
  // terminating zero. The path is filled up to its 32 bytes in the same way. Reading must stop at
  // the end of each field and not run into the next one.
  EXPECT_EQ(record->cameraFileName, "DCP00001.JPG____");
  EXPECT_EQ(record->cameraPath, "/DCIM/100DIGIT/_________________");
  // A request needs a zero at the end of each field, so at most 15 characters of the name and 31
  // of the path fit. Cutting them would name a different file, which would be worst for the
  // delete; all three calls therefore refuse before anything is sent.
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  EXPECT_EQ(driver->deleteImage(recordNumber(0)), 0);
  EXPECT_TRUE(
      logged("...ERROR: the camera file \"/DCIM/100DIGIT/_________________"
             "DCP00001.JPG____\" does not fit a Digita file name"));
  EXPECT_TRUE(simulator->transcript().empty());
  EXPECT_FALSE(fileExists("DCP00001.JPG____"));
  EXPECT_EQ(simulator->pictures().size(), 1u);
}

// Transfers.

TEST_F(DigitaDriver, TransfersInPortionsOfTheMhbsCuttingTheLastAtTheFilesSize) {
  sim::DigitaSetup setup;
  setup.mhbs = 4096;
  // With the 12-byte prefix a portion of 4084 bytes fills the mhbs of 4096. The driver cannot take
  // for granted that it gets the 4096 file bytes it asks for.
  setup.portionLimit = 4084;
  const auto made = pictures({10000});
  startCamera(made, setup);
  startProgram();
  sim::DigitaFaults faults;
  // The last portion starts at 8168, so 1832 bytes of the file are left; what the camera adds
  // behind them must not end up on disk. The comparison of the whole file below would show it.
  faults.paddedPortions = true;
  simulator->setFaults(faults);
  const auto driver = openDriver();
  list(*driver);

  ASSERT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(readOffsets(), (std::vector<std::uint32_t>{0, 4084, 8168}));
  for (const auto& command : commands(0x42)) {
    // Each request asks for the full 4096 bytes, the last one too, and carries the size of the
    // file as the list gave it.
    EXPECT_EQ(test::readLength(command.data), 4096u);
    EXPECT_EQ(test::readKind(command.data), 0u);
    EXPECT_EQ(test::readFileSize(command.data), 10000u);
  }
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
  // Progress counts on from the start of each portion: the first packet brings 1011 bytes after
  // its echo, so the portions at 0, 4084 and 8168 show 1011, 5095 and 9179. The total is the size
  // of the file, not that of the reply.
  EXPECT_TRUE(test::inOrder(
      lines(), {"Retrieving the image " + std::to_string(recordNumber(0)) + " from the camera.",
                "opening " + path("DCP00001.JPG"), "Transfered 1011 of 10000 bytes.",
                "Transfered 5095 of 10000 bytes.", "Transfered 9179 of 10000 bytes.",
                "Finished transfering file."}));
  EXPECT_EQ(host->status(), "");
  EXPECT_EQ(host->progress().back(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  // The picture stays in the camera.
  EXPECT_EQ(simulator->pictures().size(), 1u);
}

struct PortionCase {
  const char* name;
  std::uint32_t mhbs;
  // File bytes a reply carries at most, where 0 sets no limit beyond what was asked. With uneven
  // set the portions vary in size.
  std::uint32_t portionLimit;
  bool uneven;
  std::size_t size;
};

void PrintTo(const PortionCase& c, std::ostream* os) { *os << c.name; }

class DigitaPortions : public DigitaDriver, public testing::WithParamInterface<PortionCase> {};

TEST_P(DigitaPortions, AdvanceByWhatEachReplyCarries) {
  const PortionCase& c = GetParam();
  sim::DigitaSetup setup;
  setup.mhbs = c.mhbs;
  setup.portionLimit = c.portionLimit;
  const auto made = pictures({c.size});
  startCamera(made, setup);
  startProgram();
  sim::DigitaFaults faults;
  faults.unevenPortions = c.uneven;
  simulator->setFaults(faults);
  const auto driver = openDriver();
  list(*driver);

  ASSERT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
  // Each request asks from where the bytes so far end.
  const auto offsets = readOffsets();
  ASSERT_FALSE(offsets.empty());
  EXPECT_EQ(offsets.front(), 0u);
  // Sorting alone would let a repeated offset pass, as in 0, 4096, 4096. Together with the search
  // for equal neighbours it proves that the offsets strictly rise, so no request goes over the
  // same ground twice.
  EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
  EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
}

// fewerThanAsked takes ten requests, at 0, 1000 and so on up to 9000; a driver that advanced by
// the mhbs would leave gaps. exactlyTwoPortions ends on the border of a portion, at 2048, where a
// further request would ask for bytes beyond the end. smallerThanOnePortion is done after one
// request.
INSTANTIATE_TEST_SUITE_P(Cameras, DigitaPortions,
                         testing::Values(PortionCase{"asManyAsAsked", 4096, 0, false, 10000},
                                         PortionCase{"oneByteAtATime", 1, 0, false, 40},
                                         PortionCase{"fewerThanAsked", 4096, 1000, false, 10000},
                                         PortionCase{"unevenPortions", 2048, 0, true, 9999},
                                         PortionCase{"smallerThanOnePortion", 16384, 0, false, 100},
                                         PortionCase{"exactlyTwoPortions", 1024, 0, false, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

// The size the list gives a picture must be the one each portion's prefix
// gives its file, and not 0: a list that says less would pass a cut-off
// picture for whole, an empty one nothing at all.
struct ListedSizeCase {
  const char* name;
  std::uint32_t listed;  // the picture holds 20000 bytes
  const char* detail;
};

void PrintTo(const ListedSizeCase& c, std::ostream* os) { *os << c.name; }

class DigitaListedSize : public DigitaDriver, public testing::WithParamInterface<ListedSizeCase> {};

TEST_P(DigitaListedSize, OtherThanThePortionsGiveFailsTheTransfer) {
  const ListedSizeCase& c = GetParam();
  startCamera(pictures({20000}));
  startProgram();
  sim::DigitaFaults faults;
  faults.listedSize = c.listed;
  simulator->setFaults(faults);
  const auto driver = openDriver();
  list(*driver);
  ASSERT_EQ(records().at(0)->size, c.listed);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_TRUE(logged(c.detail));
  EXPECT_EQ(host->status(), "Unable to transfer file.");
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists("DCP00001.JPG"));
  EXPECT_EQ(simulator->pictures().size(), 1u);
  // A size of 0 is refused before anything is asked. Any other wrong size shows in the prefix of
  // the first portion, so one request goes out and no second one follows.
  if (c.listed == 0) {
    EXPECT_TRUE(commands(0x42).empty());
  } else {
    EXPECT_EQ(commands(0x42).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DigitaListedSize,
    testing::Values(
        ListedSizeCase{"short", 5000,
                       "ERROR: the portion gives the file 20000 bytes, the list gave it 5000"},
        ListedSizeCase{"long", 30000,
                       "ERROR: the portion gives the file 20000 bytes, the list gave it 30000"},
        ListedSizeCase{"empty", 0,
                       "...ERROR: the camera lists the picture with 0 bytes; it is not asked for"}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera that breaks the protocol part-way through a transfer: the
// transfer fails, no picture file appears, and the camera keeps its picture.
struct BrokenTransferCase {
  const char* name;
  sim::DigitaFaults faults;
  sim::LineFaults line;
  // Offered by the camera at the beacon. 512 in the case of the overlong packet makes the limit
  // smaller than the 1023 bytes the driver offered, so the check must use the size agreed on.
  std::uint16_t largestPacket;
  const char* detail;
  // File bytes a portion carries at most (0: as many as asked).
  std::uint32_t portionLimit = 0;
};

void PrintTo(const BrokenTransferCase& c, std::ostream* os) { *os << c.name; }

class DigitaBrokenTransfer : public DigitaDriver,
                             public testing::WithParamInterface<BrokenTransferCase> {};

TEST_P(DigitaBrokenTransfer, FailsWithinTheTimeOutAndLeavesNoPictureFile) {
  sim::DigitaSetup setup;
  setup.largestPacket = GetParam().largestPacket;
  setup.portionLimit = GetParam().portionLimit;
  startCamera(pictures({9000}), setup);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // Set after listing, so that the connection and the list are sound and the fault strikes the
  // transfer alone.
  simulator->setFaults(GetParam().faults);
  simulator->setLineFaults(GetParam().line);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  // Above the one-second time-out by enough for repeated waits, but low enough to expose a driver
  // that loops over replies which bring it no further.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_EQ(host->status(), "Unable to transfer file.");
  EXPECT_FALSE(logged("Finished transfering file."));
  if (GetParam().detail) {
    EXPECT_TRUE(logged(GetParam().detail));
  }
  EXPECT_FALSE(fileExists("DCP00001.JPG"));
  EXPECT_EQ(host->progress().back(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  EXPECT_EQ(simulator->pictures().size(), 1u);
}

// Ties the lie to 0x42, the file request, so that any other command is still answered truthfully.
sim::DigitaFaults lying(sim::DigitaLie lie) {
  sim::DigitaFaults faults;
  faults.lie = lie;
  faults.lieCommand = 0x42;
  return faults;
}

sim::DigitaFaults failing(std::uint16_t command) {
  sim::DigitaFaults faults;
  faults.failedCommand = command;
  return faults;
}

// The line goes dead after this many bytes from the camera. The 5000 used below cannot carry a
// picture of 9000 bytes, so the silence falls within the transfer.
sim::LineFaults silentAfter(std::size_t bytes) {
  sim::LineFaults faults;
  faults.silenceAfter = bytes;
  return faults;
}

using sim::DigitaLie;

// The cases go from the outside in: a refusal or silence, then the poll word, the packets and the
// echo, and last the prefix of the portion. Each is caught by a check of its own, which the log
// line identifies. Where the portion is limited to 1000 bytes the numbers are known: a prefix that
// counts 1001 claims one byte more than came.
INSTANTIATE_TEST_SUITE_P(
    Faults, DigitaBrokenTransfer,
    testing::Values(
        BrokenTransferCase{
            "fileNotHeld", failing(0x42), {}, 1023, "ERROR: invalid CDP echo or result code"},
        BrokenTransferCase{
            "silentCamera", {}, silentAfter(5000), 1023, "ERROR: unable to read data packet!"},
        BrokenTransferCase{"notAReply",
                           lying(DigitaLie::notAReply),
                           {},
                           1023,
                           "ERROR: invalid poll-with-length reply received"},
        BrokenTransferCase{"firstPacketShorterThanTheEcho",
                           lying(DigitaLie::shortFirstPacket),
                           {},
                           1023,
                           "ERROR: the first packet of the reply is shorter than its CDP echo"},
        BrokenTransferCase{"packetLongerThanThePacketSize",
                           lying(DigitaLie::oversizedPacket),
                           {},
                           512,
                           "ERROR: the camera announced a packet longer than the packet size"},
        BrokenTransferCase{"echoLengthBelowEight",
                           lying(DigitaLie::echoBelowEight),
                           {},
                           1023,
                           "ERROR: invalid CDP echo or result code"},
        BrokenTransferCase{"echoLengthBeyondTheData",
                           lying(DigitaLie::endsEarly),
                           {},
                           1023,
                           "ERROR: the reply ended before the data it announced",
                           1000},
        BrokenTransferCase{"emptyPacket",
                           lying(DigitaLie::emptyPacket),
                           {},
                           1023,
                           "ERROR: the camera announced an empty packet"},
        BrokenTransferCase{"countBeyondTheBytesThatCame",
                           lying(DigitaLie::portionBeyondArrived),
                           {},
                           1023,
                           "ERROR: the portion counts 1001 bytes but carries 1000",
                           1000},
        BrokenTransferCase{"moreThanAsked",
                           lying(DigitaLie::portionBeyondAsked),
                           {},
                           1023,
                           "ERROR: the reply is longer than this command's reply can be"},
        BrokenTransferCase{"anotherOffset",
                           lying(DigitaLie::wrongOffset),
                           {},
                           1023,
                           "ERROR: the camera sent the portion at offset 1"},
        BrokenTransferCase{"portionsWithoutBytes",
                           lying(DigitaLie::emptyPortions),
                           {},
                           1023,
                           "ERROR: the portion carries no byte of the file"},
        BrokenTransferCase{"portionShorterThanItsPrefix",
                           shortReplyTo(0x42, 5),
                           {},
                           1023,
                           "ERROR: the file portion is shorter than its prefix"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaDriver, APacketMoreThanTheReplyAnnouncedIsNeverRead) {
  const auto made = pictures({9000});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // The driver stops reading once it has the length the echo announced. The picture needs more
  // than one request, so success also shows that the packet left unread does not upset the command
  // after it.
  simulator->setFaults(lying(DigitaLie::extraPacket));

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
}

// The camera still waits for the acknowledgement of a packet the driver
// refused: the next request gets through all the same.
TEST_F(DigitaDriver, ABrokenReplyDoesNotFailTheNextRequest) {
  const auto made = pictures({9000});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  simulator->setFaults(lying(DigitaLie::emptyPacket));
  ASSERT_EQ(driver->transferImage(recordNumber(0)), 0);
  // From here on the camera answers truthfully, but it is still in the middle of the broken
  // exchange. The first poll word goes unanswered, and the log line below shows that the second
  // one is what gets through.
  simulator->setFaults({});

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
  EXPECT_TRUE(logged("...the camera did not answer; sending the poll word once more"));
}

TEST_F(DigitaDriver, AnExistingFileStaysWithoutOverwriteDuplicatesAndCountsAsDone) {
  startCamera(pictures({2000}));
  startProgram([](ConnectionSettings& settings) { settings.overwriteDuplicates = 0; });
  std::ofstream(path("DCP00001.JPG")) << "keep me";
  const auto driver = openDriver();
  list(*driver);

  // The result is 1 although nothing was transferred: the picture counts as done. The file is
  // found before any request goes out, hence the empty transcript, and its seven bytes are
  // unchanged.
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(host->status(), "Image file may already exist.");
  EXPECT_TRUE(logged("...ERROR: DosOpen() returned rc==17"));
  EXPECT_EQ(fileBytes("DCP00001.JPG"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_TRUE(simulator->transcript().empty());
  EXPECT_FALSE(logged("Finished transfering file."));
}

TEST_F(DigitaDriver, AnExistingFileIsReplacedWithOverwriteDuplicates) {
  const auto made = pictures({2000});
  startCamera(made);
  startProgram([](ConnectionSettings& settings) { settings.overwriteDuplicates = 1; });
  std::ofstream(path("DCP00001.JPG")) << "replace me";
  const auto driver = openDriver();
  list(*driver);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
}

TEST_F(DigitaDriver, AFolderUnderThePicturesNameFailsTheTransfer) {
  startCamera(pictures({2000}));
  startProgram();
  // A folder cannot be replaced by a file, and unlike an existing file it does not count as done.
  // The obstacle is noticed before the camera is asked, so no time goes into a download that could
  // not be stored.
  std::filesystem::create_directory(path("DCP00001.JPG"));
  const auto driver = openDriver();
  list(*driver);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_EQ(host->status(), "Unable to transfer file.");
  EXPECT_TRUE(simulator->transcript().empty());
}

TEST_F(DigitaDriver, ATransferOfARecordNoLongerListedFails) {
  startCamera(pictures({2000}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  // One picture is listed, so its number plus 100 belongs to no record. The driver must fail on
  // the lookup without sending a request.
  EXPECT_EQ(driver->transferImage(recordNumber(0) + 100), 0);
  EXPECT_EQ(host->status(), "Unable to transfer file.");
  EXPECT_TRUE(simulator->transcript().empty());
}

// Thumbnails.

TEST_F(DigitaDriver, DrawsTheCamerasThumbnailInGreyLevelsInsideTheFormerBitmap) {
  const auto made = pictures({3000});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  const auto record = records()[0];
  // Marked before the snapshot is taken, so that the border holds the red bar as well as the grey
  // and a driver that redrew the whole bitmap would be caught.
  host->store.markTransferred(*record);
  const auto before = host->store.thumbnail(*record);

  ASSERT_EQ(driver->getColourThumbnail(recordNumber(0)), 1);
  const auto request = commands(0x42).at(0).data;
  // Kind 1 asks for the thumbnail, where the transfers send 0. The file size is still that of the
  // whole picture.
  EXPECT_EQ(test::readKind(request), 1u);
  EXPECT_EQ(test::readOffset(request), 0u);
  EXPECT_EQ(test::readLength(request), 4096u);
  EXPECT_EQ(test::readFileSize(request), 3000u);
  EXPECT_TRUE(test::inOrder(
      lines(), {"Retrieving the thumbnail " + std::to_string(recordNumber(0)) + " from the camera.",
                "thumbnail data size = 8640", "thumbnail height = 54", "thumbnail width = 80",
                "thumbnail type = 2"}));

  const auto samples = sim::DigitaSimulator::thumbnailSamples(made[0].bytes);
  const auto after = host->store.thumbnail(*record);
  // The 80 by 54 thumbnail sits in the middle of 96 by 72: 8 columns are left on either side and 9
  // rows above and below, which gives columns 8 to 87 and rows 9 to 62.
  for (std::size_t row = 0; row < 72; ++row) {
    for (std::size_t column = 0; column < 96; ++column) {
      const std::size_t at = row * ImageRecord::thumbnailRowBytes + column * 3;
      const bool inside = row >= 9 && row <= 62 && column >= 8 && column <= 87;
      // A sample takes two bytes, of which the second, without its two lowest bits, is the grey.
      // The bitmap runs from the bottom up, so row 62 holds the camera's first line: row 62,
      // column 8 reads byte 1, and row 9, column 87 reads byte 2 * (80 * 53 + 79) + 1 = 8639, the
      // last of the 8640.
      const std::uint8_t grey =
          inside ? static_cast<std::uint8_t>(samples[2 * (80 * (62 - row) + column - 8) + 1] & 0xFC)
                 : 0;
      for (std::size_t c = 0; c < 3; ++c) {
        // The border keeps what it had: the grey, and the red bar.
        ASSERT_EQ(after[at + c], inside ? grey : before[at + c])
            << "row " << row << " column " << column;
      }
    }
  }
}

struct RefusedThumbnailCase {
  const char* name;
  // The height the camera gives its thumbnail; 54 is the one the driver can place, so the cases
  // with another fault keep it.
  std::uint32_t height;
  sim::DigitaFaults faults;
  const char* detail;
};

void PrintTo(const RefusedThumbnailCase& c, std::ostream* os) { *os << c.name; }

class DigitaRefusedThumbnail : public DigitaDriver,
                               public testing::WithParamInterface<RefusedThumbnailCase> {};

TEST_P(DigitaRefusedThumbnail, LeavesTheBitmapAsItWas) {
  sim::DigitaSetup setup;
  setup.thumbnailHeight = GetParam().height;
  startCamera(pictures({3000}), setup);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  simulator->setFaults(GetParam().faults);

  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  if (GetParam().detail) {
    EXPECT_TRUE(logged(GetParam().detail));
  }
  // The record has just been listed and still has the empty thumbnail, so equality here means that
  // not one pixel was drawn before the refusal.
  EXPECT_TRUE(host->store.thumbnail(*records()[0]) == *ImageRecord::emptyThumbnail());
}

// The reply has 28 bytes of header and 8640 of samples. The cases cut it one byte short of each:
// 27 bytes are not even a header, and 28 + 8639 lack the last sample byte, which the driver must
// notice before it draws.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DigitaRefusedThumbnail,
    testing::Values(
        RefusedThumbnailCase{"height60", 60, {}, "ERROR: thumbnail cannot be processed."},
        RefusedThumbnailCase{"samplesCutShort", 54, shortReplyTo(0x42, 28 + 8639),
                             "ERROR: thumbnail cannot be processed."},
        RefusedThumbnailCase{"noHeader", 54, shortReplyTo(0x42, 27),
                             "...ERROR: the thumbnail reply holds 27 bytes"},
        RefusedThumbnailCase{"fileNotHeld", 54, failing(0x42),
                             "ERROR: invalid CDP echo or result code"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaDriver, RefusesGreyThumbnailsWithoutAWord) {
  startCamera(pictures({3000}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  // The refusal comes from the driver itself, with a line in the log and nothing on the wire.
  EXPECT_EQ(driver->getGrayscaleThumbnail(recordNumber(0)), 0);
  EXPECT_TRUE(logged("WARNING; grayscale thumbnail function not supported"));
  EXPECT_TRUE(simulator->transcript().empty());
}

// Delete and sign-off.

TEST_F(DigitaDriver, DeletesThePictureAndItsRecordOnly) {
  startCamera(pictures({100, 200}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // Taken before the delete, which moves this record to the front of the list.
  const auto kept = records()[1]->recordNumber;

  ASSERT_EQ(driver->deleteImage(recordNumber(0)), 1);
  // recordNumber(0) would now give the record that was kept. The deleted one is named as kept - 1,
  // which relies on pictures listed one after the other getting consecutive numbers.
  EXPECT_TRUE(logged("Deleting image #" + std::to_string(kept - 1) + " from the camera."));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0]->recordNumber, kept);
  ASSERT_EQ(simulator->pictures().size(), 1u);
  EXPECT_EQ(simulator->pictures()[0].name, "DCP00002.JPG");
  EXPECT_EQ(commands(0x43).at(0).data, concat({word32(1), test::field("/DCIM/100DIGIT/", 32),
                                               test::field("DCP00001.JPG", 16)}));
}

TEST_F(DigitaDriver, ADeleteTheCameraRefusesKeepsTheRecord) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // The picture vanishes from the camera while the store still lists it, so the camera answers the
  // delete with an error. The record may go only after a delete the camera has confirmed.
  simulator->setPictures({});

  EXPECT_EQ(driver->deleteImage(recordNumber(0)), 0);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_TRUE(logged("ERROR: invalid CDP echo or result code"));
}

TEST_F(DigitaDriver, ADeleteOfARecordNoLongerListedSendsNothing) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  // The number is logged before the record is looked up, so the line appears although nothing is
  // deleted.
  EXPECT_EQ(driver->deleteImage(recordNumber(0) + 7), 0);
  EXPECT_TRUE(
      logged("Deleting image #" + std::to_string(recordNumber(0) + 7) + " from the camera."));
  EXPECT_TRUE(simulator->transcript().empty());
}

TEST_F(DigitaDriver, SignsOffWithoutReadingAReplyAndTheCameraGoesBackTo9600) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->signOff(), 1);
  // signOff returns without waiting for a reply, so the camera may not have taken the command in
  // yet. Checking the transcript or the speed without this wait would depend on timing.
  EXPECT_TRUE(test::waitFor([&] { return !simulator->negotiated(); }));
  // There is no 0x00, 0x01 at the end as there is after a command whose reply was read.
  EXPECT_EQ(simulator->transcript(),
            (Bytes{0x2C, 0x0C, 0, 0, 0, 8, 0, 0, 0, 0, 0x00, 0x1A, 0, 0, 0x00, 0x00}));
  EXPECT_EQ(simulator->lineSpeed(), 9600u);
  driver->closeConnection();
  // The next connection starts from the camera's beacon again.
  EXPECT_EQ(driver->openConnection(9600), 1);
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

// Through the connection thread and the dispatcher.

class DigitaService : public DigitaDriver {
 protected:
  void connect() {
    startCameraThread();
    // The camera object is made on the thread just started, so it has to be waited for before a
    // request can be queued on it.
    ASSERT_TRUE(test::waitFor([this] { return camera() != nullptr; }));
    camera()->queueRequest(Camera::requestConnect, 0);
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(camera()->isConnected());
  }
  // Returns when the thread is idle again, which takes in follow-up work such as the delete that a
  // finished transfer queues. The checks after it need no waiting of their own.
  void queue(int request, std::uint32_t record) {
    camera()->queueRequest(request, record);
    ASSERT_TRUE(waitForIdle());
  }
};

TEST_F(DigitaService, DeletesAfterTheTransferOnlyOnceThePictureIsOnDisk) {
  const auto made = pictures({5000, 6000});
  startCamera(made);
  startProgram([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  connect();

  const std::uint32_t first = recordNumber(0);
  // The order matters because the delete cannot be undone: the file must be complete on disk
  // first. The log shows that sequence, and the camera is left with the second picture alone.
  queue(Camera::requestTransfer, first);
  EXPECT_EQ(fileBytes(made[0].name), made[0].bytes);
  EXPECT_TRUE(test::inOrder(
      lines(), {"Finished transfering file.", "...transfer was complete, now delete the file",
                "Deleting image #" + std::to_string(first) + " from the camera."}));
  ASSERT_EQ(simulator->pictures().size(), 1u);
  EXPECT_EQ(simulator->pictures()[0].name, made[1].name);
  ASSERT_EQ(records().size(), 1u);

  // A transfer that fails queues no delete, and what arrived goes.
  sim::DigitaFaults faults;
  // The fault is set once the first transfer and its delete are through, so it meets the second
  // picture. That one must stay both in the camera and in the store.
  faults.lie = DigitaLie::wrongOffset;
  faults.lieCommand = 0x42;
  simulator->setFaults(faults);
  queue(Camera::requestTransfer, recordNumber(0));
  EXPECT_EQ(simulator->pictures().size(), 1u);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_FALSE(fileExists(made[1].name));
  // Data on the way to disk is kept under a name with .part in it, so the missing picture file
  // alone would not prove that the remains were removed.
  for (const auto& entry : std::filesystem::directory_iterator(path(""))) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
  }
}

TEST_F(DigitaService, ConnectsListsAndSignsOffAtDisconnect) {
  startCamera(pictures({100, 200}));
  startProgram();
  connect();
  EXPECT_EQ(host->speedText(), "115200");
  EXPECT_TRUE(logged("Connection established.  2 images found."));
  EXPECT_EQ(records().size(), 2u);

  // The request covers both the sign-off and the closing of the line, and it empties the store, as
  // the last check shows.
  camera()->queueRequest(Camera::requestDisconnect, 0);
  ASSERT_TRUE(waitForIdle());
  EXPECT_FALSE(camera()->isConnected());
  // The sign-off is the last the camera hears before the line closes.
  const Bytes signOff{0x2C, 0x0C, 0, 0, 0, 8, 0, 0, 0, 0, 0x00, 0x1A, 0, 0, 0x00, 0x00};
  EXPECT_TRUE(test::waitFor([&] {
    const Bytes transcript = simulator->transcript();
    // The size is compared first, since stepping 16 bytes back from the end of a shorter
    // transcript would be undefined. 16 is the length of signOff; earlier commands may stand
    // before it.
    return transcript.size() >= signOff.size() &&
           std::equal(signOff.begin(), signOff.end(), transcript.end() - 16);
  }));
  EXPECT_TRUE(records().empty());
}

}  // namespace
