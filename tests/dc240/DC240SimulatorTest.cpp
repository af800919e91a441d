// The simulated DC240/DC280 seen from a bare serial port: what a host that
// talks to one gets, byte for byte.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/JpegCodec.h"
#include "sim/KodakDC240Flavour.h"
#include "sim/KodakSimulator.h"
#include "tests/dc240/DC240Card.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using dc240test::Bytes;
using dc240test::inFolders;
using test::commandFrame;
using test::dataFrame;
using test::fileBlock;
using test::SerialHost;

// The camera sends 0xD1 when it takes a command frame. 0xD2 goes both ways: the camera sends it
// for a file block it takes, and the host sends it after a packet to have the next one. 0x00
// closes a command's work, and 0xE2 stands in place of 0xD1 or 0xD2 as a refusal.
constexpr std::uint8_t accepted = 0xD1;
constexpr std::uint8_t intact = 0xD2;
constexpr std::uint8_t done = 0x00;
constexpr std::uint8_t cannotDo = 0xE2;

// The high byte comes first: 0x01 0x02 gives 0x0102, which is 258. Nothing checks the length, so
// the caller must know that bytes[at + 1] exists.
std::uint16_t big16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The upper half is widened to 32 unsigned bits before the shift. Left as a 16-bit value it would
// be promoted to int, and from 0x8000 up the shift would run into the sign bit.
std::uint32_t big32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{big16(bytes, at)} << 16 | big16(bytes, at + 2);
}

// A card with pictures in two folders, one deeper, one in a DC280's folder,
// a file beside the folders, and an empty folder.
std::vector<sim::Picture> card() {
  // Sizes and folders pair up by position, so made[0] has 600 bytes in 100DC240 and made[2] has
  // 800 in 101DC240. The sizes all differ, which lets a test tell from the length which picture it
  // got.
  auto made = inFolders(test::madeUpPictures({600, 700, 800, 900, 1000, 1100}),
                        {"100DC240", "100DC240", "101DC240", "100DC280", "100DC240\\DEEP", ""});
  // The empty folder name puts this sixth picture straight under \DCIM, where the listings expect
  // it beside the folders. It still counts as a picture: the status table gives six.
  made[5].name = "NOTES.TXT";
  return made;
}

// A test speaks to the camera in a fixed order: command() for the frame, block() if the command
// takes a name, then reply() for the packets and the completion byte. Leaving a step out leaves
// bytes unread, and the next receive would take them for its own answer.
class DC240SimulatorTest : public testing::Test {
 protected:
  // The flavour has to be known when the camera member is built, before SetUp runs, so a suite for
  // another model passes it up through its own constructor.
  explicit DC240SimulatorTest(const sim::KodakFlavour& flavour = sim::KodakFlavour::dc240())
      : camera(flavour) {}

  void SetUp() override {
    // These two folders hold no picture, so they must be named here to be on the card. The
    // listings show them together with the folders that the pictures bring.
    camera.setFolders({"102DC240", "MISC"});
    camera.setPictures(card());
    camera.start();
    host = std::make_unique<SerialHost>(camera.devicePath());
    ASSERT_TRUE(host->isOpen());
    // The camera notes the opening in its own time, so the count is waited for; a test's first
    // frame then goes to a camera that has seen its host.
    ASSERT_TRUE(test::waitFor([&] { return camera.opens() == 1; }));
  }

