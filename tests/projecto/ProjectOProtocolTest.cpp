/*
 * Checks the driver's pure protocol functions against literal bytes, with no camera and no serial
 * line. One half covers what the host sends: command packets and the code for a line speed. The
 * other half covers what it receives: the sum, the fixed ten-byte register reply, and the header
 * of a data packet. Most checks are tables of cases, so a new byte pattern is usually one more
 * row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "camera/drivers/ProjectOProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& array) {
  // Packets come as arrays of different sizes; as vectors they fit one table and can be compared
  // with one another.
  return {array.begin(), array.end()};
}

struct PacketCase {
  // Shown when a case fails, and turned into the test's name with its spaces replaced.
  const char* what;
  Bytes packet;
  Bytes expected;
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.what; }

class ProjectOCommandPacket : public testing::TestWithParam<PacketCase> {};

TEST_P(ProjectOCommandPacket, IsLaidOutByteForByte) {
  // Comparing vectors also checks the length, so a packet with a missing or extra byte fails.
  EXPECT_EQ(GetParam().packet, GetParam().expected);
}

// Each packet is 0x1B, a kind byte (0x43 'C' or 0x53 'S'), a two-byte length, the payload and a
// two-byte sum, low byte first. Length and sum cover the payload alone: for "select picture 1" the
// payload is 00 04 01 00 00 00, so the length is 6 and the sum 5. For the large number, 0x04 +
// 0xFC + 0xFD + 0xFE + 0xFF is 0x03FA, sent as FA 03.
INSTANTIATE_TEST_SUITE_P(
    Packets, ProjectOCommandPacket,
    testing::Values(
        PacketCase{"select picture 1",
                   bytesOf(projectO::writeRegisterPacket(0x04, 1, false)),
                   {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00}},
        PacketCase{"read register 0x0A",
                   bytesOf(projectO::readRegisterPacket(0x0A)),
                   {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}},
        PacketCase{"action 7",
                   bytesOf(projectO::actionPacket(7)),
                   {0x1B, 0x43, 0x03, 0x00, 0x02, 0x07, 0x00, 0x09, 0x00}},
        PacketCase{"speed code 5",
                   bytesOf(projectO::writeRegisterPacket(0x11, 5, true)),
                   {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00, 0x16, 0x00}},
        PacketCase{"power down",
                   bytesOf(projectO::writeRegisterPacket(0x11, 0, true)),
                   {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00}},
        PacketCase{"send picture",
                   bytesOf(projectO::sendPicturePacket()),
                   {0x1B, 0x43, 0x02, 0x00, 0x04, 0x0E, 0x12, 0x00}},
        PacketCase{"send thumbnail",
                   bytesOf(projectO::sendThumbnailPacket()),
                   {0x1B, 0x43, 0x02, 0x00, 0x04, 0x0F, 0x13, 0x00}},
        // Every value byte little-endian, and a sum past 255 in two bytes.
        PacketCase{"select a large number",
                   bytesOf(projectO::writeRegisterPacket(0x04, 0xFFFEFDFC, false)),
                   {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0xFC, 0xFD, 0xFE, 0xFF, 0xFA, 0x03}}),
    [](const auto& info) {
      std::string name = info.param.what;
      // Test names can't hold spaces, so "power down" becomes "power_down".
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A requested speed with the code sent to the camera and the rate the port must then take. The
// rate can differ from the request, so callers must set the port from it.
struct SpeedCase {
  std::uint32_t requested;
  std::uint8_t code;
  std::uint32_t rate;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.requested << " baud"; }

class ProjectOSpeedCode : public testing::TestWithParam<SpeedCase> {};

TEST_P(ProjectOSpeedCode, GivesTheCodeAndThePortRate) {
  const auto code = projectO::speedCode(GetParam().requested);
  EXPECT_EQ(code.code, GetParam().code);
  EXPECT_EQ(code.rate, GetParam().rate);
}

// A request of 0 gives code 0 and 19200, the rate of a sleeping camera. A speed with no code of
// its own, such as 14400 or 460800, falls back to 9600 and not to the nearest one.
INSTANTIATE_TEST_SUITE_P(Rates, ProjectOSpeedCode,
                         testing::Values(SpeedCase{0, 0, 19200}, SpeedCase{9600, 1, 9600},
                                         SpeedCase{19200, 2, 19200}, SpeedCase{38400, 3, 38400},
                                         SpeedCase{57600, 4, 57600}, SpeedCase{115200, 5, 115200},
                                         SpeedCase{230400, 6, 230400}, SpeedCase{14400, 1, 9600},
                                         SpeedCase{460800, 1, 9600},
                                         SpeedCase{0xFFFFFFFF, 1, 9600}));

TEST(ProjectOSum, AddsBytesModulo65536) {
  EXPECT_EQ(projectO::sum16({}), 0);
  const Bytes small{0x40, 0xE2, 0x01, 0x00};
  // 0x40 + 0xE2 + 0x01 is 64 + 226 + 1 = 291, which is 0x0123: the sum has to carry past one byte.
  EXPECT_EQ(projectO::sum16(small), 0x0123);
  // 258 bytes of 0xFF make 65790, which wraps round to 254.
  const Bytes many(258, 0xFF);
  EXPECT_EQ(projectO::sum16(many), 254);
}

struct ReplyCase {
  const char* what;
  Bytes reply;
  // Whether the first four bytes are the header of a register reply, judged apart from the value
  // and the sum.
  bool header;
  std::uint32_t value;
  // A bad sum doesn't clear the value, so a caller has to look at this before using it.
  bool sumGood;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.what; }

class ProjectORegisterReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(ProjectORegisterReply, ChecksHeaderValueAndSum) {
  const ReplyCase& c = GetParam();
  // The spans below take a bare pointer and a fixed length, so a shorter reply in the table would
  // be read past its end.
  ASSERT_EQ(c.reply.size(), 10u);
  EXPECT_EQ(projectO::isRegisterReplyHeader(std::span<const std::uint8_t, 4>(c.reply.data(), 4)),
            c.header);
  const auto value =
      projectO::registerValue(std::span<const std::uint8_t, 6>(c.reply.data() + 4, 6));
  EXPECT_EQ(value.value, c.value);
  EXPECT_EQ(value.sumGood, c.sumGood);
}

// A reply is four header bytes, the value in four bytes and its sum in two, low byte first. 40 E2
// 01 00 is 0x0001E240, or 123456, with the sum 0x0123 stored as 23 01. The rows with a wrong
// header still expect a value and a good sum, which keeps the two checks independent.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProjectORegisterReply,
    testing::Values(ReplyCase{"value 123456",
                              {0x03, 0x00, 0x04, 0x00, 0x40, 0xE2, 0x01, 0x00, 0x23, 0x01},
                              true,
                              123456,
                              true},
                    ReplyCase{"wrong sum",
                              {0x03, 0x00, 0x04, 0x00, 0x40, 0xE2, 0x01, 0x00, 0x24, 0x01},
                              true,
                              123456,
                              false},
                    ReplyCase{"sum bytes swapped",
                              {0x03, 0x00, 0x04, 0x00, 0x40, 0xE2, 0x01, 0x00, 0x01, 0x23},
                              true,
                              123456,
                              false},
                    ReplyCase{"two-byte length",
                              {0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00},
                              false,
                              1,
                              true},
                    ReplyCase{"data packet header",
                              {0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                              false,
                              0,
                              true},
                    ReplyCase{"largest value",
                              {0x03, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x03},
                              true,
                              0xFFFFFFFF,
                              true}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      // Hyphens aren't allowed in test names either: "two-byte length" becomes "two_byte_length".
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The first two bytes play no part in the length. 39 05 is 0x0539, or 1337. The function sets no
// limit: 2049 and 65535 come back as they stand.
TEST(ProjectODataPacket, TheLengthIsTheSecondLittleEndianWordOfTheHeader) {
  const struct {
    Bytes header;
    std::uint16_t length;
  } cases[] = {
      {{0x02, 0x00, 0x00, 0x08}, 2048}, {{0x03, 0x00, 0x39, 0x05}, 1337},
      {{0x03, 0x00, 0x00, 0x00}, 0},    {{0xFF, 0xFF, 0xFF, 0xFF}, 65535},
      {{0x02, 0x00, 0x01, 0x08}, 2049},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(projectO::dataPacketLength(std::span<const std::uint8_t, 4>(c.header.data(), 4)),
              c.length);
  }
}

// The whole first byte is compared, so 0x13, which shares its low bits with 0x03, doesn't count.
// The second byte is ignored: 03 07 is still a last packet, while 00 03 is not.
TEST(ProjectODataPacket, OnlyAFirstHeaderByteOf03MarksTheLastPacket) {
  const struct {
    Bytes header;
    bool last;
  } cases[] = {
      {{0x03, 0x00, 0x00, 0x08}, true},  {{0x02, 0x00, 0x00, 0x08}, false},
      {{0x03, 0x07, 0x10, 0x00}, true},  {{0x00, 0x03, 0x10, 0x00}, false},
      {{0x13, 0x00, 0x10, 0x00}, false}, {{0xFF, 0xFF, 0xFF, 0xFF}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(projectO::isLastDataPacket(std::span<const std::uint8_t, 4>(c.header.data(), 4)),
              c.last)
        << int(c.header[0]) << " " << int(c.header[1]);
  }
}

}  // namespace
