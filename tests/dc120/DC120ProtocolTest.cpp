/*
 * Checks the calculations behind the driver without a camera: reading counts and names out of
 * reply bytes, working out a list's length, and preparing a ".kdc" file for conversion. Each test
 * hands bytes or a name to a function and compares the result, so the cases share no state and can
 * run in any order. The tables concentrate on the edges, such as empty names, zero bytes, odd
 * lengths and paths whose last characters only resemble an extension.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "camera/drivers/DC120Protocol.h"
#include "camera/drivers/KdcConversion.h"
#include "camera/drivers/KodakProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DC120Protocol, InformationGivesTheTypeTheCardStatusAndBothCounts) {
  std::array<std::uint8_t, 256> reply{};
  reply[1] = 4;
  reply[30] = 0x81;
  // Both counts have their high byte first: 00 05 is 5 and 01 02 is 1 * 256 + 2 = 258. Read the
  // other way round, the second would be 513. The unequal bytes are what makes the order visible.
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
  // 2 + 20 * 258 = 5162. The largest two-byte count gives 1310702, which shows that the product is
  // not cut to 16 bits.
  EXPECT_EQ(dc120::listLength(258), 5162u);
  EXPECT_EQ(dc120::listLength(65535), 1310702u);
}

// The eleven name bytes of a list entry as the camera sends them, and the name the record should
// get.
struct NameCase {
  const char* name;
  std::string nameBytes;       // 8
  std::string extensionBytes;  // 3
  std::string recordName;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DC120RecordName : public testing::TestWithParam<NameCase> {};

TEST_P(DC120RecordName, DropsTheBlanksAtBothEndsOfNameAndExtension) {
  // The entry starts as zeros and only the name (0 to 7) and the extension (8 to 10) are filled
  // in, since neither function under test depends on the remaining nine bytes here.
  std::array<std::uint8_t, 20> entry{};
  std::copy(GetParam().nameBytes.begin(), GetParam().nameBytes.end(), entry.begin());
  std::copy(GetParam().extensionBytes.begin(), GetParam().extensionBytes.end(), entry.begin() + 8);
  EXPECT_EQ(dc120::recordName(kodak::directoryEntry(entry)), GetParam().recordName);
  // listedBytes keeps all eleven bytes, blanks and zeros included, while recordName trims them.
  EXPECT_EQ(dc120::listedBytes(entry), GetParam().nameBytes + GetParam().extensionBytes);
}

// Blanks go from both ends but stay inside a name, and a zero byte ends the name whatever follows
// it. Names with zero bytes are built with an explicit length, or the literal would end at the
// zero. An empty slot leaves only the dot.
INSTANTIATE_TEST_SUITE_P(
    Entries, DC120RecordName,
    testing::Values(NameCase{"shortName", "AB      ", "KDC", "AB.KDC"},
                    NameCase{"fullName", "DCP00001", "KDC", "DCP00001.KDC"},
                    NameCase{"leadingBlanks", "  AB    ", " K ", "AB.K"},
                    NameCase{"blankWithin", "A B     ", "KDC", "A B.KDC"},
                    NameCase{"endsAtZero", std::string("AB\0XYZ  ", 8), "KDC", "AB.KDC"},
                    NameCase{"emptySlot", std::string(8, '\0'), std::string(3, '\0'), "."}),
    [](const auto& info) { return std::string(info.param.name); });

struct KdcNameCase {
  const char* name;
  bool kdc;
};

void PrintTo(const KdcNameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class KdcName : public testing::TestWithParam<KdcNameCase> {};

// The dot is part of what is compared, so KDC and AKDC are not accepted, while .KDC with nothing
// before it is. Names shorter than four characters must be turned down without reading before
// their start.
TEST_P(KdcName, IsAnyNameEndingInDotKdcInAnyCase) {
  EXPECT_EQ(kdc::isKdcName(GetParam().name), GetParam().kdc);
}

INSTANTIATE_TEST_SUITE_P(Names, KdcName,
                         testing::Values(KdcNameCase{"DCP00001.KDC", true},
                                         KdcNameCase{"dcp00001.kdc", true},
                                         KdcNameCase{"Pic.Kdc", true}, KdcNameCase{".KDC", true},
                                         KdcNameCase{"A.B.KDC", true},
                                         KdcNameCase{"DCP00001.JPG", false},
                                         KdcNameCase{"KDC", false}, KdcNameCase{"A.KDCX", false},
                                         KdcNameCase{"A.KD", false}, KdcNameCase{"AKDC", false},
                                         KdcNameCase{"", false}));

// A path and the JPEG path made from it; nullopt means that no JPEG may be written.
struct JpegPathCase {
  const char* path;
  std::optional<std::string> jpeg;
};

void PrintTo(const JpegPathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class KdcJpegPath : public testing::TestWithParam<JpegPathCase> {};

// The last dot must stand fourth from the end. In /pics/x.y/abc the dot belongs to a folder, and
// in /pics/a.b.c the dot at that place is not the last one, so both give nothing. A path already
// ending in .jpg comes back unchanged.
TEST_P(KdcJpegPath, ReplacesAThreeCharacterExtensionOnly) {
  EXPECT_EQ(kdc::jpegPath(GetParam().path), GetParam().jpeg);
}

INSTANTIATE_TEST_SUITE_P(Paths, KdcJpegPath,
                         testing::Values(JpegPathCase{"/pics/DCP00001.KDC", "/pics/DCP00001.jpg"},
                                         JpegPathCase{"/pics/a.kdc", "/pics/a.jpg"},
                                         JpegPathCase{"C:\\pics\\A.KDC", "C:\\pics\\A.jpg"},
                                         JpegPathCase{"/pics/.kdc", "/pics/.jpg"},
                                         JpegPathCase{"/pics/x.jpg", "/pics/x.jpg"},
                                         // A name the user shortened: four characters off would
                                         // name another file, or leave the folder.
                                         JpegPathCase{"/pics/photo", std::nullopt},
                                         JpegPathCase{"/pics/ab", std::nullopt},
                                         JpegPathCase{"/pics/x.y/abc", std::nullopt},
                                         JpegPathCase{"/pics/a.b.c", std::nullopt},
                                         JpegPathCase{"/pics/a.kdcx", std::nullopt},
                                         JpegPathCase{"", std::nullopt}));

// A run of bytes before and after the exchange. Despite its name, pairs holds the number of bytes
// exchanged, so one pair counts as 2.
struct PairsCase {
  Bytes in;
  Bytes out;
  std::size_t pairs;
};

void PrintTo(const PairsCase& c, std::ostream* os) { *os << c.in.size() << " bytes"; }

class KdcPairs : public testing::TestWithParam<PairsCase> {};

TEST_P(KdcPairs, AreExchangedInPlaceAnOddByteLeftAsItIs) {
  // Works on a copy, because the function changes its argument in place and the parameter is
  // constant.
  Bytes bytes = GetParam().in;
  EXPECT_EQ(kdc::restorePairs(bytes), GetParam().pairs);
  EXPECT_EQ(bytes, GetParam().out);
}

// Covers an empty run, a single byte with no partner, and three bytes, where the first two change
// places, the third stays and the result is 2.
INSTANTIATE_TEST_SUITE_P(Runs, KdcPairs,
                         testing::Values(PairsCase{{}, {}, 0}, PairsCase{{0x11}, {0x11}, 0},
                                         PairsCase{{0x11, 0x22}, {0x22, 0x11}, 2},
                                         PairsCase{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
                                                   {0x22, 0x11, 0x44, 0x33, 0x66, 0x55},
                                                   6},
                                         PairsCase{{0x11, 0x22, 0x33}, {0x22, 0x11, 0x33}, 2}));

TEST(KdcHeader, KnowsOnlyCompressionSevenAtByte707) {
  std::array<std::uint8_t, 15680> header{};
  // The neighbours 6 and 8 rule out a comparison by range, and 0x70 a test that looks at the wrong
  // half of the byte.
  for (const std::uint8_t kind : {0, 6, 8, 0x70}) {
    header[707] = kind;
    EXPECT_FALSE(kdc::knownCompression(header)) << int{kind};
  }
  header[707] = 7;
  EXPECT_TRUE(kdc::knownCompression(header));
  // A 7 one byte too early must not count. This catches a header read with the bytes of each pair
  // exchanged, where 706 and 707 would change places.
  header[706] = 7;
  header[707] = 0;
  EXPECT_FALSE(kdc::knownCompression(header));
}

}  // namespace
