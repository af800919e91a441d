/*
 * Checks the Kodak packet and picture helpers against bytes worked out by hand. The first tests
 * cover what goes to the camera, command frames and file blocks; the later ones cover what comes
 * from it: packets, answer bytes, directory entries and thumbnails. Small builders lay out the
 * input byte by byte, and the expected values are written out as literals beside it. No state is
 * shared between the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "camera/drivers/KodakProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& array) {
  return {array.begin(), array.end()};
}

struct FrameCase {
  const char* what;
  kodak::CommandFrame frame;
  Bytes expected;
};

// GoogleTest finds this by the argument's type and prints the case's name on a failure instead of
// its raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class CommandFrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrameTest, LaysOutCommandParametersAndEnd) {
  EXPECT_EQ(bytesOf(GetParam().frame), GetParam().expected);
}

// The argument after the command fills byte 2, not byte 1: byte 1 takes the last argument and is
// zero when that is left out. So commandFrame(0x4A, 2, 3, 4, 5, 6, 1) gives 4A 01 02 03 04 05 06
// 1A.
INSTANTIATE_TEST_SUITE_P(
    Frames, CommandFrameTest,
    testing::Values(FrameCase{"speed 9600",
                              kodak::commandFrame(0x41, 0x96, 0x00),
                              {0x41, 0x00, 0x96, 0x00, 0x00, 0x00, 0x00, 0x1A}},
                    FrameCase{"send file",
                              kodak::commandFrame(0x9A),
                              {0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A}},
                    FrameCase{"colour thumbnail",
                              kodak::commandFrame(0x93, 0, 0, 1),
                              {0x93, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x1A}},
                    FrameCase{"parameter 1 last",
                              kodak::commandFrame(0x4A, 2, 3, 4, 5, 6, 1),
                              {0x4A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x1A}}),
    [](const auto& info) {
      // A test name may hold only letters, digits and underscores, so "send file" becomes
      // send_file.
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(FileBlock, HoldsPathNameZerosAndMarks) {
  const auto block = kodak::fileBlock("\\PCCARD\\DCIMAGES\\DCP00001.JPG");
  ASSERT_TRUE(block);
  // The path has 8 + 9 + 12 = 29 characters, so zeros fill bytes 29 to 47, up to the marks at 48.
  const std::string text(block->begin(), block->begin() + 29);
  EXPECT_EQ(text, "\\PCCARD\\DCIMAGES\\DCP00001.JPG");
  EXPECT_TRUE(std::all_of(block->begin() + 29, block->begin() + 48, [](auto b) { return b == 0; }));
  EXPECT_TRUE(
      std::all_of(block->begin() + 48, block->begin() + 56, [](auto b) { return b == 0xFF; }));
  EXPECT_EQ((*block)[56], 0);
  EXPECT_EQ((*block)[57], 0);

  const auto frame = kodak::dataFrame(*block);
  EXPECT_EQ(frame.front(), 0x80);
  EXPECT_TRUE(std::equal(block->begin(), block->end(), frame.begin() + 1));
  // The last byte is the XOR of the block alone. The eight FF marks cancel out, and the leading
  // 0x80 is not counted; with it the result would be 0xDD.
  EXPECT_EQ(frame.back(), 0x5D);
}

TEST(FileBlock, TakesFortyEightCharactersAndRefusesMore) {
  const std::string full(48, 'A');
  const auto block = kodak::fileBlock(full);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::string(block->begin(), block->begin() + 48), full);
  // A full text leaves no zero before the marks: byte 47 is its last character and byte 48 the
  // first mark.
  EXPECT_EQ((*block)[48], 0xFF);
  EXPECT_FALSE(kodak::fileBlock(full + "B"));
}

// The checksum comes from the caller and is not worked out here, so that a test can also build a
// damaged packet.
Bytes packetWith(std::uint8_t control, const Bytes& data, std::uint8_t checksum) {
  Bytes packet(data.size() + 2);
  packet.front() = control;
  std::copy(data.begin(), data.end(), packet.begin() + 1);
  packet.back() = checksum;
  return packet;
}

TEST(CheckPacket, SplitsControlDataAndChecksum) {
  const Bytes data{0x10, 0x22, 0x3C, 0xFF};
  // Step by step: 10 ^ 22 = 32, 32 ^ 3C = 0E, 0E ^ FF = F1.
  const std::uint8_t sum = 0xF1;  // 10 ^ 22 ^ 3C ^ FF

  const auto good = packetWith(0x01, data, sum);
  const auto checked = kodak::checkPacket(good, true);
  EXPECT_EQ(Bytes(checked.data.begin(), checked.data.end()), data);
  EXPECT_EQ(checked.controlByte, 0x01);
  EXPECT_TRUE(checked.checksumGood);

  // The same checksum holds with another control byte, as that byte is not part of the sum. The
  // packet is a temporary and data points into it, so only the two plain values may be read
  // afterwards.
  const auto oddControl = kodak::checkPacket(packetWith(0x02, data, sum), true);
  EXPECT_EQ(oddControl.controlByte, 0x02);
  EXPECT_TRUE(oddControl.checksumGood);

  EXPECT_FALSE(kodak::checkPacket(packetWith(0x01, data, sum ^ 0x40), true).checksumGood);

  // Without a control byte the first byte is data.
  Bytes bare(data.size() + 1);
  std::copy(data.begin(), data.end(), bare.begin());
  bare.back() = sum;
  const auto plain = kodak::checkPacket(bare, false);
  EXPECT_EQ(Bytes(plain.data.begin(), plain.data.end()), data);
  EXPECT_TRUE(plain.checksumGood);
}

// Exactly 11 bytes are read from name11, zeros included, so it must be that long whatever zero
// bytes it holds.
std::array<std::uint8_t, 20> entryBytes(const char* name11, std::uint16_t time, std::uint16_t date,
                                        std::uint32_t size) {
  std::array<std::uint8_t, 20> entry{};
  std::copy(name11, name11 + 11, entry.begin());
  entry[11] = 0x55;
  entry[12] = time >> 8;
  entry[13] = time & 0xFF;
  entry[14] = date >> 8;
  entry[15] = date & 0xFF;
  entry[16] = size >> 24;
  entry[17] = size >> 16 & 0xFF;
  entry[18] = size >> 8 & 0xFF;
  entry[19] = size & 0xFF;
  return entry;
}

// The bytes a camera answers a frame with: accepted (D1), received intact
// (D2), unknown (E1), cannot be done (E2), send again (E3), done (00). Any
// other byte where an answer is awaited is line noise.
TEST(AnswerByte, IsOneOfTheSixTheCameraAnswersWith) {
  for (const std::uint8_t byte : {0xD1, 0xD2, 0xE1, 0xE2, 0xE3, 0x00}) {
    EXPECT_TRUE(kodak::isAnswerByte(byte)) << int(byte);
  }
  // D0, D3, E0 and E4 lie directly beside the answer values, so a range check that is one too wide
  // fails here.
  for (const std::uint8_t byte : {0x01, 0x55, 0x80, 0x1A, 0xD0, 0xD3, 0xE0, 0xE4, 0xFF}) {
    EXPECT_FALSE(kodak::isAnswerByte(byte)) << int(byte);
  }
}

TEST(DirectoryEntry, ReadsNameExtensionDateTimeAndSizeBigEndian) {
  struct Case {
    const char* bytes;  // 11 bytes of name and extension
    const char* name;
    const char* extension;
  };
  // Name and extension each end at their own zero. In the third case the name stops after AB, yet
  // the extension is still read from byte 8 as KD and one blank.
  const Case cases[] = {
      {"DCP00001JPG", "DCP00001", "JPG"},
      {"DCP001  JPG", "DCP001  ", "JPG"},
      // Text ends at the first zero byte; what follows counts as blanks.
      {"AB\0XYZ12KD\0", "AB      ", "KD "},
      {"\0\0\0\0\0\0\0\0\0\0\0", "        ", "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = kodak::directoryEntry(entryBytes(c.bytes, 0x7A3D, 0x2C85, 0x0004A1F3));
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.extension, c.extension);
    EXPECT_EQ(entry.fatTime, 0x7A3D);
    EXPECT_EQ(entry.fatDate, 0x2C85);
    EXPECT_EQ(entry.size, 0x0004A1F3u);
  }
}

TEST(BigEndian, ReadsMostSignificantByteFirst) {
  const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(kodak::bigEndian16(bytes), 0x1234);
  EXPECT_EQ(kodak::bigEndian32(bytes), 0x12345678u);
  // These bytes have the top bit set, so widening one through a signed type would spoil the higher
  // digits.
  const std::uint8_t high[] = {0xFE, 0xDC, 0xBA, 0x98};
  EXPECT_EQ(kodak::bigEndian16(high), 0xFEDC);
  EXPECT_EQ(kodak::bigEndian32(high), 0xFEDCBA98u);
}

// The bitmap: 96 x 72 pixels of blue, green, red, the bottom row first.
constexpr std::size_t topRow = 71 * 288;
constexpr std::size_t lastPixel = 288 - 3;

TEST(GreyThumbnail, PutsLowNibbleLeftScaledAndFlipsRows) {
  // 72 rows of 48 bytes.
  std::array<std::uint8_t, 3456> grey{};
  // A nibble is scaled by 17 to fill 0 to 255: the low F gives 255 on the left, the high 1 gives
  // 17 on the right. Likewise 0x80 gives 0 and 136, and 0x0A gives 170 and 0.
  grey[0] = 0x1F;        // camera row 0, pixels 0 and 1
  grey[47] = 0x80;       // camera row 0, pixels 94 and 95
  grey[71 * 48] = 0x0A;  // camera row 71, pixels 0 and 1
  const auto bitmap = kodak::greyThumbnail(grey);

  const Bytes topLeft(bitmap.begin() + topRow, bitmap.begin() + topRow + 6);
  EXPECT_EQ(topLeft, (Bytes{255, 255, 255, 17, 17, 17}));
  const Bytes topRight(bitmap.begin() + topRow + 94 * 3, bitmap.begin() + topRow + 96 * 3);
  EXPECT_EQ(topRight, (Bytes{0, 0, 0, 136, 136, 136}));
  const Bytes bottomLeft(bitmap.begin(), bitmap.begin() + 6);
  EXPECT_EQ(bottomLeft, (Bytes{170, 170, 170, 0, 0, 0}));
}

TEST(ColourThumbnail, SwapsRedAndBlueAndFlipsRows) {
  // 72 rows of 288 bytes.
  std::array<std::uint8_t, 20736> colour{};
  colour[0] = 0xFF;  // camera row 0, pixel 0: pure red
  const std::size_t lastRow = 71 * 288;
  colour[lastRow + lastPixel] = 0x01;  // camera row 71, last pixel
  colour[lastRow + lastPixel + 1] = 0x02;
  colour[lastRow + lastPixel + 2] = 0x03;
  const auto bitmap = kodak::colourThumbnail(colour);

  EXPECT_EQ(Bytes(bitmap.begin() + topRow, bitmap.begin() + topRow + 3), (Bytes{0, 0, 255}));
  EXPECT_EQ(Bytes(bitmap.begin() + lastPixel, bitmap.begin() + lastPixel + 3), (Bytes{3, 2, 1}));
  // Four input bytes are not zero, so exactly four may be in the bitmap: pixels are moved, not
  // repeated.
  EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 0), 20736 - 4);
}

}  // namespace
