/*
 * Plays the host against a KodakSimulator on a serial device and checks the bytes in both
 * directions. The fixture starts a camera with three pictures and opens its port; its helpers
 * build on each other, from one accepted command through one checked packet to a whole
 * acknowledged reply. The camera's own state, such as its speed, open card and counters, changes
 * apart from the test's steps, so tests wait for it before going on. Faults, flavours and
 * parameterised suites cover damaged replies, time-outs, BREAKs, speed changes and model
 * differences.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>

#include "sim/JpegCodec.h"
#include "sim/KodakSimulator.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using sim::KodakFaults;
using sim::KodakFlavour;
using sim::KodakSimulator;
using sim::Picture;
using test::Bytes;
using test::commandFrame;
using test::dataFrame;
using test::fileBlock;
using test::SerialHost;

// Answers of one byte. 0xD2 and 0xE3 go both ways: the camera answers a data frame with them, and
// the host answers a reply packet.
constexpr std::uint8_t accepted = 0xD1;
constexpr std::uint8_t intact = 0xD2;
constexpr std::uint8_t again = 0xE3;
constexpr std::uint8_t done = 0x00;
constexpr std::uint8_t unknownCommand = 0xE1;
constexpr std::uint8_t cannotDo = 0xE2;
const std::string cardDirectory = "\\PCCARD\\DCIMAGES\\";

// Bytes that count up from the given one and wrap after 255: counting(3, 254) is 254, 255, 0.
// Another start gives other contents, which lets tests tell pictures apart.
Bytes counting(std::size_t size, std::uint8_t from = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

// The default date is (19 << 9) | (7 << 5) | 3, 3 July 1999; the default time is (9 << 11) | (12
// << 5) | 9, 09:12:18, as FAT counts seconds in twos.
Picture picture(const std::string& name, Bytes bytes, std::uint16_t date = 0x26E3,
                std::uint16_t time = 0x4989) {
  Picture result;
  result.name = name;
  result.fatDate = date;
  result.fatTime = time;
  result.bytes = std::move(bytes);
  return result;
}

// Picture i has 100 + i bytes counting up from i, so the first one equals counting(101, 1) and
// tests can rebuild its contents. The day of the month is i as well, which keeps the dates valid
// up to a count of 31.
std::vector<Picture> numberedPictures(std::size_t count) {
  std::vector<Picture> pictures;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string name =
        "DCP" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ".JPG";
    pictures.push_back(picture(name, counting(100 + i, static_cast<std::uint8_t>(i)),
                               sim::fatDate(1999, 7, static_cast<int>(i)),
                               sim::fatTime(10, static_cast<int>(i), 0)));
  }
  return pictures;
}

// The checksum of a packet's data. Callers pass a range without the control byte in front and the
// checksum at the end.
std::uint8_t xorOf(Bytes::const_iterator from, Bytes::const_iterator to) {
  std::uint8_t sum = 0;
  for (; from != to; ++from) sum ^= *from;
  return sum;
}

// What a receiver at the wrong speed makes of a byte: zeros, then ones.
bool isFramingGarbage(std::uint8_t byte) {
  // Inverted, such a byte is a run of ones from the lowest bit, and adding 1 to that clears the
  // whole run. 0xF0 inverts to 0x0F, and 0x0F & 0x10 is 0; the genuine answer 0xD1 inverts to
  // 0x2E, and 0x2E & 0x2F is not 0.
  const auto ones = static_cast<std::uint8_t>(~byte);
  return byte != 0 && (ones & static_cast<std::uint8_t>(ones + 1)) == 0;
}

// A DC210 that waits for the host only briefly, for the tests that wait its
// time-out out.
KodakFlavour quickDc210() {
  KodakFlavour flavour = KodakFlavour::dc210();
  flavour.hostTimeout = 300ms;
  return flavour;
}

class KodakSimulatorTest : public testing::Test {
 protected:
  // The flavour is fixed when the camera is built, before SetUp() starts it, so fixtures for other
  // models or timings pass theirs in here.
  explicit KodakSimulatorTest(const KodakFlavour& flavour = KodakFlavour::dc210())
      : camera(flavour) {}

  void SetUp() override {
    camera.setPictures(numberedPictures(3));
    camera.start();
    openHost();
  }

  void openHost() {
    // The count is taken before opening, so the wait below ends with this open and not an earlier
    // one. Tests that open again first close the old host and wait for closes().
    const int opens = camera.opens();
    host = std::make_unique<SerialHost>(camera.devicePath());
    ASSERT_TRUE(host->isOpen());
    ASSERT_TRUE(test::waitFor([&] { return camera.opens() == opens + 1; }));
  }

  // Sends a command and expects it accepted.
  void command(const Bytes& frame) {
    // A failed ASSERT leaves this helper but not the test that called it, so later failures in the
    // same test may just follow from the first.
    host->send(frame);
    ASSERT_EQ(host->receive(1), Bytes{accepted});
  }

  // The byte the camera answers the frame with.
  Bytes answer(const Bytes& frame) {
    host->send(frame);
    // Empty when no byte arrives in time, which tests use to expect silence.
    return host->receive(1);
  }

  // The command is answered twice: 0xD1 on acceptance, then 0x00 when the card is open. The file
  // commands are refused with 0xE2 without this.
  void openCard() {
    command(commandFrame(0x96));
    ASSERT_EQ(host->receive(1), Bytes{done});
    ASSERT_TRUE(camera.cardOpen());
  }

  // Moves camera and host to the rate. No completion byte follows the
  // change; the host's look-out for one outlasts the camera's settling time.
  void changeSpeed(std::uint32_t rate, std::uint8_t high, std::uint8_t low) {
    // The command has to go out at the old speed, and the host moves only after the camera has.
    // The two parameters hold the first four digits of the rate, one in each half byte: 57600 is
    // 0x57, 0x60 and 115200 is 0x11, 0x52.
    command(commandFrame(0x41, high, low));
    ASSERT_TRUE(test::waitFor([&] { return camera.lineSpeed() == rate; }));
    ASSERT_EQ(host->port().setBitRate(rate), 0);
    // A shorter wait while nothing is expected; the longer one is put back afterwards because the
    // next replies may need it.
    host->setReadTimeout(20);
    EXPECT_TRUE(host->receive(1).empty());
    host->setReadTimeout(300);
  }

  // A BREAK from the host, once the camera has seen it begin.
  void sendBreak() {
    // The line is held until the camera has counted the BREAK, so that it can't be too short to
    // notice. The count may rise before the reset is finished, so tests that depend on the reset
    // wait for its effect themselves.
    const int breaks = camera.breaks();
    ASSERT_EQ(host->port().setBreak(true), 0);
    ASSERT_TRUE(test::waitFor([&] { return camera.breaks() == breaks + 1; }));
    ASSERT_EQ(host->port().setBreak(false), 0);
  }

  // Whether nothing more comes from the camera for a short while.
  bool quiet() {
    host->setReadTimeout(5);
    // A byte that does arrive is used up by this look.
    const bool nothing = host->receive(1).empty();
    host->setReadTimeout(300);
    return nothing;
  }

  // Reads one reply packet of the given size and checks its framing.
  Bytes packet(std::size_t size) {
    // The size counts the control byte in front and the checksum at the end: a packet of 258
    // carries 256 bytes of data. Only the data is returned.
    const Bytes bytes = host->receive(size);
    EXPECT_EQ(bytes.size(), size);
    // Leaves before front() and back() are used on what may be an empty vector; the empty result
    // also tells reply() to stop.
    if (bytes.size() != size) return {};
    EXPECT_EQ(bytes.front(), 0x01);
    EXPECT_EQ(xorOf(bytes.begin() + 1, bytes.end() - 1), bytes.back());
    return Bytes(bytes.begin() + 1, bytes.end() - 1);
  }

  // A whole reply of length bytes in packets of size, answered 0xD2.
  Bytes reply(std::size_t length, std::size_t size, std::size_t expectedPackets) {
    // The last packet is padded, so whole packets are gathered and the surplus cut off at the end:
    // 602 bytes in packets of 258 take three, which bring 768.
    Bytes data;
    std::size_t packets = 0;
    while (data.size() < length) {
      const Bytes piece = packet(size);
      // Without this a silent camera would keep the loop running forever, as data would not grow.
      if (piece.empty()) return data;
      ++packets;
      data.insert(data.end(), piece.begin(), piece.end());
      // Each acknowledgement brings the next packet, and the one for the last packet brings the
      // closing 0x00.
      host->send({intact});
    }
    EXPECT_EQ(packets, expectedPackets);
    EXPECT_EQ(host->receive(1), Bytes{done});
    data.resize(length);
    return data;
  }

  // Declared before the host, so it is destroyed after it: the port closes while the camera still
  // exists.
  KodakSimulator camera;
  std::unique_ptr<SerialHost> host;
};

class QuickKodakTest : public KodakSimulatorTest {
 protected:
  QuickKodakTest() : KodakSimulatorTest(quickDc210()) {}
};

TEST_F(KodakSimulatorTest, SpeedChangeMovesTheCameraAfterItsAcceptance) {
  // Spelt out byte by byte to pin the layout of a command frame: the code, a zero, the speed
  // digits in bytes 2 and 3, further parameters of zero and 0x1A at the end.
  const Bytes frame{0x41, 0x00, 0x11, 0x52, 0x00, 0x00, 0x00, 0x1A};
  command(frame);
  EXPECT_TRUE(test::waitFor([&] { return camera.lineSpeed() == 115200; }));
  EXPECT_EQ(camera.transcript(), frame);
  // No completion byte follows a speed change.
  host->setReadTimeout(20);
  EXPECT_TRUE(host->receive(1).empty());

  ASSERT_EQ(host->port().setBitRate(115200), 0);
  host->setReadTimeout(300);
  command(commandFrame(0x7F));
  EXPECT_EQ(reply(256, 258, 1).size(), 256u);
}

TEST_F(KodakSimulatorTest, SpeedCodesAreBcd) {
  // Each change starts from the speed that the previous case left, and the last one leads back to
  // 9600. The information reply after each change proves that both sides agree.
  const struct {
    std::uint8_t high;
    std::uint8_t low;
    std::uint32_t rate;
  } cases[] = {{0x19, 0x20, 19200},
               {0x38, 0x40, 38400},
               {0x57, 0x60, 57600},
               {0x23, 0x04, 230400},
               {0x96, 0x00, 9600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    changeSpeed(c.rate, c.high, c.low);
    command(commandFrame(0x7F));
    EXPECT_EQ(reply(256, 258, 1).size(), 256u);
  }
}

TEST_F(KodakSimulatorTest, InformationReplyHasTheDc210Layout) {
  camera.setPictures(numberedPictures(30));
  command(commandFrame(0x7F));
  const Bytes info = reply(256, 258, 1);
  // The indexes count from the first data byte, as reply() has removed the framing. Bytes 56 and
  // 57 are the number of pictures, high byte first: 0x001E is 30.
  ASSERT_EQ(info.size(), 256u);
  EXPECT_EQ(info[1], 6) << "the camera type";
  EXPECT_EQ(info[22], 1) << "the picture size";
  EXPECT_EQ(info[23], 3) << "the file type";
  EXPECT_EQ(info[30], 0x01) << "a card in the slot";
  EXPECT_EQ(info[33], 1) << "the camera mode";
  EXPECT_EQ(info[56], 0x00);
  EXPECT_EQ(info[57], 0x1E);
}

TEST_F(KodakSimulatorTest, ThirtyPicturesListInThreePacketsOf258) {
  std::vector<Picture> pictures = numberedPictures(30);
  // A short name with an extension of two letters, to show how both parts are padded in the list.
  pictures[4].name = "ABC123.JP";
  camera.setPictures(pictures);
  command(commandFrame(0x4A));
  // Two bytes of count and 30 entries of 20 bytes make 602.
  const Bytes list = reply(602, 258, 3);
  ASSERT_EQ(list.size(), 602u);
  EXPECT_EQ(list[0], 0x00);
  EXPECT_EQ(list[1], 0x1E);

  // An entry holds eleven characters of name without the dot, a zero, then time, date and size
  // with their high bytes first.
  const Bytes first(list.begin() + 2, list.begin() + 22);
  const std::string name(first.begin(), first.begin() + 11);
  EXPECT_EQ(name, "DCP00001JPG");
  EXPECT_EQ(first[11], 0x00);
  // 10:01:00 is (10 << 11) | (1 << 5), 1 July 1999 (19 << 9) | (7 << 5) | 1.
  EXPECT_EQ((Bytes{first[12], first[13], first[14], first[15]}), (Bytes{0x50, 0x20, 0x26, 0xE1}));
  EXPECT_EQ((Bytes{first[16], first[17], first[18], first[19]}), (Bytes{0, 0, 0, 101}));

  // The fifth entry starts at 2 + 4 * 20 = 82. Its name is filled to eight characters and its
  // extension to three.
  const std::string fifth(list.begin() + 2 + 4 * 20, list.begin() + 2 + 4 * 20 + 11);
  EXPECT_EQ(fifth, "ABC123  JP ");
  const std::string last(list.begin() + 2 + 29 * 20, list.begin() + 2 + 29 * 20 + 11);
  EXPECT_EQ(last, "DCP00030JPG");
}

TEST_F(KodakSimulatorTest, EmptyCardListsACountOfZero) {
  camera.setPictures({});
  command(commandFrame(0x4A));
  // Even an empty list takes a whole packet, of which only the two bytes of count matter.
  EXPECT_EQ(reply(2, 258, 1), (Bytes{0, 0}));
}

TEST_F(KodakSimulatorTest, ThousandByteFileComesInTwoPacketsOf514) {
  const Bytes bytes = counting(1000, 3);
  camera.setPictures({picture("DCP00001.JPG", bytes)});
  openCard();
  // Cleared after the card is open, so that the transcript compared at the end starts with the
  // send command.
  camera.clearTranscript();
  const Bytes frame = dataFrame(fileBlock(cardDirectory + "DCP00001.JPG"));
  command(commandFrame(0x9A));
  host->send(frame);
  ASSERT_EQ(host->receive(1), Bytes{intact});

  const Bytes first = packet(514);
  host->send({intact});
  const Bytes second = packet(514);
  host->send({intact});
  EXPECT_EQ(host->receive(1), Bytes{done});
  ASSERT_EQ(first.size(), 512u);
  ASSERT_EQ(second.size(), 512u);
  EXPECT_EQ(Bytes(first.begin(), first.end()), Bytes(bytes.begin(), bytes.begin() + 512));
  // The first packet took 512 of the 1000 bytes, so 488 are left and the remaining 24 of the
  // second are zeros.
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 488), Bytes(bytes.begin() + 512, bytes.end()));
  EXPECT_EQ(Bytes(second.begin() + 488, second.end()), Bytes(24, 0));

  // What the host sent, in order: the command, the data frame and one 0xD2 for each packet.
  Bytes expected = commandFrame(0x9A);
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.insert(expected.end(), {intact, intact});
  EXPECT_EQ(camera.transcript(), expected);
}

// The camera reads a file block's text up to its first zero, its own name for
// the picture, and nothing after it: hosts send the marks (zeros, eight 0xFF,
// two zeros), zeros instead, or whatever their buffer held.
struct FileBlockCase {
  const char* name;
  Bytes block;
  std::uint8_t answer;
};

// Works on a copy, so the shared exact block stays as it is for the other cases. at() throws when
// the position lies outside the block.
Bytes changed(Bytes block, std::size_t at, std::uint8_t value) {
  block.at(at) = value;
  return block;
}

// Built from cardDirectory during start-up, so it has to stay below it: constants in one file are
// initialised in the order in which they are defined.
const Bytes exactBlock = fileBlock(cardDirectory + "DCP00001.JPG");

// Fills from the first position up to, but not including, the second.
Bytes filled(Bytes block, std::size_t from, std::size_t to, std::uint8_t value) {
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(from),
            block.begin() + static_cast<std::ptrdiff_t>(to), value);
  return block;
}

class FileBlock : public KodakSimulatorTest, public testing::WithParamInterface<FileBlockCase> {};

TEST_P(FileBlock, IsCheckedWhole) {
  camera.setPictures({picture("DCP00001.JPG", counting(10)), picture("ABC123.JP", counting(20))});
  openCard();
  command(commandFrame(0x9A));
  host->send(dataFrame(GetParam().block));
  ASSERT_EQ(host->receive(1), Bytes{GetParam().answer});
  if (GetParam().answer == intact) {
    // Either picture fits into one packet. Asking for 10 bytes cuts the longer one, as only the
    // arrival of a file matters here.
    EXPECT_GT(reply(10, 514, 1).size(), 0u);
  } else {
    EXPECT_TRUE(quiet());
  }
  // Either way the camera takes the next command.
  command(commandFrame(0x7F));
}

// Directory and name take 17 + 12 = 29 characters, so byte 29 is the zero that ends the text and
// changes from byte 40 on go unnoticed. Filling bytes 29 to 47 with "X" removes that zero: the
// text then runs through the marks to byte 56 and names no picture. "ABC123.JP" must be padded to
// be found.
INSTANTIATE_TEST_SUITE_P(
    Fields, FileBlock,
    testing::Values(
        FileBlockCase{"Exact", exactBlock, intact},
        FileBlockCase{"PaddedAsListed", fileBlock(cardDirectory + "ABC123  .JP "), intact},
        FileBlockCase{"UnpaddedName", fileBlock(cardDirectory + "ABC123.JP"), cannotDo},
        FileBlockCase{"LowerCase", fileBlock("\\pccard\\dcimages\\dcp00001.jpg"), cannotDo},
        FileBlockCase{"NoDirectory", fileBlock("DCP00001.JPG"), cannotDo},
        FileBlockCase{"AnotherDirectory", fileBlock("\\PCCARD\\DCIM\\DCP00001.JPG"), cannotDo},
        FileBlockCase{"NoSuchPicture", fileBlock(cardDirectory + "DCP00009.JPG"), cannotDo},
        FileBlockCase{"TextAfterTheZero", changed(exactBlock, 40, 'X'), intact},
        FileBlockCase{"Byte47", changed(exactBlock, 47, 0x01), intact},
        FileBlockCase{"Byte48", changed(exactBlock, 48, 0x00), intact},
        FileBlockCase{"Byte55", changed(exactBlock, 55, 0xFE), intact},
        FileBlockCase{"Byte56", changed(exactBlock, 56, 0xFF), intact},
        FileBlockCase{"Byte57", changed(exactBlock, 57, 0x01), intact},
        FileBlockCase{"ZerosForTheMarks", filled(exactBlock, 48, 56, 0x00), intact},
        FileBlockCase{"NameRunningOn", filled(exactBlock, 29, 48, 'X'), cannotDo},
        FileBlockCase{"NoZeroAnywhere", filled(filled(exactBlock, 29, 48, 'X'), 56, 58, 0xFF),
                      cannotDo}),
    [](const auto& info) { return std::string(info.param.name); });

// Send file, thumbnail and delete all take their picture from the block.
TEST_F(KodakSimulatorTest, EveryFileCommandChecksItsBlock) {
  openCard();
  const Bytes wrong = dataFrame(fileBlock(cardDirectory + "dcp00001.jpg"));
  const Bytes right = dataFrame(fileBlock(cardDirectory + "DCP00001.JPG"));
  // The delete has to be last, because the other two commands need the same picture.
  for (const std::uint8_t code : {0x9A, 0x93, 0x9D}) {
    SCOPED_TRACE(int(code));
    command(commandFrame(code));
    host->send(wrong);
    EXPECT_EQ(host->receive(1), Bytes{cannotDo});
    EXPECT_TRUE(quiet());
    command(commandFrame(code));
    host->send(right);
    EXPECT_EQ(host->receive(1), Bytes{intact});
    if (code == 0x9A) {
      EXPECT_EQ(reply(101, 514, 1), counting(101, 1));
    } else if (code == 0x93) {
      // A grey thumbnail has 96 * 72 / 2 = 3456 bytes, and four packets of 1024 bytes of data are
      // needed for it.
      EXPECT_EQ(reply(3456, 1026, 4).size(), 3456u);
    } else {
      EXPECT_EQ(host->receive(1), Bytes{done});
    }
  }
  // Three pictures less one: the refused delete removed nothing.
  EXPECT_EQ(camera.pictures().size(), 2u);
}

TEST_F(KodakSimulatorTest, ReplyPacketAnsweredE3IsSentAgain) {
  command(commandFrame(0x7F));
  // Received without packet() and reply(), because the test compares the whole packet with its
  // framing and sends its own answer.
  const Bytes first = host->receive(258);
  host->send({again});
  const Bytes second = host->receive(258);
  EXPECT_EQ(first, second);
  host->send({intact});
  EXPECT_EQ(host->receive(1), Bytes{done});
}

TEST_F(KodakSimulatorTest, DataFrameWithABadChecksumIsAnsweredE3) {
  openCard();
  command(commandFrame(0x9A));
  Bytes frame = dataFrame(fileBlock(cardDirectory + "DCP00002.JPG"));
  Bytes broken = frame;
  // Flips one bit of the checksum and leaves the data as it was.
  broken.back() ^= 0x01;
  host->send(broken);
  EXPECT_EQ(host->receive(1), Bytes{again});
  // The camera is still waiting for the data frame, so the host repeats that alone and not the
  // command.
  host->send(frame);
  EXPECT_EQ(host->receive(1), Bytes{intact});
  EXPECT_EQ(reply(102, 514, 1), counting(102, 2));
}

TEST_F(KodakSimulatorTest, DeleteTakesThePictureOffTheCard) {
  openCard();
  command(commandFrame(0x9D));
  host->send(dataFrame(fileBlock(cardDirectory + "DCP00002.JPG")));
  // 0xD2 tells that the frame arrived whole, 0x00 that the delete is done.
  EXPECT_EQ(host->receive(1), Bytes{intact});
  EXPECT_EQ(host->receive(1), Bytes{done});
  const std::vector<Picture> left = camera.pictures();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].name, "DCP00001.JPG");
  EXPECT_EQ(left[1].name, "DCP00003.JPG");

  command(commandFrame(0x4A));
  // Two entries are left: 2 + 2 * 20 = 42 bytes.
  const Bytes list = reply(42, 258, 1);
  EXPECT_EQ(list[1], 2);
}

TEST_F(KodakSimulatorTest, CardOpensAndCloses) {
  EXPECT_FALSE(camera.cardOpen());
  command(commandFrame(0x96));
  EXPECT_EQ(host->receive(1), Bytes{done});
  EXPECT_TRUE(camera.cardOpen());
  command(commandFrame(0x97));
  EXPECT_EQ(host->receive(1), Bytes{done});
  EXPECT_FALSE(camera.cardOpen());
}

// 0xE1 for a command the camera does not know or a frame not made as it
// must be: unused parameters 0, 0x1A at the end.
TEST_F(KodakSimulatorTest, UnknownCommandsAndMalformedFramesAreAnsweredE1) {
  // With the card open, a refusal below can come only from the frame itself and not from a closed
  // card.
  openCard();
  const Bytes frames[] = {
      commandFrame(0x51),
      commandFrame(0x99),
      commandFrame(0x2A),
      {0x7F, 0, 0, 0, 0, 0, 0, 0x1B},
      {0x7F, 0, 0, 0, 0, 0, 0, 0x00},
      commandFrame(0x7F, 0, 0, 0, 0, 0, 0x01),  // parameter 1
      commandFrame(0x7F, 0, 0, 0, 0, 0x01),     // parameter 6
      commandFrame(0x4A, 0, 0, 0, 0, 0, 0x01),  // the card flag of another model
      commandFrame(0x41, 0x11, 0x52, 0x01),     // parameter 4 besides the speed
      commandFrame(0x93, 0x01, 0, 0x01),        // parameter 2 besides the kind
      commandFrame(0x9A, 0, 0, 0, 0x01),
      commandFrame(0x9D, 0, 0x01),
      commandFrame(0x96, 0x01),
  };
  for (const Bytes& frame : frames) {
    EXPECT_EQ(answer(frame), Bytes{unknownCommand}) << int(frame[0]);
  }
  // The malformed speed command carried valid digits for 115200, but must not have moved the
  // camera.
  EXPECT_EQ(camera.lineSpeed(), 9600u);
  command(commandFrame(0x7F));
}

// 0xE2 for a command the camera knows but cannot carry out.
TEST_F(KodakSimulatorTest, CommandsTheCameraCannotCarryOutAreAnsweredE2) {
  // The flag is the state that the card must be in for the refusal to have the named cause. The
  // loop opens or closes the card only when that differs from the present state.
  const struct {
    const char* what;
    Bytes frame;
    bool cardOpen;
  } cases[] = {
      {"a speed it has not", commandFrame(0x41, 0x14, 0x40), true},
      {"a thumbnail kind it has not", commandFrame(0x93, 0, 0, 2), true},
      {"a file while the card is closed", commandFrame(0x9A), false},
      {"a thumbnail while the card is closed", commandFrame(0x93, 0, 0, 1), false},
      {"a delete while the card is closed", commandFrame(0x9D), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cardOpen != camera.cardOpen()) {
      command(commandFrame(c.cardOpen ? 0x96 : 0x97));
      ASSERT_EQ(host->receive(1), Bytes{done});
    }
    EXPECT_EQ(answer(c.frame), Bytes{cannotDo});
    EXPECT_TRUE(quiet());
  }
  EXPECT_EQ(camera.lineSpeed(), 9600u);
  // With the card open the file commands are taken.
  openCard();
  command(commandFrame(0x9A));
}

TEST_F(KodakSimulatorTest, RefusedCommandFault) {
  KodakFaults faults;
  faults.refusedCommand = 0x7F;
  // An answer that is no regular refusal, to show that the fault sends whatever it is given. The
  // next command has another code and is accepted as usual.
  faults.refusal = 0x00;
  camera.setFaults(faults);
  host->send(commandFrame(0x7F));
  EXPECT_EQ(host->receive(1), Bytes{0x00});
  command(commandFrame(0x96));
}

TEST_F(KodakSimulatorTest, BadChecksumOnceSpoilsOnlyTheFirstSending) {
  camera.setPictures(numberedPictures(30));
  KodakFaults faults;
  // The number of the packet, counted from 1, and whether repeats of it are spoiled too. The list
  // of 30 pictures has three packets, so the second is one in the middle.
  faults.badChecksum = {2, false};
  camera.setFaults(faults);
  command(commandFrame(0x4A));
  ASSERT_FALSE(packet(258).empty());
  host->send({intact});
  const Bytes spoiled = host->receive(258);
  ASSERT_EQ(spoiled.size(), 258u);
  EXPECT_NE(xorOf(spoiled.begin() + 1, spoiled.end() - 1), spoiled.back());
  host->send({again});
  const Bytes good = host->receive(258);
  EXPECT_EQ(xorOf(good.begin() + 1, good.end() - 1), good.back());
  // The spoiled packet carried the right data; only its last byte differs from the repeat.
  EXPECT_EQ(Bytes(good.begin(), good.end() - 1), Bytes(spoiled.begin(), spoiled.end() - 1));
}

TEST_F(QuickKodakTest, BadChecksumAlwaysSpoilsEverySending) {
  KodakFaults faults;
  faults.badChecksum = {1, true};
  camera.setFaults(faults);
  command(commandFrame(0x7F));
  // Three sendings are answered with 0xE3. The fourth is left unanswered, which starts the
  // camera's time-out.
  for (int sending = 0; sending < 3; ++sending) {
    const Bytes bytes = host->receive(258);
    ASSERT_EQ(bytes.size(), 258u);
    EXPECT_NE(xorOf(bytes.begin() + 1, bytes.end() - 1), bytes.back());
    host->send({again});
  }
  // The camera keeps sending it until the host stops asking.
  ASSERT_EQ(host->receive(258).size(), 258u);
  ASSERT_TRUE(test::waitFor([&] { return camera.hostTimeOuts() == 1; }));
  command(commandFrame(0x96));
}

TEST_F(KodakSimulatorTest, WrongControlByteFault) {
  KodakFaults faults;
  faults.wrongControlByte = {1, false};
  faults.controlByte = 0x02;
  camera.setFaults(faults);
  command(commandFrame(0x7F));
  const Bytes bytes = host->receive(258);
  ASSERT_EQ(bytes.size(), 258u);
  EXPECT_EQ(bytes.front(), 0x02);
  // The checksum leaves out the control byte, so it still fits although that byte is wrong.
  EXPECT_EQ(xorOf(bytes.begin() + 1, bytes.end() - 1), bytes.back());
}

// A host at twice the camera's speed: its frame reaches the camera as four
// bytes of garbage, which the camera waits to complete until its time-out.
TEST_F(QuickKodakTest, FrameAtTooHighASpeedIsCutShortGarbage) {
  ASSERT_EQ(host->port().setBitRate(19200), 0);
  host->send(commandFrame(0x7F));
  ASSERT_TRUE(test::waitFor([&] { return camera.hostTimeOuts() == 1; }));
  EXPECT_TRUE(quiet());
  // The transcript keeps the bytes as the host sent them, not the garbage that the camera made of
  // them.
  EXPECT_EQ(camera.transcript(), commandFrame(0x7F));

  // Back at the camera's speed the line works again.
  ASSERT_EQ(host->port().setBitRate(9600), 0);
  command(commandFrame(0x7F));
}

TEST_F(KodakSimulatorTest, HostLeftBehindAfterASpeedChangeGetsGarbage) {
  // Sent without changeSpeed(), which would move the host as well.
  command(commandFrame(0x41, 0x11, 0x52));
  ASSERT_TRUE(test::waitFor([&] { return camera.lineSpeed() == 115200; }));
  // Past the settling time (no completion byte comes).
  host->setReadTimeout(20);
  EXPECT_TRUE(host->receive(1).empty());
  host->setReadTimeout(300);
  // 96 bytes of garbage at the camera, refused; the refusal at 115200 is
  // garbage at 9600.
  host->send(commandFrame(0x7F));
  // It is not known how many bytes the garbage makes, so the test asks for more than it needs and
  // lets a shorter wait end the reading. The 96 bytes at the camera are 8 bytes times 115200 /
  // 9600 = 12.
  host->setReadTimeout(50);
  const Bytes got = host->receive(8);
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), isFramingGarbage));
  host->setReadTimeout(300);
  ASSERT_EQ(host->port().setBitRate(115200), 0);
  command(commandFrame(0x7F));
}

// Without a BREAK the camera stays as it was: a host that opens the port at
// 9600 again talks to a camera still at 57600 with its card open.
TEST_F(KodakSimulatorTest, OpeningThePortAgainResetsNothing) {
  openCard();
  changeSpeed(57600, 0x57, 0x60);
  host->close();
  // The close must have been noticed before the next open, or the two could not be told apart.
  ASSERT_TRUE(test::waitFor([&] { return camera.closes() == 1; }));
  openHost();
  host->send(commandFrame(0x7F));
  host->setReadTimeout(50);
  const Bytes got = host->receive(8);
  host->setReadTimeout(300);
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), isFramingGarbage));

  ASSERT_EQ(host->port().setBitRate(57600), 0);
  // A file command is accepted without opening the card again, which proves over the line that the
  // card stayed open.
  command(commandFrame(0x9A));
  host->send(dataFrame(fileBlock(cardDirectory + "DCP00001.JPG")));
  EXPECT_EQ(host->receive(1), Bytes{intact});
  EXPECT_EQ(reply(101, 514, 1), counting(101, 1));
  EXPECT_TRUE(camera.cardOpen());
  EXPECT_EQ(camera.lineSpeed(), 57600u);
  EXPECT_EQ(camera.breaks(), 0);
}

// A BREAK brings the camera back to 9600 with its card closed, whatever its
// speed.
class BreakReset : public KodakSimulatorTest,
                   public testing::WithParamInterface<std::array<std::uint32_t, 3>> {};

TEST_P(BreakReset, BringsTheCameraTo9600WithItsCardClosed) {
  // The array holds the rate and its two speed digits in one type, so the digits are narrowed to
  // bytes when they are used.
  const auto [rate, high, low] = GetParam();
  openCard();
  // The camera starts at 9600, so for that case there is no speed to change and only the card
  // shows the reset.
  if (rate != 9600) {
    changeSpeed(rate, static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low));
  }
  sendBreak();
  // The BREAK is counted when it begins, so the test waits for both effects before it moves the
  // host's port.
  ASSERT_TRUE(test::waitFor([&] { return !camera.cardOpen() && camera.lineSpeed() == 9600; }));
  ASSERT_EQ(host->port().setBitRate(9600), 0);
  command(commandFrame(0x7F));
  EXPECT_EQ(reply(256, 258, 1).size(), 256u);
  EXPECT_EQ(answer(commandFrame(0x9A)), Bytes{cannotDo});
}

INSTANTIATE_TEST_SUITE_P(Speeds, BreakReset,
                         testing::Values(std::array<std::uint32_t, 3>{9600, 0x96, 0x00},
                                         std::array<std::uint32_t, 3>{57600, 0x57, 0x60},
                                         std::array<std::uint32_t, 3>{230400, 0x23, 0x04}));

// The camera greets an open with noise here; a BREAK in the middle of it
// must leave a camera that serves, counting the open once.
TEST_F(KodakSimulatorTest, BreakWhileTheHostOpensLeavesACameraThatServes) {
  // SetUp() has opened the port already. It is closed first, because the noise must be set up
  // before the open that it belongs to.
  host->close();
  ASSERT_TRUE(test::waitFor([&] { return camera.closes() == 1; }));
  sim::LineFaults faults;
  faults.noiseOnOpen = 2000;
  camera.setLineFaults(faults);
  camera.setPacing(true);
  openHost();
  // One byte of noise proves that the BREAK falls after the noise has begun.
  ASSERT_EQ(host->receive(1).size(), 1u);
  sendBreak();
  host->setReadTimeout(20);
  // Reads until nothing comes for a while; noise left over would otherwise be taken for the answer
  // to the next command.
  while (!host->receive(4096).empty()) {
  }
  host->setReadTimeout(300);
  command(commandFrame(0x7F));
  EXPECT_EQ(reply(256, 258, 1).size(), 256u);
  // One open by SetUp() and one here.
  EXPECT_EQ(camera.opens(), 2);
}

TEST_F(KodakSimulatorTest, BreakCutsAReplyShort) {
  camera.setPictures(numberedPictures(30));
  openCard();
  command(commandFrame(0x4A));
  // The packet is read but left unanswered, so the BREAK meets a camera in the middle of its
  // reply.
  ASSERT_FALSE(packet(258).empty());
  sendBreak();
  ASSERT_TRUE(test::waitFor([&] { return !camera.cardOpen(); }));
  // The camera no longer waits for the packet's answer: the next command is
  // taken at once, not dropped.
  command(commandFrame(0x7F));
  EXPECT_EQ(reply(256, 258, 1).size(), 256u);
}

// After its speed change the camera hears nothing for its settling time.
struct SettlingCase {
  const char* name;
  std::chrono::milliseconds settling;
  bool heard;
};

KodakFlavour settlingIn(std::chrono::milliseconds time) {
  KodakFlavour flavour = KodakFlavour::dc210();
  flavour.settlingTime = time;
  return flavour;
}

class Settling : public KodakSimulatorTest, public testing::WithParamInterface<SettlingCase> {
 protected:
  // GoogleTest sets the parameter before it creates the fixture, so GetParam() may be used in the
  // constructor.
  Settling() : KodakSimulatorTest(settlingIn(GetParam().settling)) {}
};

TEST_P(Settling, LosesWhatTheHostSendsAtOnce) {
  // changeSpeed() can't be used here: it waits until the settling time is over, which is the very
  // time under test.
  command(commandFrame(0x41, 0x57, 0x60));
  ASSERT_TRUE(test::waitFor([&] { return camera.lineSpeed() == 57600; }));
  ASSERT_EQ(host->port().setBitRate(57600), 0);
  host->setReadTimeout(150);
  // Sent at once, no pause after the speed change.
  EXPECT_EQ(answer(commandFrame(0x7F)), GetParam().heard ? Bytes{accepted} : Bytes{});
  if (GetParam().heard) {
    EXPECT_EQ(reply(256, 258, 1).size(), 256u);
  } else {
    // The host's wait outlasted the settling time.
    command(commandFrame(0x7F));
  }
}

INSTANTIATE_TEST_SUITE_P(Times, Settling,
                         testing::Values(SettlingCase{"OneSecond", 1000ms, false},
                                         SettlingCase{"None", 0ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Real-camera hosts send their next command within microseconds of moving
// their port; every model hears it. The DC240 and DC280 first say at the
// new speed that they are there.
struct ReadyCase {
  // A model and the bytes expected after the speed change. For the DC240 and DC280 a 0x00 comes
  // before the acceptance of the command.
  const char* name;
  const KodakFlavour* flavour;
  Bytes answer;
};

void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class ReadyAtOnce : public KodakSimulatorTest, public testing::WithParamInterface<ReadyCase> {
 protected:
  ReadyAtOnce() : KodakSimulatorTest(*GetParam().flavour) {}
};

TEST_P(ReadyAtOnce, AfterASpeedChangeItHearsTheHostsNextCommand) {
  command(commandFrame(0x41, 0x11, 0x52));
  // Moves the port straight after the acceptance, without waiting for lineSpeed(), as the test is
  // about a host that does not wait.
  ASSERT_EQ(host->port().setBitRate(115200), 0);
  host->send(commandFrame(0x7F));
  EXPECT_EQ(host->receive(GetParam().answer.size()), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ReadyAtOnce,
    testing::Values(ReadyCase{"Dc25", &KodakFlavour::dc25(), {accepted}},
                    ReadyCase{"Dc120", &KodakFlavour::dc120(), {accepted}},
                    ReadyCase{"Dc200", &KodakFlavour::dc200(), {accepted}},
                    ReadyCase{"Dc210", &KodakFlavour::dc210(), {accepted}},
                    ReadyCase{"Dc215", &KodakFlavour::dc215(), {accepted}},
                    ReadyCase{"Dc240", &KodakFlavour::dc240(), {done, accepted}},
                    ReadyCase{"Dc280", &KodakFlavour::dc280(), {done, accepted}}),
    [](const auto& info) { return std::string(info.param.name); });

// A host that stops answering a reply leaves the camera waiting for 0xD2 or
// 0xE3 until its own time-out; whatever else comes meanwhile is dropped.
class AbandonedReply : public QuickKodakTest, public testing::WithParamInterface<Bytes> {};

TEST_P(AbandonedReply, IsGivenUpAtTheCamerasTimeOut) {
  command(commandFrame(0x7F));
  ASSERT_EQ(host->receive(258).size(), 258u);
  // Leaves only what the host sends instead of an answer, to be compared below.
  camera.clearTranscript();
  host->send(GetParam());
  ASSERT_TRUE(test::waitFor([&] { return camera.hostTimeOuts() == 1; }));
  EXPECT_TRUE(quiet());
  // One case sends the frame that opens the card. A closed card proves that it was dropped and not
  // kept as the next command.
  EXPECT_FALSE(camera.cardOpen());
  EXPECT_EQ(camera.transcript(), GetParam());
  openCard();
}

INSTANTIATE_TEST_SUITE_P(Sent, AbandonedReply,
                         testing::Values(Bytes{}, commandFrame(0x96), Bytes{0x00},
                                         Bytes{0xD1, 0xE2, 0x01}));

// A command that waits for the host (the rest of its frame, its data frame)
// gives up at the camera's time-out and takes nothing of it for a command.
struct HalfCase {
  // A command that is accepted first, or none when empty, and the incomplete bytes that follow it.
  const char* name;
  Bytes command;
  Bytes sent;
};

const Bytes fileFrame = dataFrame(fileBlock(cardDirectory + "DCP00001.JPG"));

class CutShort : public QuickKodakTest, public testing::WithParamInterface<HalfCase> {};

TEST_P(CutShort, IsGivenUpAtTheCamerasTimeOut) {
  openCard();
  if (!GetParam().command.empty()) command(GetParam().command);
  // For "NoDataFrame" this sends nothing at all, so the camera waits for the whole frame in vain.
  host->send(GetParam().sent);
  ASSERT_TRUE(test::waitFor([&] { return camera.hostTimeOuts() == 1; }));
  EXPECT_TRUE(quiet());
  // Accepted as a fresh command, so no byte of the unfinished one is left in front of it.
  command(commandFrame(0x97));
  EXPECT_EQ(host->receive(1), Bytes{done});
}

INSTANTIATE_TEST_SUITE_P(Steps, CutShort,
                         testing::Values(HalfCase{"NoDataFrame", commandFrame(0x9A), {}},
                                         HalfCase{"HalfADataFrame", commandFrame(0x9D),
                                                  Bytes(fileFrame.begin(), fileFrame.begin() + 30)},
                                         HalfCase{"HalfACommandFrame", {}, {0x9D, 0x00, 0x00}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The camera's time before it replies, so that the host's time-outs are
// exercised: the host's first look finds nothing, a longer one the reply.
struct DelayCase {
  const char* name;
  // A pointer to the delay in KodakFaults that this command is subject to, so one test body can
  // set any of them.
  std::chrono::milliseconds KodakFaults::*delay;
  Bytes command;
  bool fileBlock;
  // The size of what follows the acceptance, or the 0xD2 when a block is sent: a whole packet, or
  // 1 for the commands that end with just 0x00.
  std::size_t firstReply;
};

class ProcessingDelay : public KodakSimulatorTest, public testing::WithParamInterface<DelayCase> {};

TEST_P(ProcessingDelay, HoldsTheReply) {
  openCard();
  KodakFaults faults;
  faults.*GetParam().delay = 1000ms;
  camera.setFaults(faults);
  command(GetParam().command);
  if (GetParam().fileBlock) {
    host->send(fileFrame);
    // The block is acknowledged before the delay starts; only the reply is held back.
    ASSERT_EQ(host->receive(1), Bytes{intact});
  }
  // 30 falls short of the 1000 ms delay, while the 300 set afterwards outlasts it.
  host->setReadTimeout(30);
  EXPECT_TRUE(host->receive(GetParam().firstReply).empty());
  host->setReadTimeout(300);
  EXPECT_EQ(host->receive(GetParam().firstReply).size(), GetParam().firstReply);
}

INSTANTIATE_TEST_SUITE_P(
    Work, ProcessingDelay,
    testing::Values(DelayCase{"Thumbnail", &KodakFaults::makingThumbnail,
                              commandFrame(0x93, 0, 0, 1), true, 1026},
                    DelayCase{"SendFile", &KodakFaults::openingFile, commandFrame(0x9A), true, 514},
                    DelayCase{"DeleteFile", &KodakFaults::openingFile, commandFrame(0x9D), true, 1},
                    DelayCase{"PictureList", &KodakFaults::readingCard, commandFrame(0x4A), false,
                              258},
                    DelayCase{"OpenCard", &KodakFaults::readingCard, commandFrame(0x96), false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KodakSimulatorTest, SilenceAfterSomeBytes) {
  sim::LineFaults faults;
  // One byte for the acceptance and 100 of the packet, so the packet breaks off after 100 of its
  // 258 bytes.
  faults.silenceAfter = 1 + 100;
  camera.setLineFaults(faults);
  command(commandFrame(0x7F));
  host->setReadTimeout(30);
  EXPECT_EQ(host->receive(258).size(), 100u);
}

TEST_F(KodakSimulatorTest, NamesThatDoNotFitEightThreeAreRejected) {
  // A name of eleven characters, an extension of four, no name before the dot, and two dots.
  for (const char* name : {"TOOLONGNAME.JPG", "A.JPEG", ".JPG", "A.B.C"}) {
    EXPECT_THROW(camera.setPictures({picture(name, {1})}), std::invalid_argument) << name;
  }
}

// Thumbnails: a picture whose left half is black and right half white, and
// one of pure red.
class KodakThumbnailTest : public KodakSimulatorTest {
 protected:
  // Each colour is three bytes, red, green and blue. Columns below half the width take the left
  // colour, the others the right one.
  static Bytes jpeg(int width, int height, std::uint8_t left[3], std::uint8_t right[3]) {
    sim::RgbImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* colour = x < width / 2 ? left : right;
        image.pixels.insert(image.pixels.end(), colour, colour + 3);
      }
    }
    return sim::JpegCodec::encode(image, 95);
  }

  // name as the camera lists it.
  Bytes thumbnail(const std::string& name, std::uint8_t kind, std::size_t length,
                  std::size_t packets) {
    // Opens the card itself, so tests only set their pictures first. The name must be padded to
    // eight characters before the dot, as "HALF    .JPG".
    openCard();
    command(commandFrame(0x93, 0, 0, kind));
    host->send(dataFrame(fileBlock(cardDirectory + name)));
    EXPECT_EQ(host->receive(1), Bytes{intact});
    return reply(length, 1026, packets);
  }
};

TEST_F(KodakThumbnailTest, GreyThumbnailPacksTwoPixelsAByteLeftInTheLowNibble) {
  std::uint8_t black[3] = {0, 0, 0};
  std::uint8_t white[3] = {255, 255, 255};
  camera.setPictures({picture("HALF.JPG", jpeg(640, 480, black, white))});
  const Bytes grey = thumbnail("HALF    .JPG", 0, 3456, 4);
  ASSERT_EQ(grey.size(), 3456u);
  // 96 pixels at two in a byte make rows of 48 bytes. The halves meet at byte 24, so bytes 20 and
  // 27 lie close to the edge but clear of the pixels that scaling may blend. The rows are the
  // first, one in the middle and the last.
  for (int row : {0, 35, 71}) {
    EXPECT_EQ(grey[row * 48 + 0], 0x00) << row;
    EXPECT_EQ(grey[row * 48 + 20], 0x00) << row;
    EXPECT_EQ(grey[row * 48 + 27], 0xFF) << row;
    EXPECT_EQ(grey[row * 48 + 47], 0xFF) << row;
  }
}

TEST_F(KodakThumbnailTest, ColourThumbnailIsRgbRowsFromTheTop) {
  std::uint8_t red[3] = {255, 0, 0};
  std::uint8_t blue[3] = {0, 0, 255};
  camera.setPictures({picture("RED.JPG", jpeg(1152, 864, red, blue))});
  // Three bytes for each of 96 * 72 pixels are 20736, which need 21 packets of 1024 bytes of data.
  const Bytes colour = thumbnail("RED     .JPG", 1, 20736, 21);
  ASSERT_EQ(colour.size(), 20736u);
  // JPEG and scaling both lose a little, so the channels only have to come close.
  auto near = [](std::uint8_t value, int expected) { return std::abs(value - expected) < 12; };
  for (int row : {0, 71}) {
    // A row is 96 * 3 = 288 bytes. Pixels 10 and 90 lie well to either side of the middle at 48.
    const std::size_t leftPixel = static_cast<std::size_t>(row) * 288 + 10 * 3;
    EXPECT_TRUE(near(colour[leftPixel], 255) && near(colour[leftPixel + 1], 0) &&
                near(colour[leftPixel + 2], 0))
        << row;
    const std::size_t rightPixel = static_cast<std::size_t>(row) * 288 + 90 * 3;
    EXPECT_TRUE(near(colour[rightPixel], 0) && near(colour[rightPixel + 1], 0) &&
                near(colour[rightPixel + 2], 255))
        << row;
  }
}

TEST_F(KodakThumbnailTest, PictureThatIsNoJpegGetsAMadeUpThumbnail) {
  const Bytes bytes = counting(5000);
  camera.setPictures({picture("RAW.KDC", bytes)});
  const Bytes colour = thumbnail("RAW     .KDC", 1, 20736, 21);
  // Made up from its bytes: a blend along the diagonals from the top left
  // corner's colour to the bottom right's (its complement, the channels
  // turned by one), rows from the top.
  const auto pixel = [&](int x, int y) {
    const auto at = colour.begin() + (y * 96 + x) * 3;
    return Bytes(at, at + 3);
  };
  const Bytes first = pixel(0, 0);
  // With a first colour of 10, 20, 30 the last one is 235, 225, 245: 255 less the next channel,
  // with the first taken for the third.
  EXPECT_EQ(pixel(95, 71), (Bytes{static_cast<std::uint8_t>(255 - first[1]),
                                  static_cast<std::uint8_t>(255 - first[2]),
                                  static_cast<std::uint8_t>(255 - first[0])}));
  EXPECT_NE(pixel(95, 71), first);
  EXPECT_EQ(pixel(10, 0), pixel(0, 10));
  EXPECT_EQ(pixel(95, 0), pixel(24, 71));
  EXPECT_NE(pixel(95, 0), pixel(0, 0));
  // Another picture's looks different.
  camera.setPictures({picture("RAW.KDC", counting(5000, 1))});
  // Sent by hand, as the card is still open from thumbnail(). The new bytes start one higher,
  // which has to change the colours.
  command(commandFrame(0x93, 0, 0, 1));
  host->send(dataFrame(fileBlock(cardDirectory + "RAW     .KDC")));
  EXPECT_EQ(host->receive(1), Bytes{intact});
  EXPECT_NE(reply(20736, 1026, 21), colour);
}

}  // namespace
