/*
 * Runs the simulated Digita camera on its serial device and talks to it as a host would, byte by
 * byte. A fixture starts the camera with two pictures, opens the line, negotiates speed and packet
 * size, waits until the camera listens again and then exchanges commands. The tests cover that
 * path and its interruptions: wrong acknowledgements, bad poll words, a silent host, refused
 * commands, reading in portions and deleting. Because the camera works on its own time, its
 * counters and states are polled with a time limit, not read once. The last tests call the
 * thumbnail conversion directly, without a line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "sim/DigitaSimulator.h"
#include "sim/JpegCodec.h"
#include "tests/digita/DigitaWire.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::concat;
using test::SerialHost;
using test::word32;

Bytes pollWord(std::uint16_t word) {
  return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

// The 12-byte command header. Its length field counts the 8 bytes that follow it and the data, but
// not itself nor the two zeros that close the command.
Bytes header(std::uint16_t command, std::size_t dataLength) {
  return concat(
      {word32(static_cast<std::uint32_t>(8 + dataLength)), word32(0), pollWord(command), {0, 0}});
}

// A Digita file name on drive 1.
Bytes cameraFile(const std::string& name, const std::string& path = "/DCIM/100DIGIT/") {
  return concat({word32(1), test::field(path, 32), test::field(name, 16)});
}

// Neighbouring bytes differ by 7 modulo 256, so a byte lost or doubled on the way spoils the
// comparison with the original. The content is not a JPEG, which these transfers do not need.
sim::Picture picture(const std::string& name, std::size_t size) {
  sim::Picture made;
  made.name = name;
  made.bytes.resize(size);
  for (std::size_t i = 0; i < size; ++i) made.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return made;
}

// The program's end of the line, speaking the protocol byte by byte.
class DigitaLine : public testing::Test {
 protected:
  // Takes the setup by value and overrides the host timeout, so that tests in which the host falls
  // silent finish quickly. The pictures are set before the camera starts.
  void start(sim::DigitaSetup setup = {}) {
    setup.hostTimeout = 300ms;
    camera = std::make_unique<sim::DigitaSimulator>(setup);
    camera->setPictures({picture("DCP00001.JPG", 3000), picture("DCP00002.JPG", 10)});
    camera->start();
  }
  std::unique_ptr<SerialHost> open(std::uint16_t readTimeout = 50) {
    auto host = std::make_unique<SerialHost>(camera->devicePath(), readTimeout);
    // Only records a failure, because an assertion that returns can't be used in a function with a
    // return value.
    EXPECT_TRUE(host->isOpen());
    return host;
  }
  // The beacon at the open, then the acknowledgement at 9600 and the port at
  // the speed the camera answers.
  std::unique_ptr<SerialHost> openNegotiated(std::uint32_t speed = 115200,
                                             std::uint16_t packetSize = 1023) {
    auto host = open();
    // The beacon is read off first; otherwise its seven bytes would stand in front of the reply
    // read below.
    EXPECT_EQ(host->receive(7).size(), 7u);
    host->send(test::beaconAcknowledgement(speed, packetSize));
    const Bytes reply = host->receive(10);
    EXPECT_EQ(reply.size(), 10u);
    // at() throws on an empty reply, so a silent camera fails the test here instead of leading to
    // a read outside the vector.
    EXPECT_EQ(reply.at(0), 0);
    // The port may change speed only after the whole reply is in, since the reply still comes at
    // the old speed.
    EXPECT_EQ(host->port().setBitRate(speed), 0);
    // Past the camera's settling time.
    EXPECT_TRUE(test::waitFor([&] { return camera->negotiated(); }));
    settle(*host);
    return host;
  }
  // Waits out the camera's settling time by the line: a status command is
  // sent until the camera acknowledges its poll word.
  void settle(SerialHost& host) {
    // The assertion leaves the function on failure, which is why this step is a void function
    // apart from openNegotiated(). Five seconds limit the repeated attempts.
    ASSERT_TRUE(test::waitFor(
        [&] {
          // A poll word sent during the settling time is lost, so it is repeated. Once it is
          // acknowledged the command has to be carried through to the end of its reply, or the
          // camera would still be waiting when the test sends its own command.
          host.send(pollWord(0x2C0C));
          if (host.receive(2) != Bytes{0x00, 0x01}) return false;
          host.send(concat({header(0x03, 0), {0, 0}}));
          return readReply(host).has_value();
        },
        5s));
  }

  struct Reply {
    std::uint16_t result;
    Bytes data;
    // Kept so that a test can look at the flags and lengths of the single packets after the reply
    // has been put together.
    std::vector<std::uint16_t> pollWords;
  };

  bool sendCommand(SerialHost& host, std::uint16_t command, const Bytes& data = {}) {
    // The length in the low ten bits covers header and data but not the two closing zeros. Header
    // and data together must stay within 1023 bytes, or the sum would spill into the flag bits.
    host.send(pollWord(static_cast<std::uint16_t>(0x2C00 | (12 + data.size()))));
    // Nothing more is sent without the acknowledgement 00 01, so a refused poll word leaves no
    // stray command bytes on the line.
    if (host.receive(2) != Bytes{0x00, 0x01}) return false;
    host.send(concat({header(command, data.size()), data, {0, 0}}));
    return true;
  }

  // Collects packets until one carries the last-packet flag 0x0800, answering each poll word with
  // 00 01 before reading its bytes. Returns nothing when the camera falls silent, a packet is cut
  // short, the closing 00 00 is missing or the message is too short for the 12-byte echo.
  std::optional<Reply> readReply(SerialHost& host) {
    Reply reply{};
    Bytes message;
    for (;;) {
      const Bytes word = host.receive(2);
      if (word.size() < 2) return std::nullopt;
      const auto value = static_cast<std::uint16_t>(word[0] << 8 | word[1]);
      reply.pollWords.push_back(value);
      host.send({0x00, 0x01});
      // The low ten bits are the length; the bits above are flags and must be masked off.
      const Bytes packet = host.receive(value & 0x3FF);
      if (packet.size() != (value & 0x3FFu)) return std::nullopt;
      message.insert(message.end(), packet.begin(), packet.end());
      if (value & 0x0800) break;
    }
    if (host.receive(2) != Bytes{0x00, 0x00} || message.size() < 12) return std::nullopt;
    // The echo's last two bytes are the result, high byte first. The data begins right after them,
    // at offset 12.
    reply.result = static_cast<std::uint16_t>(message[10] << 8 | message[11]);
    reply.data.assign(message.begin() + 12, message.end());
    return reply;
  }

  std::optional<Reply> exchange(SerialHost& host, std::uint16_t command, const Bytes& data = {}) {
    if (!sendCommand(host, command, data)) return std::nullopt;
    return readReply(host);
  }

  // A member of the fixture, so it outlives the hosts, which are local to the test bodies.
  std::unique_ptr<sim::DigitaSimulator> camera;
};

struct ModelCase {
  std::uint16_t cameraType;
  const char* name;
  Bytes beacon;  // A5 5A, vendor, product, the sum of the six
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// DigitaLine is already a test, so only the parameter interface is added; TestWithParam would
// bring in a second test base.
class DigitaBeaconOfModel : public DigitaLine, public testing::WithParamInterface<ModelCase> {};

TEST_P(DigitaBeaconOfModel, ComesAtEachOpenWithItsOwnSum) {
  sim::DigitaSetup setup;
  setup.cameraType = GetParam().cameraType;
  start(setup);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    const auto host = open();
    const Bytes beacon = host->receive(7);
    ASSERT_EQ(beacon.size(), 7u);
    EXPECT_EQ(beacon[0], 0xA5);
    EXPECT_EQ(beacon[1], 0x5A);
    // Works out the sum from the received bytes as well as comparing with the table. For the first
    // model the six bytes add up to 0x194, so the seventh must be 94.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 6; ++i) sum = static_cast<std::uint8_t>(sum + beacon[i]);
    EXPECT_EQ(beacon[6], sum);
    EXPECT_EQ(beacon, GetParam().beacon);
    host->close();
    // The camera notices the close a little later. Opening again before that could merge the two
    // openings and upset the count.
    ASSERT_TRUE(test::waitFor([&] { return camera->closes() == opening + 1; }));
  }
  EXPECT_EQ(camera->beaconsSent(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DigitaBeaconOfModel,
    testing::Values(ModelCase{1, "Digita", {0xA5, 0x5A, 0x7D, 0x17, 0x01, 0x00, 0x94}},
                    ModelCase{8, "DC220", {0xA5, 0x5A, 0x7D, 0x17, 0x02, 0x20, 0xB5}},
                    ModelCase{10, "DC260", {0xA5, 0x5A, 0x7D, 0x17, 0x02, 0x60, 0xF5}},
                    ModelCase{11, "DC265", {0xA5, 0x5A, 0x7D, 0x17, 0x02, 0x65, 0xFA}},
                    ModelCase{13, "Dimage", {0xA5, 0x5A, 0x6A, 0x31, 0x01, 0x10, 0xAB}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaLine, TheFiveModelsHaveBeaconsOfTheirOwn) {
  std::vector<std::array<std::uint8_t, 7>> beacons;
  // The beacon is asked for without starting a camera, which its static function allows.
  for (const std::uint16_t type : {1, 8, 10, 11, 13}) {
    beacons.push_back(sim::DigitaSimulator::beacon(type));
  }
  // Sorting puts equal beacons side by side, which adjacent_find needs to discover a duplicate.
  std::sort(beacons.begin(), beacons.end());
  EXPECT_EQ(std::adjacent_find(beacons.begin(), beacons.end()), beacons.end());
}

TEST_F(DigitaLine, KeepsItsSpeedAcrossTheHostsCloseAndOpenUntilABreak) {
  start();
  {
    const auto host = openNegotiated(115200);
    host->close();
  }
  ASSERT_TRUE(test::waitFor([&] { return camera->closes() == 1; }));
  const auto host = open();
  // Its beacon at 115200 is garbage at 9600.
  const Bytes beacon = host->receive(7);
  // The new host port listens at 9600 while the camera still sends at 115200, so whatever arrives
  // must not be the proper beacon.
  EXPECT_NE(beacon, (Bytes{0xA5, 0x5A, 0x7D, 0x17, 0x01, 0x00, 0x94}));
  EXPECT_EQ(camera->lineSpeed(), 115200u);
  // The acknowledgement at 9600 is not heard.
  host->send(test::beaconAcknowledgement(57600, 1023));
  EXPECT_TRUE(host->receive(10).empty());

  ASSERT_EQ(host->port().setBreak(true), 0);
  // The break is held until the camera has counted it, and only then released. Releasing it at
  // once might leave it unnoticed.
  ASSERT_TRUE(test::waitFor([&] { return camera->breaks() == 1; }));
  ASSERT_EQ(host->port().setBreak(false), 0);
  ASSERT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 9600; }));
  EXPECT_FALSE(camera->negotiated());
  host->send(test::beaconAcknowledgement(57600, 1023));
  const Bytes reply = host->receive(10);
  // The next ten bytes must be the reply itself, so a beacon sent after the break would fail here.
  // 57600 is 0xE100 and the packet size 1023 is 03 FF, given twice.
  EXPECT_EQ(reply, (Bytes{0, 0, 0x00, 0x00, 0xE1, 0x00, 0x03, 0xFF, 0x03, 0xFF}));
  EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 57600; }));
}

struct AcknowledgementCase {
  const char* name;
  Bytes sent;
  std::optional<Bytes> reply;  // none: not answered
};

void PrintTo(const AcknowledgementCase& c, std::ostream* os) { *os << c.name; }

class DigitaAcknowledgement : public DigitaLine,
                              public testing::WithParamInterface<AcknowledgementCase> {};

// Appends the low byte of the sum, so that a case can be wrong in one respect only, with the sum
// still matching.
Bytes withSum(Bytes bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  bytes.push_back(sum);
  return bytes;
}

TEST_P(DigitaAcknowledgement, IsAnsweredOnlyWhenWhole) {
  sim::DigitaSetup setup;
  // Smaller than the 1023 offered in most cases, so the reply shows whether the camera limits the
  // offer.
  setup.largestPacket = 512;
  start(setup);
  const auto host = open();
  ASSERT_EQ(host->receive(7).size(), 7u);

  host->send(GetParam().sent);
  const Bytes reply = host->receive(10);
  if (GetParam().reply) {
    EXPECT_EQ(reply, *GetParam().reply);
  } else {
    // An unanswered acknowledgement must leave no remains: after cutShort the seven bytes received
    // must not be counted as the beginning of the good one that follows.
    EXPECT_TRUE(reply.empty());
    // It still waits for a good one.
    host->send(test::beaconAcknowledgement(9600, 1023));
    EXPECT_EQ(host->receive(10).size(), 10u);
  }
}

// A whole acknowledgement gets a reply even when it is refused: the first byte is then 1 and not
// 0, as for the speed 14400 or two different sizes. An offer of 1023 is answered with 512, or 02
// 00, while 300 is below the limit and comes back as 01 2C. A wrong sum, here 1C where 1B would
// match, a wrong start or a missing end gets no reply.
INSTANTIATE_TEST_SUITE_P(
    Acknowledgements, DigitaAcknowledgement,
    testing::Values(
        AcknowledgementCase{"offerCutToItsLargestPacket", test::beaconAcknowledgement(115200, 1023),
                            Bytes{0, 0, 0, 1, 0xC2, 0, 0x02, 0x00, 0x02, 0x00}},
        AcknowledgementCase{"smallerOfferTaken", test::beaconAcknowledgement(38400, 300),
                            Bytes{0, 0, 0, 0, 0x96, 0, 0x01, 0x2C, 0x01, 0x2C}},
        AcknowledgementCase{"speedItDoesNotHave", test::beaconAcknowledgement(14400, 1023),
                            Bytes{1, 0, 0, 0, 0x38, 0x40, 0x02, 0x00, 0x02, 0x00}},
        AcknowledgementCase{
            "sizesThatDiffer",
            withSum({0x5A, 0xA5, 0x55, 0x00, 0, 1, 0xC2, 0, 0x03, 0xFF, 0x02, 0x00}),
            Bytes{1, 0, 0, 1, 0xC2, 0, 0x02, 0x00, 0x02, 0x00}},
        AcknowledgementCase{
            "wrongSum", Bytes{0x5A, 0xA5, 0x55, 0x00, 0, 1, 0xC2, 0, 0x03, 0xFF, 0x03, 0xFF, 0x1C},
            std::nullopt},
        AcknowledgementCase{
            "wrongStart", withSum({0x5A, 0xA5, 0x56, 0x00, 0, 1, 0xC2, 0, 0x03, 0xFF, 0x03, 0xFF}),
            std::nullopt},
        AcknowledgementCase{"cutShort", Bytes{0x5A, 0xA5, 0x55, 0x00, 0, 1, 0xC2}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaLine, HearsNothingForItsSettlingTimeAfterTheSpeedChange) {
  sim::DigitaSetup setup;
  // Made long enough for the silence to be seen. The steps of the negotiation are written out here
  // because openNegotiated() would wait until this very time is over.
  setup.settlingTime = 2000ms;
  start(setup);
  const auto host = open();
  ASSERT_EQ(host->receive(7).size(), 7u);
  host->send(test::beaconAcknowledgement(115200, 1023));
  ASSERT_EQ(host->receive(10).size(), 10u);
  ASSERT_EQ(host->port().setBitRate(115200), 0);
  ASSERT_TRUE(test::waitFor([&] { return camera->negotiated(); }));

  host->send(pollWord(0x2C0C));
  // The speed change is already done at this point, so the silence comes from the settling time
  // and not from ports at different speeds.
  EXPECT_TRUE(host->receive(2).empty());
}

struct PollWordCase {
  const char* name;
  std::uint16_t word;
};

void PrintTo(const PollWordCase& c, std::ostream* os) { *os << c.name; }

class DigitaHostPollWord : public DigitaLine, public testing::WithParamInterface<PollWordCase> {};

TEST_P(DigitaHostPollWord, IsNotAcknowledgedUnlessAHostsAndOfAPacketItTakes) {
  sim::DigitaSetup setup;
  setup.largestPacket = 512;
  start(setup);
  const auto host = openNegotiated();

  host->send(pollWord(GetParam().word));
  // The silence is checked first. It also makes sure that no late acknowledgement is left to be
  // taken for the one of the next command.
  EXPECT_TRUE(host->receive(2).empty());
  // The next good command is served.
  const auto reply = exchange(*host, 0x03);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result, 0);
}

// Each word breaks one rule. 0x1C0C has the camera's reply flag 0x1000 in place of the host's
// 0x2000, and 0x080C has neither. 0x2C0B announces 11 bytes, one less than the header, and 0x2E01
// announces 513, one more than the agreed 512.
INSTANTIATE_TEST_SUITE_P(PollWords, DigitaHostPollWord,
                         testing::Values(PollWordCase{"replyFlag", 0x1C0C},
                                         PollWordCase{"noHostFlags", 0x080C},
                                         PollWordCase{"shorterThanAHeader", 0x2C0B},
                                         PollWordCase{"longerThanThePacketSize", 0x2E01}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaLine, GivesUpOnAHostThatStopsWithinACommand) {
  start();
  const auto host = openNegotiated();
  host->send(pollWord(0x2C0C));
  ASSERT_EQ(host->receive(2), (Bytes{0x00, 0x01}));
  // Four of the twelve header bytes, so the camera is left waiting in the middle of a command.
  host->send(Bytes{0, 0, 0, 8});

  // The next command must wait for the camera to give up, or its bytes would be taken as the rest
  // of the unfinished one.
  ASSERT_TRUE(test::waitFor([&] { return camera->hostTimeOuts() == 1; }));
  const auto reply = exchange(*host, 0x03);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result, 0);
}

TEST_F(DigitaLine, GivesUpOnAHostThatDoesNotAcknowledgeAPacket) {
  start();
  const auto host = openNegotiated();
  ASSERT_TRUE(sendCommand(*host, 0x03));
  ASSERT_EQ(host->receive(2).size(), 2u);  // its poll word, left unanswered

  ASSERT_TRUE(test::waitFor([&] { return camera->hostTimeOuts() == 1; }));
  // Another command than the abandoned one, with data that is known, shows that the camera answers
  // the new request.
  const auto reply = exchange(*host, 0x44);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->data, concat({word32(2), word32(40)}));
}

struct CommandCase {
  const char* name;
  Bytes sent;            // header, data and the two zeros after the poll word
  std::uint16_t result;  // 1 unknown command, 2 bad request, 3 no such file
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class DigitaRefusedCommand : public DigitaLine, public testing::WithParamInterface<CommandCase> {};

TEST_P(DigitaRefusedCommand, IsAnsweredWithANonZeroResult) {
  start();
  const auto host = openNegotiated();
  const Bytes& sent = GetParam().sent;
  // The two closing zeros are left out of the count, so the poll word is right for the bytes sent
  // and the refusal has to come from what the packet holds.
  host->send(pollWord(static_cast<std::uint16_t>(0x2C00 | (sent.size() - 2))));
  ASSERT_EQ(host->receive(2), (Bytes{0x00, 0x01}));
  host->send(sent);
  const auto reply = readReply(*host);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result, GetParam().result);
  EXPECT_TRUE(reply->data.empty());
  // A refused command must change nothing; for the delete cases this shows that no other picture
  // was removed instead.
  EXPECT_EQ(camera->pictures().size(), 2u);
}

// Builds the 68 bytes of a read request: the 52-byte file name, then kind, offset, the length
// asked for and the file's size. The size 3000 is that of the first picture set by the fixture.
Bytes readRequestFor(const Bytes& file, std::uint32_t kind = 0, std::uint32_t offset = 0) {
  return concat({file, word32(kind), word32(offset), word32(4096), word32(3000)});
}

Bytes command(std::uint16_t code, const Bytes& data) {
  return concat({header(code, data.size()), data, {0, 0}});
}

// The offset 3001 is one past the end of a file of 3000 bytes. The wrong length says 9 where a
// header without data has 8. In notClosedByTwoZeros only the last byte differs from a good
// command, and the camera still sends a complete reply for it.
INSTANTIATE_TEST_SUITE_P(
    Commands, DigitaRefusedCommand,
    testing::Values(
        CommandCase{"unknownCommand", command(0x77, {}), 1},
        CommandCase{"fileNotHeld", command(0x42, readRequestFor(cameraFile("DCP00009.JPG"))), 3},
        CommandCase{"fileInAnotherFolder",
                    command(0x42, readRequestFor(cameraFile("DCP00001.JPG", "/DCIM/"))), 3},
        CommandCase{"deleteOfAFileNotHeld", command(0x43, cameraFile("DCP00009.JPG")), 3},
        CommandCase{"unknownKind", command(0x42, readRequestFor(cameraFile("DCP00001.JPG"), 7)), 2},
        CommandCase{"offsetPastTheEnd",
                    command(0x42, readRequestFor(cameraFile("DCP00001.JPG"), 0, 3001)), 2},
        CommandCase{"cdpLengthWrong", concat({word32(9), word32(0), {0x00, 0x03, 0, 0}, {0, 0}}),
                    2},
        CommandCase{"notClosedByTwoZeros", concat({header(0x03, 0), {0, 1}}), 2},
        CommandCase{"unknownProductKey", command(0x11, {'m', 'h', 'b', 'x'}), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaLine, SendsAPictureInPortionsAndItsPacketsOfThePacketSize) {
  sim::DigitaSetup setup;
  // With 512-byte packets a portion needs several of them, so the flags can be checked on a first,
  // a middle and a last packet.
  setup.largestPacket = 512;
  start(setup);
  const auto host = openNegotiated(115200, 512);
  const auto made = camera->pictures()[0];

  Bytes file;
  // There is no fixed step: the offset moves on by the number of bytes the camera says it sent, as
  // a host has to do.
  for (std::uint32_t offset = 0; offset < 3000;) {
    const auto reply = exchange(*host, 0x42, readRequestFor(cameraFile("DCP00001.JPG"), 0, offset));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->result, 0);
    for (std::size_t i = 0; i < reply->pollWords.size(); ++i) {
      const std::uint16_t word = reply->pollWords[i];
      EXPECT_LE(word & 0x3FF, 512) << i;
      // The reply flag 0x1000 belongs to the first packet alone and 0x0800 to the last alone. A
      // reply of one packet would have both.
      EXPECT_EQ((word & 0x1000) != 0, i == 0) << i;
      EXPECT_EQ((word & 0x0800) != 0, i + 1 == reply->pollWords.size()) << i;
    }
    ASSERT_GE(reply->data.size(), 12u);
    // The data begins with three words: the offset, the number of bytes carried and the size of
    // the whole file. The file's bytes start at 12.
    EXPECT_EQ(Bytes(reply->data.begin(), reply->data.begin() + 4), word32(offset));
    EXPECT_EQ(Bytes(reply->data.begin() + 8, reply->data.begin() + 12), word32(3000));
    const std::uint32_t count =
        reply->data[4] << 24 | reply->data[5] << 16 | reply->data[6] << 8 | reply->data[7];
    ASSERT_EQ(reply->data.size(), 12 + count);
    // A count of zero would leave the offset where it is and the loop would never end.
    ASSERT_GT(count, 0u);
    file.insert(file.end(), reply->data.begin() + 12, reply->data.end());
    offset += count;
  }
  EXPECT_EQ(file, made.bytes);
}

TEST_F(DigitaLine, DeletesAPictureItHolds) {
  start();
  const auto host = openNegotiated();
  const auto reply = exchange(*host, 0x43, cameraFile("DCP00001.JPG"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result, 0);
  ASSERT_EQ(camera->pictures().size(), 1u);
  // Looks at the name too, so deleting the wrong one of the two would be noticed.
  EXPECT_EQ(camera->pictures()[0].name, "DCP00002.JPG");
}

// Thumbnails from the picture: luma in the second byte of every sample.

sim::RgbImage halves(std::array<std::uint8_t, 3> left, std::array<std::uint8_t, 3> right) {
  // The image is four times the thumbnail's 80 by 54 in both directions, so it shrinks evenly and
  // the edge between the halves, at column 160, falls on thumbnail column 40.
  sim::RgbImage image{320, 216, Bytes(320 * 216 * 3)};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto& colour = x < image.width / 2 ? left : right;
      // Three bytes per pixel, rows one after the other without padding.
      std::copy(colour.begin(), colour.end(), image.pixels.begin() + (y * image.width + x) * 3);
    }
  }
  return image;
}

TEST(DigitaThumbnail, IsMadeFromThePictureIn422Samples) {
  const Bytes jpeg = sim::JpegCodec::encode(halves({0, 0, 0}, {255, 255, 255}), 95);
  const Bytes samples = sim::DigitaSimulator::thumbnailSamples(jpeg);
  ASSERT_EQ(samples.size(), 80u * 54 * 2);
  for (std::size_t row = 0; row < 54; ++row) {
    for (std::size_t x = 0; x < 80; ++x) {
      const std::uint8_t luma = samples[2 * (80 * row + x) + 1];
      const std::uint8_t colour = samples[2 * (80 * row + x)];
      // Columns 38 to 41 lie around the edge, where scaling and JPEG compression may blend the two
      // halves, so their luma is not checked. The limits elsewhere leave room for small
      // compression errors.
      if (x < 38) {
        EXPECT_LT(luma, 20) << row << "," << x;
      }
      if (x > 41) {
        EXPECT_GT(luma, 235) << row << "," << x;
      }
      // Grey has no colour.
      EXPECT_NEAR(colour, 128, 6) << row << "," << x;
    }
  }
}

TEST(DigitaThumbnail, CarriesBlueAndRedInAlternateSamples) {
  const Bytes jpeg = sim::JpegCodec::encode(halves({255, 0, 0}, {255, 0, 0}), 95);
  const Bytes samples = sim::DigitaSimulator::thumbnailSamples(jpeg);
  // Red: little blue, much red.
  EXPECT_LT(samples[0], 128 - 30);
  // By the usual JPEG conversion pure red has a blue difference of about 85 and a red difference
  // of 255, with 128 as neutral. The first sample must therefore carry blue and the second red;
  // the other order would fail both checks.
  EXPECT_GT(samples[2], 128 + 60);
  // The luma of pure red is 0.299 * 255, about 76.
  EXPECT_NEAR(samples[1], 76, 10);
}

TEST(DigitaThumbnail, BytesThatAreNoJpegStillGiveOne) {
  const Bytes a = sim::DigitaSimulator::thumbnailSamples(Bytes(500, 1));
  const Bytes b = sim::DigitaSimulator::thumbnailSamples(Bytes(500, 2));
  EXPECT_EQ(a.size(), 80u * 54 * 2);
  // The two inputs differ only in their byte value, so the substitute has to depend on the
  // content. Pictures that are no JPEG can then still be told apart by their thumbnails.
  EXPECT_NE(a, b);
}

}  // namespace
