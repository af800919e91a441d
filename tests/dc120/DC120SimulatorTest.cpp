/*
 * Checks the simulated DC120 and the .kdc pictures it serves, from both ends. The first tests
 * build files straight from sample pictures and look at their bytes. The fixture's tests start a
 * simulator, open a serial host on its device path and talk to it in frames: a command gets a
 * status byte, a reply follows in checksummed packets that the host acknowledges, and a completion
 * byte ends it. A test has to take these bytes in that order, or the next receive picks up what
 * was left over. Pictures on the card can be had only after the command that opens it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/JpegCodec.h"
#include "sim/KdcPictures.h"
#include "sim/KodakSimulator.h"
#include "sim/SamplePictures.h"
#include "tests/dc120/Dc120Pictures.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"

namespace {

using test::Bytes;
using test::commandFrame;
using test::dataFrame;
using test::fileBlock;

constexpr std::uint8_t accepted = 0xD1;
// Goes both ways: the camera answers a good data frame with it, and reply() sends it after a
// packet to get the next one.
constexpr std::uint8_t intact = 0xD2;
constexpr std::uint8_t done = 0x00;
constexpr std::uint8_t unknownCommand = 0xE1;
constexpr std::uint8_t cannotDo = 0xE2;

TEST(Dc120KdcFile, IsATiffHeaderThenTheJpegStreamWithItsWordsSwapped) {
  const auto source = sim::makeSamplePictures(1, 4);
  const auto image = sim::JpegCodec::decode(source[0].bytes);
  ASSERT_TRUE(image);
  const sim::KdcFile kdc = sim::makeKdc(*image);

  // 15680 is the 1280 bytes before the thumbnail plus its 80 x 60 pixels of three bytes: 1280 +
  // 14400.
  ASSERT_EQ(kdc.bytes.size(), 15680 + kdc.jpeg.size());
  // "MM" says that the TIFF numbers are big-endian, so the format's number 42 reads 00 2A.
  EXPECT_EQ(Bytes(kdc.bytes.begin(), kdc.bytes.begin() + 4), (Bytes{'M', 'M', 0x00, 0x2A}));
  EXPECT_EQ(kdc.bytes[707], 7);
  // The "skipped" bytes: the stream's start-of-image marker, swapped.
  EXPECT_EQ(kdc.bytes[15680], 0xD8);
  EXPECT_EQ(kdc.bytes[15681], 0xFF);
  EXPECT_EQ(test::pairsRestored(kdc.bytes, 15680), kdc.jpeg);
  // Guards the reads of bytes 1 and 3 and of the last two below.
  ASSERT_GE(kdc.jpeg.size(), 4u);
  // Swapping needs whole pairs: pairsRestored drops an odd last byte, so an odd stream could not
  // come back complete.
  EXPECT_EQ(kdc.jpeg.size() % 2, 0u);
  EXPECT_EQ(kdc.jpeg[0], 0xFF);
  EXPECT_EQ(kdc.jpeg[1], 0xD8);
  EXPECT_NE(kdc.jpeg[3], 0xE0) << "the camera writes no JFIF segment";
  EXPECT_EQ(kdc.jpeg[kdc.jpeg.size() - 2], 0xFF);
  EXPECT_EQ(kdc.jpeg.back(), 0xD9);
  // The thumbnail: 80 x 60 pixels of the picture from byte 1280 on.
  EXPECT_TRUE(std::any_of(kdc.bytes.begin() + 1280, kdc.bytes.begin() + 15680,
                          [](std::uint8_t byte) { return byte != 0; }));

  // The stream alone has no JFIF segment; with the start that expectedJpeg puts before it, a
  // decoder has to find the full picture size.
  const auto picture = sim::JpegCodec::decode(test::expectedJpeg(kdc.jpeg));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 848);
  EXPECT_EQ(picture->height, 488);
}

TEST(Dc120KdcFile, DC120PicturesAreKdcFilesInMemoryAndOnTheCard) {
  auto pictures = sim::makeSamplePictures(4, 2);
  // One file that is no camera picture: it has to keep its name and bytes, while the numbering
  // still counts its place, so the picture after it is DCP00004 and not DCP00003.
  pictures[2] = test::madeUpPictures({500})[0];
  pictures[2].name = "NOTES.TXT";
  const auto made = sim::dc120Pictures(pictures);

  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[0].name, "DCP00001.KDC");
  EXPECT_EQ(made[3].name, "DCP00004.KDC");
  EXPECT_EQ(made[0].bytes[707], 7);
  EXPECT_EQ(made[2].name, "NOTES.TXT");
  EXPECT_EQ(made[2].bytes, pictures[2].bytes);
  EXPECT_EQ(made[1].fatDate, pictures[1].fatDate);
  EXPECT_TRUE(made[0].inMemory);
  EXPECT_FALSE(made[1].inMemory);
  EXPECT_FALSE(made[2].inMemory);
  EXPECT_TRUE(made[3].inMemory);
}

// The simulated DC120 from the host's side of the line.
class Dc120Simulator : public testing::Test {
 protected:
  // Starts a camera with two pictures in memory (600 and 300 bytes) and one on the card (700
  // bytes), then connects the host to it.
  void start(const sim::KodakFlavour& flavour = sim::KodakFlavour::dc120()) {
    camera = std::make_unique<sim::KodakSimulator>(flavour);
    auto pictures = test::madeUpPictures({600, 300, 700});
    pictures[0].name = "AB.KDC";
    pictures[0].inMemory = true;
    pictures[1].name = "DCP00002.KDC";
    pictures[1].inMemory = true;
    pictures[2].name = "DCP00003.KDC";
    camera->setPictures(pictures);
    camera->start();
    // Read before the host opens the line, so that the wait below sees exactly this opening.
    // Without the wait a test could send before the simulator has noticed its host.
    const int opens = camera->opens();
    host = std::make_unique<test::SerialHost>(camera->devicePath());
    ASSERT_TRUE(host->isOpen());
    ASSERT_TRUE(test::waitFor([&] { return camera->opens() == opens + 1; }));
  }

  // Takes the one status byte and leaves what follows on the line, for reply() or a further
  // receive.
  Bytes answer(const Bytes& frame) {
    host->send(frame);
    return host->receive(1);
  }
  // Two bytes come back, accepted and then done; both are taken here so that the next command
  // starts on an empty line.
  void openCard() {
    ASSERT_EQ(answer(commandFrame(0x96)), Bytes{accepted});
    ASSERT_EQ(host->receive(1), Bytes{done});
  }
  // A reply in packets of size without a control byte, each answered 0xD2,
  // then the completion byte.
  Bytes reply(std::size_t length, std::size_t size) {
    Bytes data;
    // Whole packets are gathered, then the padding is cut off: 600 bytes in packets of 513 take
    // two packets, 1024 data bytes, and resize leaves 600.
    while (data.size() < length) {
      const Bytes packet = host->receive(size);
      EXPECT_EQ(packet.size(), size);
      // A short packet means the camera has stopped sending; going on would loop without end.
      if (packet.size() != size) return data;
      std::uint8_t sum = 0;
      // The last byte of a packet is the XOR of the bytes before it.
      for (std::size_t i = 0; i + 1 < packet.size(); ++i) sum ^= packet[i];
      EXPECT_EQ(sum, packet.back());
      data.insert(data.end(), packet.begin(), packet.end() - 1);
      host->send({intact});
    }
    EXPECT_EQ(host->receive(1), Bytes{done});
    data.resize(length);
    return data;
  }
  // Asks for a file in two steps: the command is accepted first, and only the data frame with the
  // path decides whether there is such a file.
  Bytes fileReply(const std::string& named, std::size_t length) {
    EXPECT_EQ(answer(commandFrame(0x9A)), Bytes{accepted});
    host->send(dataFrame(fileBlock(named)));
    EXPECT_EQ(host->receive(1), Bytes{intact});
    return reply(length, 513);
  }

  std::unique_ptr<sim::KodakSimulator> camera;
  std::unique_ptr<test::SerialHost> host;
};

TEST_F(Dc120Simulator, InformationCountsMemoryAt36AndTheCardAt56) {
  start();
  ASSERT_EQ(answer(commandFrame(0x7F)), Bytes{accepted});
  const Bytes info = reply(256, 257);
  EXPECT_EQ(info[1], 4);
  EXPECT_EQ(info[30], 0x01);
  // Counts are big-endian 16-bit numbers.
  EXPECT_EQ(info[36] << 8 | info[37], 2);
  EXPECT_EQ(info[56] << 8 | info[57], 1);
}

TEST_F(Dc120Simulator, ListsEachStoreByParameterOneTheCardOnlyOnceOpen) {
  start();
  ASSERT_EQ(answer(commandFrame(0x4A, 0, 0, 0, 0, 0, 1)), Bytes{cannotDo});
  ASSERT_EQ(answer(commandFrame(0x4A, 0, 0, 0, 0, 0, 0)), Bytes{accepted});
  // Two bytes of count, then 20 bytes an entry, so the second name starts at 22. A name is eight
  // characters filled up with spaces and three of extension, without the dot.
  const Bytes memory = reply(2 + 40, 257);
  EXPECT_EQ(memory[1], 2);
  EXPECT_EQ(std::string(memory.begin() + 2, memory.begin() + 13), "AB      KDC");
  EXPECT_EQ(std::string(memory.begin() + 22, memory.begin() + 33), "DCP00002KDC");
  // The last byte of the first entry is the low byte of the file's size: 600 is 0x258, so 0x58.
  EXPECT_EQ(memory[2 + 19], 600 & 0xFF);

  openCard();
  ASSERT_EQ(answer(commandFrame(0x4A, 0, 0, 0, 0, 0, 1)), Bytes{accepted});
  const Bytes card = reply(2 + 20, 257);
  EXPECT_EQ(card[1], 1);
  EXPECT_EQ(std::string(card.begin() + 2, card.begin() + 13), "DCP00003KDC");

  // 0 is the memory and 1 the card; another number is refused even with the card open.
  EXPECT_EQ(answer(commandFrame(0x4A, 0, 0, 0, 0, 0, 2)), Bytes{cannotDo});
}

TEST_F(Dc120Simulator, WithoutACardItCountsNoneAndRefusesTheCardList) {
  sim::KodakFlavour noCard = sim::KodakFlavour::dc120();
  noCard.cardStatus = 0;
  start(noCard);
  // Opening succeeds without a card too; its absence shows in the status, the count and the
  // refusals below.
  openCard();
  ASSERT_EQ(answer(commandFrame(0x7F)), Bytes{accepted});
  const Bytes info = reply(256, 257);
  EXPECT_EQ(info[30], 0);
  EXPECT_EQ(info[56] << 8 | info[57], 0);
  EXPECT_EQ(answer(commandFrame(0x4A, 0, 0, 0, 0, 0, 1)), Bytes{cannotDo});
  EXPECT_EQ(answer(commandFrame(0x9A)), Bytes{accepted});
  host->send(dataFrame(fileBlock("\\PCCARD\\DC120IMG\\DCP00003.KDC")));
  EXPECT_EQ(host->receive(1), Bytes{cannotDo});
}

TEST_F(Dc120Simulator, SendsAFileNamedAsTheHostListsItInPacketsOf513) {
  start();
  const auto pictures = camera->pictures();
  // Memory pictures need no card.
  EXPECT_EQ(fileReply("\\MEMORY\\AB.KDC", 600), pictures[0].bytes);
  EXPECT_EQ(fileReply("\\MEMORY\\DCP00002.KDC", 300), pictures[1].bytes);

  // Refused in turn: a name padded with spaces, one in small letters, a memory picture asked for
  // on the card, and a card picture while the card is not yet open.
  for (const std::string named :
       {"\\MEMORY\\AB      .KDC", "\\MEMORY\\ab.kdc", "\\PCCARD\\DC120IMG\\AB.KDC",
        "\\PCCARD\\DC120IMG\\DCP00003.KDC"}) {
    SCOPED_TRACE(named);
    EXPECT_EQ(answer(commandFrame(0x9A)), Bytes{accepted});
    host->send(dataFrame(fileBlock(named)));
    EXPECT_EQ(host->receive(1), Bytes{cannotDo});
  }
  openCard();
  EXPECT_EQ(fileReply("\\PCCARD\\DC120IMG\\DCP00003.KDC", 700), pictures[2].bytes);
}

TEST_F(Dc120Simulator, KnowsNoThumbnailAndNoDelete) {
  start();
  openCard();
  // The card is open and there are pictures, so the answer is about the command itself: unknown,
  // not merely impossible now.
  EXPECT_EQ(answer(commandFrame(0x93, 0, 0, 1)), Bytes{unknownCommand});
  EXPECT_EQ(answer(commandFrame(0x93)), Bytes{unknownCommand});
  EXPECT_EQ(answer(commandFrame(0x9D)), Bytes{unknownCommand});
  EXPECT_EQ(camera->pictures().size(), 3u);
}

}  // namespace