  Bytes answer(const Bytes& frame) {
    host->send(frame);
    return host->receive(1);
  }
  // A failed ASSERT in a helper leaves the helper but not the test that called it, so the test's
  // later checks still run and may fail as well.
  void command(const Bytes& frame) { ASSERT_EQ(answer(frame), Bytes{accepted}); }
  // Opening gives two bytes, 0xD1 and then 0x00, and both must be read before the next command. A
  // listing asked for without this step is answered 0xE2.
  void openCard() {
    command(commandFrame(0x96));
    ASSERT_EQ(host->receive(1), Bytes{done});
  }
  // Sends the file block with this text; the camera's answer.
  Bytes block(const std::string& text) {
    host->send(dataFrame(fileBlock(text)));
    return host->receive(1);
  }
  // A reply of length bytes in packets of size, each answered 0xD2, then the
  // completion byte.
  Bytes reply(std::size_t length, std::size_t size) {
    // A packet of size bytes carries size - 2 of data, between a leading 0x01 and a closing
    // checksum. 600 bytes in packets of 514 take two packets, 512 and 88 bytes with the rest
    // filled up. For a length of 0 no packet is awaited, just the completion byte.
    Bytes data;
    while (data.size() < length) {
      const Bytes packet = host->receive(size);
      EXPECT_EQ(packet.size(), size);
      // A short packet ends the reply at once: an empty one has no front or back to look at, and
      // no 0xD2 goes out for it. The caller then gets less than length bytes.
      if (packet.size() != size) return data;
      std::uint8_t sum = 0;
      // The checksum is the XOR of the data bytes. The leading 0x01 and the checksum itself stay
      // out of it, hence the start at 1 and the end one short of the last byte.
      for (std::size_t i = 1; i + 1 < packet.size(); ++i) sum ^= packet[i];
      EXPECT_EQ(packet.front(), 0x01);
      EXPECT_EQ(packet.back(), sum);
      data.insert(data.end(), packet.begin() + 1, packet.end() - 1);
      // This goes out even when the checks above failed, since they do not stop the test. After
      // the last packet it is what brings the completion byte.
      host->send({intact});
    }
    EXPECT_EQ(host->receive(1), Bytes{done});
    // The last packet is filled up to its full size, so the filling is cut off here: a count reply
    // of 22 bytes arrives as 256.
    data.resize(length);
    return data;
  }
  // The entries a pattern lists: the count reply's number, and the names of
  // the list reply, which starts with that number less one.
  std::vector<std::string> listing(const std::string& pattern) {
    // Command 0x99 with 1 asks for the count, and without it for the list. Both take a file block
    // of their own, so the pattern is sent twice.
    command(commandFrame(0x99, 1));
    EXPECT_EQ(block(pattern), Bytes{intact});
    const std::uint16_t count = big16(reply(22, 258), 0);
    command(commandFrame(0x99));
    EXPECT_EQ(block(pattern), Bytes{intact});
    // The list is a two-byte number and 20 bytes for an entry: 3 entries make 62 bytes, 8 make
    // 162. The count must come first, because the length of this reply follows from it.
    const Bytes list = reply(2 + 20 * std::size_t{count}, 258);
    // The list's own number is 0 both for no entry and for one entry, so it cannot tell them
    // apart; the count reply can.
    EXPECT_EQ(big16(list, 0), count == 0 ? 0 : count - 1);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      // Entry i starts at 2 + 20 * i with eight bytes of name and three of extension, both filled
      // with spaces. The dot is not sent but put in here, so MISC reads as "MISC    .   ".
      const auto at = list.begin() + 2 + 20 * static_cast<std::ptrdiff_t>(i);
      names.emplace_back(at, at + 8);
      names.back() += "." + std::string(at + 8, at + 11);
    }
    return names;
  }

  sim::KodakSimulator camera;
  std::unique_ptr<SerialHost> host;
};

struct SpeedCase {
  const char* name;
  // Whether the host moves its own port to the new speed after the camera has moved. If it does
  // not, it reads the camera's byte at the old one.
  bool hostFollows;
};

// GoogleTest finds this by its name and signature and prints the case's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class DC240SimulatorSpeed : public DC240SimulatorTest,
                            public testing::WithParamInterface<SpeedCase> {};

