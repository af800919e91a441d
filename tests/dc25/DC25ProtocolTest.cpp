/*
 * Checks the decoding of DC25 replies without a camera or a window: picture counts, picture sizes,
 * the number to put in a request and the place of a thumbnail in the bitmap. The replies are built
 * by hand as byte arrays, with filler around the count and size fields so that a misplaced read
 * shows. Parameterised cases carry a name that gtest uses in the test's title and in failure
 * messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "camera/drivers/DC25Protocol.h"

namespace {

using Information = std::array<std::uint8_t, 256>;

struct CountCase {
  const char* name;
  // Bytes 17-20 and 25-28 of the information.
  std::array<std::uint8_t, 4> memory;
  std::array<std::uint8_t, 4> card;
  std::uint16_t inMemory;
  std::uint16_t onCard;
};

// gtest finds this by argument-dependent lookup and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class DC25Counts : public testing::TestWithParam<CountCase> {};

TEST_P(DC25Counts, AreSumsOfTwoLittleEndianWords) {
  Information info{};
  // Everything around the counts set, so that a word read one byte off shows.
  info.fill(0xA5);
  info[1] = 0x25;
  std::copy(GetParam().memory.begin(), GetParam().memory.end(), info.begin() + 17);
  std::copy(GetParam().card.begin(), GetParam().card.end(), info.begin() + 25);

  const auto counts = dc25::cameraCounts(info);
  EXPECT_EQ(counts.cameraType, 0x25);
  EXPECT_EQ(counts.inMemory, GetParam().inMemory);
  EXPECT_EQ(counts.onCard, GetParam().onCard);
}

// In lowByteFirst the memory holds 0x1234 + 0x0001 = 0x1235. In sumsWrap the sums pass 16 bits, so
// 0xFFFF + 2 leaves 1 and 0x8000 + 0x8000 leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Information, DC25Counts,
    testing::Values(
        CountCase{"fiveAndOne", {3, 0, 2, 0}, {0, 0, 1, 0}, 5, 1},
        CountCase{"lowByteFirst", {0x34, 0x12, 0x01, 0x00}, {0x00, 0x01, 0, 0}, 0x1235, 0x0100},
        CountCase{"sumsWrap", {0xFF, 0xFF, 0x02, 0x00}, {0x00, 0x80, 0x00, 0x80}, 1, 0},
        CountCase{"fullCard", {0, 0, 0, 0}, {0xFF, 0xFF, 0, 0}, 0, 65535},
        CountCase{"none", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  std::array<std::uint8_t, 4> bytes;
  std::uint32_t size;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class DC25PictureSize : public testing::TestWithParam<SizeCase> {};

TEST_P(DC25PictureSize, IsBigEndianAt8ForMemoryAnd658ForTheCard) {
  std::array<std::uint8_t, 256> memory{};
  std::array<std::uint8_t, 1024> card{};
  // The filler is not zero, so that a read one byte off gives a wrong size even in the zero case.
  memory.fill(0x5A);
  card.fill(0x5A);
  std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), memory.begin() + 8);
  std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), card.begin() + 658);
  EXPECT_EQ(dc25::memoryPictureSize(memory), GetParam().size);
  EXPECT_EQ(dc25::cardPictureSize(card), GetParam().size);
}

// The two resolutions are whole packets: 0x0001E800 is 122 x 1024 and 0x0000F400 is 61 x 1024.
INSTANTIATE_TEST_SUITE_P(
    Replies, DC25PictureSize,
    testing::Values(SizeCase{"highResolution", {0x00, 0x01, 0xE8, 0x00}, 124928},
                    SizeCase{"lowResolution", {0x00, 0x00, 0xF4, 0x00}, 62464},
                    SizeCase{"zero", {0, 0, 0, 0}, 0},
                    SizeCase{"largest", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers up to 500 belong to the memory, those above to the card. Card 66035 gives 65535, the
// last that fits 16 bits; 66036 would give 65536 and 500 would give picture 0, so both yield no
// number.
TEST(DC25PictureNumber, IsTheCameraNumberForMemoryAndLess500ForTheCard) {
  const struct {
    bool onCard;
    std::uint32_t cameraNumber;
    std::optional<std::uint16_t> expected;
  } cases[] = {
      {false, 1, 1},
      {false, 12, 12},
      {false, 500, 500},
      {false, 501, std::nullopt},
      {false, 0, std::nullopt},
      {true, 501, 1},
      {true, 503, 3},
      {true, 66035, 65535},
      {true, 500, std::nullopt},
      {true, 3, std::nullopt},
      {true, 66036, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dc25::cameraPictureNumber(c.onCard, c.cameraNumber), c.expected)
        << (c.onCard ? "card " : "memory ") << c.cameraNumber;
  }
}

// One pixel's three bytes at (row from the bottom, column) of the bitmap.
std::array<std::uint8_t, 3> pixel(const ImageRecord::Thumbnail& bitmap, int row, int column) {
  // A row is 96 x 3 = 288 bytes, with no padding between rows.
  const auto at = static_cast<std::size_t>(row * 288 + column * 3);
  return {bitmap[at], bitmap[at + 1], bitmap[at + 2]};
}

TEST(DC25Thumbnail, SitsUprightInTheMiddleAndLeavesTheBorderAlone) {
  // Each pixel tells its row and column: red the row, green the column, blue
  // 0x40 (0xEE in the four rows the camera does not show).
  // 80 x 64 pixels of three bytes.
  std::array<std::uint8_t, 15360> reply{};
  for (int r = 0; r < 64; ++r) {
    for (int x = 0; x < 80; ++x) {
      const auto at = static_cast<std::size_t>((r * 80 + x) * 3);
      reply[at] = static_cast<std::uint8_t>(r);
      reply[at + 1] = static_cast<std::uint8_t>(x);
      reply[at + 2] = r < 60 ? 0x40 : 0xEE;
    }
  }
  ImageRecord::Thumbnail bitmap;
  // 204 occurs nowhere in the reply, so a border pixel that was written to shows.
  bitmap.fill(204);

  dc25::placeThumbnail(reply, bitmap);

  for (int row = 0; row < 72; ++row) {
    for (int column = 0; column < 96; ++column) {
      // 60 rows in 72 leave 6 above and below, 80 columns in 96 leave 8 on each side. Row 65 holds
      // reply row 0 and row 6 holds reply row 59, hence 65 - row for the red byte, which stands
      // last because the bitmap keeps blue, green, red.
      const bool inside = row >= 6 && row <= 65 && column >= 8 && column <= 87;
      const std::array<std::uint8_t, 3> expected =
          inside ? std::array<std::uint8_t, 3>{0x40, static_cast<std::uint8_t>(column - 8),
                                               static_cast<std::uint8_t>(65 - row)}
                 : std::array<std::uint8_t, 3>{204, 204, 204};
      ASSERT_EQ(pixel(bitmap, row, column), expected) << "row " << row << ", column " << column;
    }
  }
}

}  // namespace
