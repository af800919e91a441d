#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "camera/drivers/DC120Protocol.h"
#include "camera/drivers/KodakProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DC120Protocol, InformationGivesTheTypeTheCardStatusAndBothCounts) {
  std::array<std::uint8_t, 256> reply{};
  reply[1] = 4;
  reply[30] = 0x81;
  reply[36] = 0x00;
  reply[37] = 0x05;
  reply[56] = 0x01;
  reply[57] = 0x02;
  const auto info = dc120::cameraInformation(reply);
  EXPECT_EQ(info.cameraType, 4);
  EXPECT_EQ(info.cardStatus, 0x81);
  EXPECT_EQ(info.imagesInMemory, 5);
  EXPECT_EQ(info.imagesOnCard, 258);
}

TEST(DC120Protocol, AListTakesTwoBytesAndTwentyAPicture) {
  EXPECT_EQ(dc120::listLength(0), 2u);
  EXPECT_EQ(dc120::listLength(258), 5162u);
  EXPECT_EQ(dc120::listLength(65535), 1310702u);
}

struct NameCase {
  const char* name;
  std::string nameBytes;       // 8
  std::string extensionBytes;  // 3
  std::string recordName;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DC120RecordName : public testing::TestWithParam<NameCase> {};

TEST_P(DC120RecordName, DropsTheBlanksAtBothEndsOfNameAndExtension) {
  std::array<std::uint8_t, kodak::directoryEntrySize> entry{};
  std::copy(GetParam().nameBytes.begin(), GetParam().nameBytes.end(), entry.begin());
  std::copy(GetParam().extensionBytes.begin(), GetParam().extensionBytes.end(), entry.begin() + 8);
  EXPECT_EQ(dc120::recordName(kodak::directoryEntry(entry)), GetParam().recordName);
  EXPECT_EQ(dc120::listedBytes(entry), GetParam().nameBytes + GetParam().extensionBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DC120RecordName,
    testing::Values(NameCase{"shortName", "AB      ", "KDC", "AB.KDC"},
                    NameCase{"fullName", "DCP00001", "KDC", "DCP00001.KDC"},
                    NameCase{"leadingBlanks", "  AB    ", " K ", "AB.K"},
                    NameCase{"blankWithin", "A B     ", "KDC", "A B.KDC"},
                    NameCase{"endsAtZero", std::string("AB\0XYZ  ", 8), "KDC", "AB.KDC"},
                    NameCase{"emptySlot", std::string(8, '\0'), std::string(3, '\0'), "."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