// What a receiver at the wrong speed makes of a byte: zeros, then ones.
bool isFramingGarbage(std::uint8_t byte) {
  // A serial line sends the lowest bit first, so zeros then ones means the set bits are at the
  // top. For 0xF0 the inverse is 0x0F, one more is 0x10, and they share no bit. For 0x50 they are
  // 0xAF and 0xB0, which do. 0x00 would pass this test, as 0xFF plus one wraps to 0, and is
  // excluded because it is the real completion byte.
  const auto ones = static_cast<std::uint8_t>(~byte);
  return byte != 0 && (ones & static_cast<std::uint8_t>(ones + 1)) == 0;
}

TEST_P(DC240SimulatorSpeed, SaysDoneAtTheNewSpeedOnceItHearsThere) {
  camera.setPacing(true);
  // Taken before the frame goes out, so the time measured also holds the sending; it can make the
  // wait look longer but not shorter.
  const auto asked = std::chrono::steady_clock::now();
  command(commandFrame(0x41, 0x11, 0x52));
  // The 0xD1 has been read at the old speed by now. The host may change its port only once the
  // camera has left that speed, or the two would be apart in the other direction.
  ASSERT_TRUE(test::waitFor([&] { return camera.lineSpeed() == 115200u; }));
  if (GetParam().hostFollows) {
    ASSERT_EQ(host->port().setBitRate(115200), 0);
  }
  const Bytes after = host->receive(1);
  ASSERT_EQ(after.size(), 1u);
  // Not before the settling time, which the camera waits out first.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 90ms);
  if (GetParam().hostFollows) {
    EXPECT_EQ(after, Bytes{done});
    // A further command that is accepted shows that the camera also hears the host at the new
    // speed, not just the reverse.
    command(commandFrame(0x7F));
  } else {
    EXPECT_TRUE(isFramingGarbage(after[0])) << int(after[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, DC240SimulatorSpeed,
                         testing::Values(SpeedCase{"Following", true},
                                         SpeedCase{"LeftBehind", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PatternCase {
  const char* name;
  std::string pattern;
  // The names as listing() builds them, filled with spaces, and in the order the camera sends
  // them: the comparison fails on a different order too.
  std::vector<std::string> entries;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class DC240SimulatorListing : public DC240SimulatorTest,
                              public testing::WithParamInterface<PatternCase> {};

TEST_P(DC240SimulatorListing, CountsAndListsTheMatchingEntries) {
  openCard();
  EXPECT_EQ(listing(GetParam().pattern), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, DC240SimulatorListing,
    testing::Values(
        PatternCase{
            "ModelsFolders", "\\DCIM\\???DC240", {"100DC240.   ", "101DC240.   ", "102DC240.   "}},
        PatternCase{"Everything",
                    "\\DCIM\\*",
                    {".       .   ", "..      .   ", "100DC240.   ", "100DC280.   ", "101DC240.   ",
                     "102DC240.   ", "MISC    .   ", "NOTES   .TXT"}},
        PatternCase{"EverythingByStarDotStar",
                    "\\DCIM\\*.*",
                    {".       .   ", "..      .   ", "100DC240.   ", "100DC280.   ", "101DC240.   ",
                     "102DC240.   ", "MISC    .   ", "NOTES   .TXT"}},
        PatternCase{"TheRoot", "\\*.*", {"DCIM    .   "}},
        PatternCase{"TheCardsRoot", "\\PCCARD\\*.*", {"DCIM    .   "}},
        PatternCase{"Pictures", "\\DCIM\\100DC240\\*.JPG", {"DCP00001.JPG", "DCP00002.JPG"}},
        PatternCase{"LetterCaseAside", "\\DCIM\\100dc240\\*.jpg", {"DCP00001.JPG", "DCP00002.JPG"}},
        PatternCase{
            "FolderAndPictures",
            "\\DCIM\\100DC240\\*",
            {".       .   ", "..      .   ", "DEEP    .   ", "DCP00001.JPG", "DCP00002.JPG"}},
        PatternCase{
            "FolderAndPicturesFromTheCard",
            "\\PCCARD\\DCIM\\100DC240\\*.*",
            {".       .   ", "..      .   ", "DEEP    .   ", "DCP00001.JPG", "DCP00002.JPG"}},
        PatternCase{
            "AnEmptyFolderHoldsItsDots", "\\DCIM\\102DC240\\*.*", {".       .   ", "..      .   "}},
        PatternCase{"Deeper", "\\DCIM\\100DC240\\DEEP\\*.JPG", {"DCP00005.JPG"}},
        PatternCase{"OneCharacterEach",
                    "\\DCIM\\10?DC2?0",
                    {"100DC240.   ", "100DC280.   ", "101DC240.   ", "102DC240.   "}},
        PatternCase{"EmptyFolder", "\\DCIM\\102DC240\\*.JPG", {}},
        PatternCase{"NoSuchFolder", "\\DCIM\\NOSUCH\\*.JPG", {}},
        PatternCase{"AFileIsNoFolder", "\\DCIM\\NOTES   .TXT\\*.JPG", {}},
        PatternCase{"FromTheCard",
                    "\\PCCARD\\DCIM\\???DC240",
                    {"100DC240.   ", "101DC240.   ", "102DC240.   "}},
        PatternCase{"NotFromAnotherCard", "\\OTHER\\DCIM\\*.*", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder's attribute byte is 0x10, a file's 0x00.
TEST_F(DC240SimulatorTest, EntriesCarryTheirKindDateTimeAndSize) {
  openCard();
  command(commandFrame(0x99));
  ASSERT_EQ(block("\\DCIM\\100DC240\\*"), Bytes{intact});
  // Five entries: the two dots, DEEP and two pictures. With the leading number that is 102 bytes,
  // which fit one packet.
  const Bytes list = reply(2 + 5 * 20, 258);
  const auto made = card();
  EXPECT_EQ(list[2 + 11], 0x10) << "the folder itself";
  EXPECT_EQ(list[2 + 20 + 11], 0x10) << "the folder above";
  // The first two entries are the dots, so DEEP starts at 2 + 40 = 42 and the first picture at 62.
  // Within an entry the attribute follows the 11 name bytes; time is at 12, date at 14 and the
  // four-byte size at 16, which fills the 20.
  const std::size_t folder = 2 + 2 * 20;
  EXPECT_EQ(list[folder + 11], 0x10) << "a folder";
  EXPECT_EQ(big32(list, folder + 16), 0u);
  const std::size_t picture = folder + 20;
  EXPECT_EQ(list[picture + 11], 0x00) << "a file";
  EXPECT_EQ(big16(list, picture + 12), made[0].fatTime);
  EXPECT_EQ(big16(list, picture + 14), made[0].fatDate);
  EXPECT_EQ(big32(list, picture + 16), made[0].bytes.size());
}

TEST_F(DC240SimulatorTest, FileInformationGivesTheThumbnailAndTheFile) {
  // The picture in 101DC240 a JPEG picture of one colour: its thumbnail
  // must show that colour.
  auto made = card();
  // One flat colour comes through both encodings nearly unchanged, so the middle pixel can be
  // checked against known numbers.
  sim::RgbImage orange{640, 480, {}};
  for (int i = 0; i < 640 * 480; ++i) orange.pixels.insert(orange.pixels.end(), {230, 120, 20});
  made[2].bytes = sim::JpegCodec::encode(orange, 90);
  camera.setPictures(made);
  openCard();
  const std::string name = "\\PCCARD\\DCIM\\101DC240\\DCP00003.JPG";
  command(commandFrame(0x91));
  ASSERT_EQ(block(name), Bytes{intact});
  const Bytes info = reply(256, 258);
  // A table (0x01) for a file the DC240 (5) made, a JPEG file (3).
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 3), (Bytes{0x01, 0x05, 0x03}));
  EXPECT_EQ(info[6], 0);
  // The thumbnail's length in bytes is at 92, then its height at 96 and its width at 98, height
  // first. The length of the picture file itself is at 104.
  const std::uint32_t size = big32(info, 92);
  EXPECT_EQ(big16(info, 96), 120);
  EXPECT_EQ(big16(info, 98), 160);
  EXPECT_EQ(big32(info, 104), made[2].bytes.size());

  // The thumbnail comes in exactly the size the information gave.
  command(commandFrame(0x93, 0, 0, 2));
  ASSERT_EQ(block(name), Bytes{intact});
  const Bytes thumbnail = reply(size, 514);
  ASSERT_GE(thumbnail.size(), 4u);
  // reply() cuts to the length asked for, so this fails just when packets were missing. Whether
  // the size was right shows in the end marker below: one byte too many would leave filling last,
  // one too few would cut the marker.
  ASSERT_EQ(thumbnail.size(), size);
  EXPECT_EQ(Bytes(thumbnail.begin(), thumbnail.begin() + 2), (Bytes{0xFF, 0xD8}));
  EXPECT_EQ(Bytes(thumbnail.end() - 2, thumbnail.end()), (Bytes{0xFF, 0xD9})) << "cut nor padded";
  const auto decoded = sim::JpegCodec::decode(thumbnail);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 160);
  EXPECT_EQ(decoded->height, 120);
  // Row 60, column 80 of 160 columns is pixel 9680, and with three bytes a pixel that is offset
  // 29040.
  const std::uint8_t* middle = decoded->pixels.data() + (60 * 160 + 80) * 3;
  EXPECT_NEAR(middle[0], 230, 8);
  EXPECT_NEAR(middle[1], 120, 8);
  EXPECT_NEAR(middle[2], 20, 8);
}

// A status table (0x01) of the model whose code follows: 5 for the DC240,
// 6 for the DC280.
struct InformationCase {
  const char* name;
  const sim::KodakFlavour* flavour;
  Bytes head;
};

void PrintTo(const InformationCase& c, std::ostream* os) { *os << c.name; }

class DC240SimulatorInformation : public DC240SimulatorTest,
                                  public testing::WithParamInterface<InformationCase> {
 protected:
  // GoogleTest sets the parameter before it builds the fixture, so GetParam() may be used this
  // early.
  DC240SimulatorInformation() : DC240SimulatorTest(*GetParam().flavour) {}
};

TEST_P(DC240SimulatorInformation, IsAStatusTableOfTheModelWithTheCardCountAtFourteen) {
  command(commandFrame(0x7F));
  const Bytes info = reply(256, 258);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 2), GetParam().head);
  // All six pictures of card() count, NOTES.TXT and the one in DEEP among them; the card need not
  // be opened for this.
  EXPECT_EQ(big16(info, 14), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DC240SimulatorInformation,
    testing::Values(InformationCase{"Dc240", &sim::KodakFlavour::dc240(), {0x01, 0x05}},
                    InformationCase{"Dc280", &sim::KodakFlavour::dc280(), {0x01, 0x06}}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x2A sets the packets of pictures and thumbnails to the size the host
// asked for, 2A 00 04 02 for 1026 bytes as one host sends it.
struct HostPacketCase {
  const char* name;
  std::uint8_t high;
  std::uint8_t low;
  // The whole packet with its leading byte and checksum, as in reply(): 1026 means 1024 bytes of
  // data.
  std::size_t size;
};

void PrintTo(const HostPacketCase& c, std::ostream* os) { *os << c.name; }

class DC240SimulatorHostPacket : public DC240SimulatorTest,
                                 public testing::WithParamInterface<HostPacketCase> {};

TEST_P(DC240SimulatorHostPacket, CarriesPicturesAndThumbnailsInThePacketsAskedFor) {
  const auto made = card();
  // The size is set once and holds for the commands after it, both the picture and the thumbnail.
  // The 800 bytes of the picture take four packets of 258, two of 514, or one of the larger two.
  command(commandFrame(0x2A, GetParam().high, GetParam().low));
  EXPECT_EQ(host->receive(1), Bytes{done});
  openCard();
  const std::string name = "\\PCCARD\\DCIM\\101DC240\\DCP00003.JPG";
  command(commandFrame(0x9A));
  ASSERT_EQ(block(name), Bytes{intact});
  EXPECT_EQ(reply(made[2].bytes.size(), GetParam().size), made[2].bytes);
  command(commandFrame(0x93, 0, 0, 2));
  ASSERT_EQ(block(name), Bytes{intact});
  // The expected thumbnail is worked out here because reply() needs its length beforehand, and
  // this test does not read it from the file information.
  const Bytes thumbnail = sim::jpegThumbnail(made[2].bytes);
  EXPECT_EQ(reply(thumbnail.size(), GetParam().size), thumbnail);
  // The information and the listings keep their 258.
  command(commandFrame(0x91));
  ASSERT_EQ(block(name), Bytes{intact});
  EXPECT_EQ(big32(reply(256, 258), 104), made[2].bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Sizes, DC240SimulatorHostPacket,
                         testing::Values(HostPacketCase{"Of258", 0x01, 0x02, 258},
                                         HostPacketCase{"Of514", 0x02, 0x02, 514},
                                         HostPacketCase{"Of1026", 0x04, 0x02, 1026},
                                         HostPacketCase{"Of2050", 0x08, 0x02, 2050}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC240SimulatorTest, SendsPicturesIn514BytePacketsUntilAskedForOthers) {
  openCard();
  command(commandFrame(0x9A));
  // No 0x2A went out before this, so the 800 bytes come as 512 and 288, the second packet filled
  // up.
  ASSERT_EQ(block("\\PCCARD\\DCIM\\101DC240\\DCP00003.JPG"), Bytes{intact});
  EXPECT_EQ(reply(card()[2].bytes.size(), 514), card()[2].bytes);
}

struct BlockCase {
  const char* name;
  std::string text;
  // The camera's answer to the file block, not to the command: 0x9A is accepted in all these
  // cases, and the name is judged afterwards.
  std::uint8_t answer;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class DC240SimulatorFileBlock : public DC240SimulatorTest,
                                public testing::WithParamInterface<BlockCase> {};

TEST_P(DC240SimulatorFileBlock, NamesThePictureInItsFolder) {
  openCard();
  command(commandFrame(0x9A));
  EXPECT_EQ(block(GetParam().text), Bytes{GetParam().answer});
  // After a refusal no packets follow, so a reply is read just for a name that was taken. Its 600
  // bytes are the size of the first picture of card().
  if (GetParam().answer == intact) {
    EXPECT_EQ(reply(600, 514), card()[0].bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DC240SimulatorFileBlock,
    testing::Values(BlockCase{"InItsFolder", "\\PCCARD\\DCIM\\100DC240\\DCP00001.JPG", intact},
                    BlockCase{"WithoutItsFolder", "\\PCCARD\\DCIM\\DCP00001.JPG", cannotDo},
                    BlockCase{"WithoutTheCard", "\\DCIM\\100DC240\\DCP00001.JPG", intact},
                    BlockCase{"FromAnotherCard", "\\OTHER\\DCIM\\100DC240\\DCP00001.JPG", cannotDo},
                    BlockCase{"InAnotherFolder", "\\PCCARD\\DCIM\\101DC240\\DCP00001.JPG",
                              cannotDo},
                    BlockCase{"AFolder", "\\PCCARD\\DCIM\\100DC240", cannotDo}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  // The card is opened where the frame itself should be the reason for the refusal. For the closed
  // card the frame is the very one listing() uses with success after openCard().
  bool cardOpen;
  Bytes frame;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DC240SimulatorRefusal : public DC240SimulatorTest,
                              public testing::WithParamInterface<RefusalCase> {};

TEST_P(DC240SimulatorRefusal, IsAnsweredE2) {
  if (GetParam().cardOpen) openCard();
  EXPECT_EQ(answer(GetParam().frame), Bytes{cannotDo});
  // The refusal must leave the camera ready: the next command is accepted straight away.
  command(commandFrame(0x7F));
}

// The packet size 0x0400 is 1024 and is refused, while 0x0402, two bytes more, is accepted in the
// suite above.
INSTANTIATE_TEST_SUITE_P(
    Commands, DC240SimulatorRefusal,
    testing::Values(RefusalCase{"GreyThumbnail", true, commandFrame(0x93, 0, 0, 0)},
                    RefusalCase{"RawColourThumbnail", true, commandFrame(0x93, 0, 0, 1)},
                    RefusalCase{"ListingWithTheCardClosed", false, commandFrame(0x99, 1)},
                    RefusalCase{"ListingOfAnotherKind", true, commandFrame(0x99, 2)},
                    RefusalCase{"NoHostPacketSize", false, commandFrame(0x2A)},
                    RefusalCase{"HostPacketSizeOfNoPacket", false, commandFrame(0x2A, 0x04, 0x00)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC240SimulatorTest, DeleteTakesOnlyThePictureOfThatFolder) {
  auto made = inFolders(test::madeUpPictures({600, 700}), {"100DC240", "101DC240"});
  // Both pictures now have the same name, so the folder alone tells them apart; a delete that went
  // by name could take the wrong one or both.
  made[1].name = made[0].name;
  camera.setPictures(made);
  openCard();
  command(commandFrame(0x9D));
  ASSERT_EQ(block("\\PCCARD\\DCIM\\101DC240\\DCP00001.JPG"), Bytes{intact});
  EXPECT_EQ(host->receive(1), Bytes{done});
  const auto left = camera.pictures();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].folder, "100DC240");
}

struct CardCase {
  const char* name;
  const sim::KodakFlavour* flavour;
  std::size_t pictures;
  // The folder of each picture in the order the camera holds them, so its length equals the number
  // of pictures.
  std::vector<std::string> folders;
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class DC240TreeCard : public testing::TestWithParam<CardCase> {};

TEST_P(DC240TreeCard, SpreadsThePicturesAsTheCameraWould) {
  // This camera is not started and has no host; the card is filled and read back directly.
  sim::KodakSimulator camera(*GetParam().flavour);
  sim::fillTreeCard(camera,
                    test::madeUpPictures(std::vector<std::size_t>(GetParam().pictures, 10)));
  std::vector<std::string> folders;
  for (const auto& picture : camera.pictures()) folders.push_back(picture.folder);
  EXPECT_EQ(folders, GetParam().folders);
  const auto all = camera.folders();
  // The model is told by the address of its flavour, which works as long as dc240() returns the
  // same object at each call.
  const std::string model = GetParam().flavour == &sim::KodakFlavour::dc240() ? "DC240" : "DC280";
  // The folder 102 of the model is expected even where no picture went into it, so an empty card
  // has it too.
  EXPECT_NE(std::find(all.begin(), all.end(), "102" + model), all.end());
}

// Five pictures go two to folder 100, two to 101 and the last to the other model's folder; four go
// two, one and one. With two, each of the model's own folders gets one and the other model's gets
// none.
INSTANTIATE_TEST_SUITE_P(
    Cards, DC240TreeCard,
    testing::Values(CardCase{"Dc240",
                             &sim::KodakFlavour::dc240(),
                             5,
                             {"100DC240", "100DC240", "101DC240", "101DC240", "100DC280"}},
                    CardCase{"Dc280",
                             &sim::KodakFlavour::dc280(),
                             4,
                             {"100DC280", "100DC280", "101DC280", "100DC240"}},
                    CardCase{
                        "TwoStayInView", &sim::KodakFlavour::dc240(), 2, {"100DC240", "101DC240"}},
                    CardCase{"None", &sim::KodakFlavour::dc240(), 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
