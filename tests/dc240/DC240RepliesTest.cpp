/*
 * Checks the functions that turn the camera's raw replies into fields, entries and names, on byte
 * arrays built here, without a camera or a window. They follow the order of a directory walk: the
 * count reply says how many entries to ask for, entryListSize gives the length of that reply,
 * entryList cuts it up, and directoryName with isWalkable decides which folders may be entered.
 * Many cases hold replies that contradict themselves or end early.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "camera/drivers/DC240Camera.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reply of zeros with these bytes at these offsets.
template <std::size_t N>
std::array<std::uint8_t, N> replyWith(std::initializer_list<std::pair<std::size_t, Bytes>> parts) {
  // The braces zero the whole array. Parts are copied in the order given, so a later one wins
  // where they overlap, and each must end within N.
  std::array<std::uint8_t, N> reply{};
  for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), reply.begin() + at);
  return reply;
}

TEST(DC240Replies, CameraInformationTakesItsFieldsFromTheirOffsets) {
  // The 0xEE at both ends belongs to no field checked here, so a read that is off towards either
  // end would show. The other values all differ, which exposes swapped fields; 01 2C is 300 with
  // the high byte first.
  const auto info = dc240::cameraInformation(replyWith<255>({{0, {0xEE}},
                                                             {1, {9}},
                                                             {8, {2}},
                                                             {11, {0x81}},
                                                             {14, {0x01, 0x2C}},
                                                             {78, {3}},
                                                             {79, {4}},
                                                             {254, {0xEE}}}));
  EXPECT_EQ(info.cameraType, 9);
  EXPECT_EQ(info.batteryStatus, 2);
  EXPECT_EQ(info.cardStatus, 0x81);
  EXPECT_EQ(info.imagesOnCard, 300);
  EXPECT_EQ(info.fileType, 3);
  EXPECT_EQ(info.pictureSize, 4);
}

// The bytes of both sizes as the camera sends them, and the numbers they must give.
struct FileInformationCase {
  const char* what;
  Bytes thumbnailSize;  // bytes 92-95
  Bytes fileSize;       // bytes 104-107
  std::uint32_t expectedThumbnailSize;
  std::uint32_t expectedFileSize;
};

void PrintTo(const FileInformationCase& c, std::ostream* os) { *os << c.what; }

class DC240FileInformation : public testing::TestWithParam<FileInformationCase> {};

// The height comes before the width, at 96 and 98. As 120 and 160 differ, reading them the other
// way round would fail.
TEST_P(DC240FileInformation, TakesTheSizesBigEndian) {
  const auto& c = GetParam();
  const auto info = dc240::fileInformation(replyWith<255>({{1, {3}},
                                                           {92, c.thumbnailSize},
                                                           {96, {0x00, 0x78}},
                                                           {98, {0x00, 0xA0}},
                                                           {104, c.fileSize}}));
  EXPECT_EQ(info.fileType, 3);
  EXPECT_EQ(info.thumbnailSize, c.expectedThumbnailSize);
  EXPECT_EQ(info.thumbnailHeight, 120);
  EXPECT_EQ(info.thumbnailWidth, 160);
  EXPECT_EQ(info.fileSize, c.expectedFileSize);
}

// 00 00 17 70 is 6000, and 00 04 93 E0 is 4 * 65536 + 37856 = 300000. The largest values have the
// top bit set and would turn negative in a signed type; they differ by one, so that the two fields
// cannot be confused.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DC240FileInformation,
    testing::Values(
        FileInformationCase{
            "usual", {0x00, 0x00, 0x17, 0x70}, {0x00, 0x04, 0x93, 0xE0}, 6000, 300000},
        FileInformationCase{"none", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
        FileInformationCase{"largest",
                            {0xFF, 0xFF, 0xFF, 0xFF},
                            {0xFF, 0xFF, 0xFF, 0xFE},
                            0xFFFFFFFFu,
                            0xFFFFFFFEu}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DC240Replies, EntryCountIsTheFirstWordOfItsReply) {
  // With the low byte first this would be 513. The next line shows that the count is unsigned, as
  // 65535 must not become -1.
  EXPECT_EQ(dc240::entryCount(replyWith<22>({{0, {0x01, 0x02}}})), 258);
  EXPECT_EQ(dc240::entryCount(replyWith<22>({{0, {0xFF, 0xFF}}})), 65535);
}

// A directory entry as the camera lays it out.
Bytes entry(const std::string& name, const std::string& extension, std::uint32_t size,
            std::uint16_t date = 0x2A61, std::uint16_t time = 0x6000) {
  // Names may have up to 8 characters and extensions up to 3, as nothing here cuts them. The
  // default date 0x2A61 is (21 << 9) + (3 << 5) + 1: year 21 after 1980, month 3, day 1. The
  // default time 0x6000 is 12 << 11, twelve o'clock.
  Bytes bytes(20, 0);
  std::copy(name.begin(), name.end(), bytes.begin());
  std::copy(extension.begin(), extension.end(), bytes.begin() + 8);
  bytes[12] = static_cast<std::uint8_t>(time >> 8);
  bytes[13] = static_cast<std::uint8_t>(time);
  bytes[14] = static_cast<std::uint8_t>(date >> 8);
  bytes[15] = static_cast<std::uint8_t>(date);
  for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return bytes;
}

// The head is given apart from the entries, so that a case can make it disagree with what follows.
Bytes list(std::initializer_list<Bytes> entries, Bytes head = {0x00, 0x00}) {
  Bytes reply = head;
  for (const Bytes& e : entries) reply.insert(reply.end(), e.begin(), e.end());
  return reply;
}

struct EntryListCase {
  const char* what;
  Bytes reply;
  // How many entries are asked for, which may be more or fewer than the reply holds.
  std::size_t count;
  std::vector<std::string> names;
};

void PrintTo(const EntryListCase& c, std::ostream* os) { *os << c.what; }

class DC240EntryList : public testing::TestWithParam<EntryListCase> {};

// The result is bounded by the number asked for, by the whole entries in the reply and by the
// first entry of zeros, whichever comes first. The head has no say in it.
TEST_P(DC240EntryList, TakesNoMoreEntriesThanTheReplyHolds) {
  const auto& c = GetParam();
  const auto entries = dc240::entryList(c.reply, c.count);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(dc240::entryName(e));
  EXPECT_EQ(names, c.names);
}

const Bytes first = entry("DCP00001", "JPG", 1000);
const Bytes second = entry("DCP00002", "JPG", 2000);

// Two entries make 42 bytes, so asking for five still gives (42 - 2) / 20 = 2. In the last case
// the entry behind the zeros is well formed and within the number asked for, yet must not be
// listed.
INSTANTIATE_TEST_SUITE_P(
    Replies, DC240EntryList,
    testing::Values(
        EntryListCase{"two", list({first, second}), 2, {"DCP00001.JPG", "DCP00002.JPG"}},
        EntryListCase{"fewerAskedFor", list({first, second}), 1, {"DCP00001.JPG"}},
        EntryListCase{"countLessOneInTheHeadIsNotLookedAt",
                      list({first, second}, {0x00, 0x01}),
                      2,
                      {"DCP00001.JPG", "DCP00002.JPG"}},
        EntryListCase{"headClaimsMore", list({first}, {0xFF, 0xFF}), 1, {"DCP00001.JPG"}},
        EntryListCase{
            "moreAskedForThanHeld", list({first, second}), 5, {"DCP00001.JPG", "DCP00002.JPG"}},
        EntryListCase{"partOfAnEntry",
                      [] {
                        Bytes reply = list({first});
                        // One byte short of a second entry: 2 + 20 + 19 = 41 bytes hold one whole
                        // entry, and the remainder must be ignored rather than read past its end.
                        reply.insert(reply.end(), second.begin(), second.begin() + 19);
                        return reply;
                      }(),
                      2,
                      {"DCP00001.JPG"}},
        EntryListCase{"noRoomForTheHead", {0x00}, 1, {}},
        EntryListCase{
            "shortNamesKeepTheirBlanks", list({entry("DCP001", "JP", 5)}), 1, {"DCP001  .JP "}},
        // A packet's fill after the camera's last entry: the end of the
        // directory, as an entry whose name begins with 0x00 marks it.
        EntryListCase{
            "zerosEndTheDirectory", list({first, Bytes(20, 0), second}), 3, {"DCP00001.JPG"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Date and time have different values, so taking one for the other would show; the size needs more
// than 16 bits.
TEST(DC240Replies, EntriesKeepTheirDateTimeAndSize) {
  const auto entries =
      dc240::entryList(list({entry("DCP00001", "JPG", 300000, 0x2A61, 0x6000)}), 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 300000u);
  EXPECT_EQ(entries[0].fatDate, 0x2A61);
  EXPECT_EQ(entries[0].fatTime, 0x6000);
}

// listed is a name as entryName gives it, 8 characters, a dot and 3 more. walked is what remains
// for use in a path, and walkable says whether the folder may be entered.
struct NameCase {
  std::string listed;
  std::string walked;
  bool walkable;
};

// The quotes make trailing blanks visible in a failure message.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.listed << '"'; }

class DC240DirectoryName : public testing::TestWithParam<NameCase> {};

// Blanks go first and dots second, once each: "ABC     .   " loses three blanks, then its dot, and
// keeps the five blanks before it. Refused are the entries for the directory itself and its
// parent, which would send the walk round in circles, and names that are blank or hold separators,
// colons, wildcards or control characters.
TEST_P(DC240DirectoryName, LosesTrailingBlanksThenDotsAndIsWalkedOnlyWhenPlain) {
  const std::string name = dc240::directoryName(GetParam().listed);
  EXPECT_EQ(name, GetParam().walked);
  EXPECT_EQ(dc240::isWalkable(name), GetParam().walkable);
}

// Blanks before the dot stay, as the name is walked; they pad the name.
INSTANTIATE_TEST_SUITE_P(
    Names, DC240DirectoryName,
    testing::Values(
        NameCase{"100DC240.   ", "100DC240", true}, NameCase{"ABC     .   ", "ABC     ", true},
        NameCase{"MY DIR  .   ", "MY DIR  ", true}, NameCase{"100DC240.\t  ", "100DC240", true},
        NameCase{"ABCDE...    ", "ABCDE", true}, NameCase{"SUB     .DIR", "SUB     .DIR", true},
        NameCase{".       .   ", ".       ", false}, NameCase{"..      .   ", "..      ", false},
        NameCase{"        .   ", "        ", false}, NameCase{"A\\B     .   ", "A\\B     ", false},
        NameCase{"A/B     .   ", "A/B     ", false}, NameCase{"C:      .   ", "C:      ", false},
        NameCase{"???DC240.   ", "???DC240", false}, NameCase{"*       .   ", "*       ", false},
        NameCase{"A\x01      .   ", "A\x01      ", false},
        NameCase{"A\x7F      .   ", "A\x7F      ", false}));

struct PatternCase {
  const char* model;
  // Empty when no folder pattern can be made from the model's name.
  std::optional<std::string> pattern;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << '"' << c.model << '"'; }

class DC240FolderPattern : public testing::TestWithParam<PatternCase> {};

// The question marks stand for the folder's three-digit number, such as 100 or 101, and the
// model's designation follows them. A name without a second word, or with nothing after the blank,
// gives no pattern.
TEST_P(DC240FolderPattern, NamesTheModelsFolders) {
  EXPECT_EQ(dc240::folderPattern(GetParam().model), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(Models, DC240FolderPattern,
                         testing::Values(PatternCase{"Kodak DC240", "???DC240"},
                                         PatternCase{"Kodak DC280", "???DC280"},
                                         PatternCase{"Digita", std::nullopt},
                                         PatternCase{"Kodak ", std::nullopt}));

// Three entries need 2 + 3 * 20 = 62 bytes. The largest count gives 1310702, far beyond 16 bits,
// so the sum must be done in a wider type than the count.
TEST(DC240Replies, ListSizeIsTwoBytesAndTwentyAnEntry) {
  EXPECT_EQ(dc240::entryListSize(0), 2u);
  EXPECT_EQ(dc240::entryListSize(3), 62u);
  EXPECT_EQ(dc240::entryListSize(65535), 1310702u);
}

}  // namespace
