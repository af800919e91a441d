#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "sim/JpegCodec.h"
#include "sim/KodakSimulator.h"
#include "sim/Thumbnail.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/Wait.h"

namespace {

using sim::KodakFaults;
using sim::KodakSimulator;
using sim::Picture;
using test::Bytes;
using test::commandFrame;
using test::dataFrame;
using test::fileBlock;
using test::SerialHost;

constexpr std::uint8_t accepted = 0xD1;
constexpr std::uint8_t intact = 0xD2;
constexpr std::uint8_t again = 0xE3;
constexpr std::uint8_t done = 0x00;
const std::string cardDirectory = "\\PCCARD\\DCIMAGES\\";

Bytes counting(std::size_t size, std::uint8_t from = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

Picture picture(const std::string& name, Bytes bytes, std::uint16_t date = 0x26E3,
                std::uint16_t time = 0x4989) {
  Picture result;
  result.name = name;
  result.fatDate = date;
  result.fatTime = time;
  result.bytes = std::move(bytes);
  return result;
}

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

std::uint8_t xorOf(Bytes::const_iterator from, Bytes::const_iterator to) {
  std::uint8_t sum = 0;
  for (; from != to; ++from) sum ^= *from;
  return sum;
}

class KodakSimulatorTest : public testing::Test {
 protected:
  void SetUp() override {
    camera.setPictures(numberedPictures(3));
    camera.start();
    openHost();
  }

  void openHost() {
    const int opens = camera.opens();
    host = std::make_unique<SerialHost>(camera.devicePath());
    ASSERT_TRUE(host->isOpen());
    ASSERT_TRUE(test::waitFor([&] { return camera.opens() == opens + 1; }));
  }

  // Sends a command and expects it accepted.
  void command(const Bytes& frame) {
    host->send(frame);
    ASSERT_EQ(host->receive(1), Bytes{accepted});
  }

  // Reads one reply packet of the given size and checks its framing.
  Bytes packet(std::size_t size) {
    const Bytes bytes = host->receive(size);
    EXPECT_EQ(bytes.size(), size);
    if (bytes.size() != size) return {};
    EXPECT_EQ(bytes.front(), 0x01);
    EXPECT_EQ(xorOf(bytes.begin() + 1, bytes.end() - 1), bytes.back());
    return Bytes(bytes.begin() + 1, bytes.end() - 1);
  }

  // A whole reply of length bytes in packets of size, answered 0xD2.
  Bytes reply(std::size_t length, std::size_t size, std::size_t expectedPackets) {
    Bytes data;
    std::size_t packets = 0;
    while (data.size() < length) {
      const Bytes piece = packet(size);
      if (piece.empty()) return data;
      ++packets;
      data.insert(data.end(), piece.begin(), piece.end());
      host->send({intact});
    }
    EXPECT_EQ(packets, expectedPackets);
    EXPECT_EQ(host->receive(1), Bytes{done});
    data.resize(length);
    return data;
  }

  KodakSimulator camera;
  std::unique_ptr<SerialHost> host;
};

TEST_F(KodakSimulatorTest, SpeedChangeMovesTheCameraAfterItsAcceptance) {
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
    command(commandFrame(0x41, c.high, c.low));
    EXPECT_TRUE(test::waitFor([&] { return camera.lineSpeed() == c.rate; })) << c.rate;
    ASSERT_EQ(host->port().setBitRate(c.rate), 0);
  }
}

TEST_F(KodakSimulatorTest, UnknownSpeedIsRefused) {
  host->send(commandFrame(0x41, 0x14, 0x40));
  const Bytes answer = host->receive(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0], accepted);
  EXPECT_EQ(camera.lineSpeed(), 9600u);
}

TEST_F(KodakSimulatorTest, InformationReplyHasTheDc210Layout) {
  camera.setPictures(numberedPictures(30));
  command(commandFrame(0x7F));
  const Bytes info = reply(256, 258, 1);
  ASSERT_EQ(info.size(), 256u);
  const sim::KodakFlavour& flavour = sim::KodakFlavour::dc210();
  EXPECT_EQ(info[1], flavour.typeCode);
  EXPECT_EQ(info[22], flavour.pictureSize);
  EXPECT_EQ(info[23], flavour.fileType);
  EXPECT_EQ(info[30], flavour.cardStatus);
  EXPECT_EQ(info[33], flavour.cameraMode);
  EXPECT_EQ(info[56], 0x00);
  EXPECT_EQ(info[57], 0x1E);
}

