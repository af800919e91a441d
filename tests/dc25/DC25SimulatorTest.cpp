/*
 * Checks that the simulated DC25 behaves as the driver needs: the files it makes from arbitrary
 * picture bytes, its refusals, its counts of room left, and the separate camsim program. The first
 * group calls the simulator's functions directly; the others talk to it through the DC25Camera
 * driver on the host fixture. There the simulator or camsim is started before openDriver, which
 * sets the camera type and opens the connection at 9600.
 */
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "camera/drivers/DC25Camera.h"
#include "pictures/ImageStore.h"
#include "sim/KodakDC25Flavour.h"
#include "sim/KodakSimulator.h"
#include "tests/dc25/DC25Test.h"
#include "tests/support/HostFixture.h"

namespace {

using dc25test::Bytes;

struct FileCase {
  const char* name;
  Bytes bytes;
  std::size_t packets;
  std::uint8_t resolution;  // byte 4
  bool kept;                // the bytes already are the camera's file
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

Bytes counting(std::size_t size, std::uint8_t byte4) {
  Bytes bytes(size);
  // Steps of 7 run through all 256 byte values before they repeat, so a shifted or dropped byte
  // shows; the first values are 3, 10, 17.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  if (size > 4) bytes[4] = byte4;
  return bytes;
}

class DC25CameraFile : public testing::TestWithParam<FileCase> {};

TEST_P(DC25CameraFile, IsWholePacketsOfOneResolutionSaidInByte4) {
  sim::Picture picture;
  picture.bytes = GetParam().bytes;
  const Bytes file = sim::dc25::cameraFile(picture);
  // Ends the test on a wrong size, since the lines below index into the file.
  ASSERT_EQ(file.size(), GetParam().packets * 1024);
  EXPECT_EQ(file[4], GetParam().resolution);
  EXPECT_EQ(sim::dc25::lowResolution(picture), GetParam().resolution == 1);
  if (GetParam().kept) {
    EXPECT_EQ(file, picture.bytes);
  } else {
    // The picture's bytes over and over, byte 4 aside.
    for (std::size_t i = 0; i < file.size(); ++i) {
      if (i == 4) continue;
      // A 5000-byte picture starts again at file byte 5000, which equals picture byte 0. An empty
      // picture gives zeros, and asking for it first avoids a remainder by zero.
      const std::uint8_t expected =
          picture.bytes.empty() ? 0 : picture.bytes[i % picture.bytes.size()];
      ASSERT_EQ(file[i], expected) << i;
    }
  }
}

// Size and byte 4 must both fit for a picture to be kept as it is: fitsLow has exactly 61 packets,
// but its byte 4 is 0 where 1 is due, so that byte changes. The 300000 bytes of large are cut to
// 122 x 1024 = 124928.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DC25CameraFile,
    testing::Values(FileCase{"small", counting(5000, 0x77), 61, 1, false},
                    FileCase{"fitsLow", counting(61 * 1024, 0x00), 61, 1, false},
                    FileCase{"large", counting(300000, 0x01), 122, 0, false},
                    FileCase{"empty", {}, 61, 1, false},
                    FileCase{"highFile", counting(122 * 1024, 0), 122, 0, true},
                    FileCase{"lowFile", counting(61 * 1024, 1), 61, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

class DC25Simulator : public test::HostFixture {
 protected:
  std::unique_ptr<DC25Camera> openDriver() {
    changeSettings([](ConnectionSettings& settings) {
      settings.cameraType = 3;
      settings.timeout = 1;
    });
    auto driver = std::make_unique<DC25Camera>(*host);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed opening is recorded
    // and the driver is handed back all the same.
    EXPECT_EQ(driver->openConnection(9600), 1);
    return driver;
  }
};

struct RefusalCase {
  const char* name;
  std::uint8_t command;
  std::uint8_t parameter2;
  std::uint8_t parameter3;
  std::uint8_t parameter4;
  std::uint8_t answer;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DC25Refusal : public DC25Simulator, public testing::WithParamInterface<RefusalCase> {};

// Unknown commands and malformed frames get 0xE1, pictures it does not have
// 0xE2; the next command is served as ever.
TEST_P(DC25Refusal, AnswersLikeARealCamera) {
  auto& camera = startSimulator<sim::KodakSimulator>(sim::KodakFlavour::dc25());
  camera.setPictures(dc25test::pictures({{dc25test::low, true}, {dc25test::low, false}}));
  const auto driver = openDriver();
  const RefusalCase& c = GetParam();

  EXPECT_EQ(driver->sendCommand(c.command, c.parameter2, c.parameter3, c.parameter4), 0);
  const char digits[] = "0123456789ABCDEF";
  // Writes the answer as two hex digits: 0xE1 >> 4 is 14, digit E, and 0xE1 & 15 is 1.
  EXPECT_TRUE(logged(std::string("...ERROR: camera replied with 0x") + digits[c.answer >> 4] +
                     digits[c.answer & 15]));
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

// With one picture in each place, memory picture 2 and card picture 1 << 8 | 1 = 257 do not exist.
// unusedParameter names memory picture 1, which does exist, so its 0xE1 comes from the last
// parameter being set.
INSTANTIATE_TEST_SUITE_P(Frames, DC25Refusal,
                         testing::Values(RefusalCase{"openCard", 0x96, 0, 0, 0, 0xE1},
                                         RefusalCase{"sendFile", 0x9A, 0, 0, 0, 0xE1},
                                         RefusalCase{"fileThumbnail", 0x93, 0, 0, 1, 0xE1},
                                         RefusalCase{"unusedParameter", 0x55, 0, 1, 1, 0xE1},
                                         RefusalCase{"memoryPictureZero", 0x55, 0, 0, 0, 0xE2},
                                         RefusalCase{"secondMemoryPicture", 0x51, 0, 2, 0, 0xE2},
                                         RefusalCase{"cardPictureBeyond", 0x66, 1, 1, 0, 0xE2},
                                         RefusalCase{"badSpeed", 0x41, 0x14, 0x40, 0, 0xE2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Information bytes 21 and 23 tell how many more pictures the memory holds
// at high and at standard resolution; a host takes 0 for a full camera.
TEST_F(DC25Simulator, TellsThePicturesLeftInTheMemoryAtEachResolution) {
  using dc25test::high;
  using dc25test::low;
  auto& camera = startSimulator<sim::KodakSimulator>(sim::KodakFlavour::dc25());
  const auto driver = openDriver();
  // Bytes 21 and 23 of the information, with these pictures.
  const auto left = [&](std::vector<sim::Picture> pictures) {
    camera.setPictures(std::move(pictures));
    Bytes info(256);
    EXPECT_EQ(driver->sendCommand(0x7F), 1);
    // The 256 bytes of information travel in a packet one byte longer, hence 257.
    EXPECT_EQ(driver->readPackets(info.data(), info.size(), 257), 1);
    return std::pair<int, int>{info[21], info[23]};
  };
  const auto empty = left({});
  EXPECT_GT(empty.first, 0);
  // A standard picture takes half the room of a high one.
  EXPECT_GE(empty.second, 2 * empty.first);
  const auto inMemory = left(dc25test::pictures({{high, true}, {low, true}}));
  EXPECT_LT(inMemory.first, empty.first);
  EXPECT_LT(inMemory.second, empty.second);
  EXPECT_EQ(left(dc25test::pictures({{high, false}, {low, false}})), empty)
      << "card pictures take no room in the memory";
}

// camsim serves half of its pictures from the memory, the rest from the card.
TEST_F(DC25Simulator, CamsimServesMemoryAndCardPictures) {
  QProcess camsim;
  camsim.start(CAMSIM_PATH, {"--type", "Kodak DC25", "--count", "5"});
  ASSERT_TRUE(camsim.waitForStarted(30000));
  std::string device;
  // Waits until a whole line has come; if camsim ends or stays silent for 30 seconds, the name
  // stays empty and the check below fails.
  while (device.empty() && camsim.waitForReadyRead(30000)) {
    if (camsim.canReadLine()) device = camsim.readLine().trimmed().toStdString();
  }
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  useDevice(device);
  const auto driver = openDriver();

  ASSERT_EQ(driver->getCameraInfo(), 1);
  // 37 is 0x25, the camera type at byte 1 of the information.
  EXPECT_TRUE(logged("...camera type: 37"));
  ASSERT_EQ(driver->getImageList(), 1);
  std::vector<std::int32_t> numbers;
  for (const auto& record : host->store.records()) numbers.push_back(record->recordNumber);
  // Five pictures split into 5 / 2 = 2 in the memory and 3 on the card, the card's listed first.
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{501, 502, 503, 1, 2}));
  EXPECT_EQ(driver->transferImage(2), 1);
  EXPECT_EQ(fileBytes("m0000002.dc2").size(), host->store.find(2)->size);

  driver->closeConnection();
  // Sends SIGTERM, which camsim must answer with an orderly end, as the exit code below shows. The
  // driver has closed its connection by then.
  camsim.terminate();
  EXPECT_TRUE(camsim.waitForFinished(30000));
  EXPECT_EQ(camsim.exitCode(), 0);
}

}  // namespace