TEST_F(KodakSimulatorTest, ThirtyPicturesListInThreePacketsOf258) {
  std::vector<Picture> pictures = numberedPictures(30);
  pictures[4].name = "ABC123.JP";
  camera.setPictures(pictures);
  command(commandFrame(0x4A));
  const Bytes list = reply(602, 258, 3);
  ASSERT_EQ(list.size(), 602u);
  EXPECT_EQ(list[0], 0x00);
  EXPECT_EQ(list[1], 0x1E);

  const Bytes first(list.begin() + 2, list.begin() + 22);
  const std::string name(first.begin(), first.begin() + 11);
  EXPECT_EQ(name, "DCP00001JPG");
  EXPECT_EQ(first[11], 0x00);
  const std::uint16_t time = sim::fatTime(10, 1, 0);
  const std::uint16_t date = sim::fatDate(1999, 7, 1);
  EXPECT_EQ(first[12], time >> 8);
  EXPECT_EQ(first[13], time & 0xFF);
  EXPECT_EQ(first[14], date >> 8);
  EXPECT_EQ(first[15], date & 0xFF);
  EXPECT_EQ((Bytes{first[16], first[17], first[18], first[19]}), (Bytes{0, 0, 0, 101}));

  const std::string fifth(list.begin() + 2 + 4 * 20, list.begin() + 2 + 4 * 20 + 11);
  EXPECT_EQ(fifth, "ABC123  JP ");
  const std::string last(list.begin() + 2 + 29 * 20, list.begin() + 2 + 29 * 20 + 11);
  EXPECT_EQ(last, "DCP00030JPG");
}

TEST_F(KodakSimulatorTest, EmptyCardListsACountOfZero) {
  camera.setPictures({});
  command(commandFrame(0x4A));
  EXPECT_EQ(reply(2, 258, 1), (Bytes{0, 0}));
}

TEST_F(KodakSimulatorTest, ThousandByteFileComesInTwoPacketsOf514) {
  const Bytes bytes = counting(1000, 3);
  camera.setPictures({picture("DCP00001.JPG", bytes)});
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
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 488), Bytes(bytes.begin() + 512, bytes.end()));
  EXPECT_EQ(Bytes(second.begin() + 488, second.end()), Bytes(24, 0));

  Bytes expected = commandFrame(0x9A);
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.insert(expected.end(), {intact, intact});
  EXPECT_EQ(camera.transcript(), expected);
}

TEST_F(KodakSimulatorTest, FileNamesAreMatchedWithoutRegardToCase) {
  camera.setPictures({picture("DCP00001.JPG", counting(10))});
  command(commandFrame(0x9A));
  host->send(dataFrame(fileBlock("\\pccard\\dcimages\\dcp00001.jpg")));
  ASSERT_EQ(host->receive(1), Bytes{intact});
  EXPECT_EQ(reply(10, 514, 1), counting(10));
}

TEST_F(KodakSimulatorTest, ReplyPacketAnsweredE3IsSentAgain) {
  command(commandFrame(0x7F));
  const Bytes first = host->receive(258);
  host->send({again});
  const Bytes second = host->receive(258);
  EXPECT_EQ(first, second);
  host->send({intact});
  EXPECT_EQ(host->receive(1), Bytes{done});
}

TEST_F(KodakSimulatorTest, DataFrameWithABadChecksumIsAnsweredE3) {
  command(commandFrame(0x9A));
  Bytes frame = dataFrame(fileBlock(cardDirectory + "DCP00002.JPG"));
  Bytes broken = frame;
  broken.back() ^= 0x01;
  host->send(broken);
  EXPECT_EQ(host->receive(1), Bytes{again});
  host->send(frame);
  EXPECT_EQ(host->receive(1), Bytes{intact});
  EXPECT_EQ(reply(102, 514, 1), counting(102, 2));
}

TEST_F(KodakSimulatorTest, UnknownFileIsRefused) {
  command(commandFrame(0x9A));
  host->send(dataFrame(fileBlock(cardDirectory + "NOSUCH.JPG")));
  const Bytes answer = host->receive(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0], intact);
  EXPECT_NE(answer[0], again);
}

TEST_F(KodakSimulatorTest, DeleteTakesThePictureOffTheCard) {
  command(commandFrame(0x9D));
  host->send(dataFrame(fileBlock(cardDirectory + "DCP00002.JPG")));
  EXPECT_EQ(host->receive(1), Bytes{intact});
  EXPECT_EQ(host->receive(1), Bytes{done});
  const std::vector<Picture> left = camera.pictures();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].name, "DCP00001.JPG");
  EXPECT_EQ(left[1].name, "DCP00003.JPG");

  command(commandFrame(0x4A));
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

TEST_F(KodakSimulatorTest, UnknownCommandsAndBrokenFramesAreRefused) {
  const Bytes frames[] = {commandFrame(0x51),
                          commandFrame(0x99),
                          {0x7F, 0, 0, 0, 0, 0, 0, 0x1B},
                          commandFrame(0x93, 0, 0, 2)};
  for (const Bytes& frame : frames) {
    host->send(frame);
    EXPECT_EQ(host->receive(1), Bytes{0xE2}) << int(frame[0]);
  }
  command(commandFrame(0x7F));
}

TEST_F(KodakSimulatorTest, RefusedCommandFault) {
  KodakFaults faults;
  faults.refusedCommand = 0x7F;
  faults.refusal = 0x00;
  camera.setFaults(faults);
  host->send(commandFrame(0x7F));
  EXPECT_EQ(host->receive(1), Bytes{0x00});
  command(commandFrame(0x96));
}

TEST_F(KodakSimulatorTest, BadChecksumOnceSpoilsOnlyTheFirstSending) {
  camera.setPictures(numberedPictures(30));
  KodakFaults faults;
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
  EXPECT_EQ(Bytes(good.begin(), good.end() - 1), Bytes(spoiled.begin(), spoiled.end() - 1));
}

TEST_F(KodakSimulatorTest, BadChecksumAlwaysSpoilsEverySending) {
  KodakFaults faults;
  faults.badChecksum = {1, true};
  camera.setFaults(faults);
  for (int round = 0; round < 2; ++round) {
    command(commandFrame(0x7F));
    for (int sending = 0; sending < 3; ++sending) {
      const Bytes bytes = host->receive(258);
      ASSERT_EQ(bytes.size(), 258u);
      EXPECT_NE(xorOf(bytes.begin() + 1, bytes.end() - 1), bytes.back());
      host->send({again});
    }
    // The camera keeps sending it; the next command ends the reply.
    ASSERT_EQ(host->receive(258).size(), 258u);
  }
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
  EXPECT_EQ(xorOf(bytes.begin() + 1, bytes.end() - 1), bytes.back());
}

TEST_F(KodakSimulatorTest, ByteAtAMismatchedSpeedArrivesAsGarbage) {
  ASSERT_EQ(host->port().setBitRate(19200), 0);
  host->send(commandFrame(0x7F));
  const Bytes answer = host->receive(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0], accepted);
  EXPECT_EQ(camera.transcript(), commandFrame(0x7F));

  // Back at the camera's speed the line works again.
  ASSERT_EQ(host->port().setBitRate(9600), 0);
  command(commandFrame(0x7F));
}

TEST_F(KodakSimulatorTest, HostLeftBehindAfterASpeedChangeGetsGarbage) {
  command(commandFrame(0x41, 0x11, 0x52));
  ASSERT_TRUE(test::waitFor([&] { return camera.lineSpeed() == 115200; }));
  host->send(commandFrame(0x7F));
  const Bytes answer = host->receive(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0], accepted);
}

TEST_F(KodakSimulatorTest, EachOpenResetsTheCameraTo9600) {
  command(commandFrame(0x96));
  EXPECT_EQ(host->receive(1), Bytes{done});
  command(commandFrame(0x41, 0x57, 0x60));
  ASSERT_TRUE(test::waitFor([&] { return camera.lineSpeed() == 57600; }));
  host->close();
  EXPECT_TRUE(test::waitFor([&] { return camera.closes() == 1; }));
  openHost();
  EXPECT_EQ(camera.opens(), 2);
  EXPECT_TRUE(test::waitFor([&] { return camera.lineSpeed() == 9600; }));
  EXPECT_FALSE(camera.cardOpen());
  command(commandFrame(0x7F));
}

TEST_F(KodakSimulatorTest, SilenceAfterSomeBytes) {
  sim::LineFaults faults;
  faults.silenceAfter = 1 + 100;
  camera.setLineFaults(faults);
  command(commandFrame(0x7F));
  host->setReadTimeout(30);
  EXPECT_EQ(host->receive(258).size(), 100u);
}

TEST_F(KodakSimulatorTest, NamesThatDoNotFitEightThreeAreRejected) {
  for (const char* name : {"TOOLONGNAME.JPG", "A.JPEG", ".JPG", "A.B.C"}) {
    EXPECT_THROW(camera.setPictures({picture(name, {1})}), std::invalid_argument) << name;
  }
}

// Thumbnails: a picture whose left half is black and right half white, and
// one of pure red.
class KodakThumbnailTest : public KodakSimulatorTest {
 protected:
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

  Bytes thumbnail(const std::string& name, std::uint8_t kind, std::size_t length,
                  std::size_t packets) {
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
  const Bytes grey = thumbnail("HALF.JPG", 0, 3456, 4);
  ASSERT_EQ(grey.size(), 3456u);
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
  const Bytes colour = thumbnail("RED.JPG", 1, 20736, 21);
  ASSERT_EQ(colour.size(), 20736u);
  auto near = [](std::uint8_t value, int expected) { return std::abs(value - expected) < 12; };
  for (int row : {0, 71}) {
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
  const Bytes colour = thumbnail("RAW.KDC", 1, 20736, 21);
  EXPECT_EQ(colour, sim::Thumbnail::of(bytes).colour());
}

}  // namespace
