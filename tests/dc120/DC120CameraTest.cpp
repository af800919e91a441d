/*
 * Drives the DC120 driver directly against a simulated camera and checks the exact bytes the
 * driver sends, the lines it logs, the records it stores and the files it writes. A test gives the
 * camera its pictures, applies the settings, opens the driver, and then asks for information
 * before the list, because the counts in the information reply decide how many list bytes the
 * driver reads. Record numbers from the store then select the pictures to transfer. The camera's
 * transcript is shared state and is cleared between steps, so that each comparison covers one
 * exchange only. Faults and replaced command handlers provide the refused, broken and inconsistent
 * replies.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "camera/drivers/DC120Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/KodakSimulator.h"
#include "tests/dc120/Dc120Pictures.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/MadeUpPictures.h"

namespace {

using test::Bytes;

// An eight-byte command: the code first, its parameter second, 0x1A last. For 0x4A the parameter
// picks the store, 1 for the card and 0 for the memory.
Bytes frame(std::uint8_t command, std::uint8_t parameter1 = 0) {
  return {command, parameter1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The data frame of the file block naming the camera file, as the host's
// side writes it down.
Bytes fileFrame(const std::string& cameraName) {
  return test::dataFrame(test::fileBlock(cameraName));
}

// The host's answers to a reply of this many bytes in packets of 257.
Bytes answers(std::size_t length, std::size_t dataBytes = 256) {
  // Rounds up, since a partly filled last packet is answered too: 242 bytes take (242 + 255) / 256
  // = 1 answer, 262 bytes take 2. The default of 256 is the data in a 257-byte packet; picture
  // transfers pass 512.
  return Bytes((length + dataBytes - 1) / dataBytes, 0xD2);
}

// Counts matches that do not overlap, by searching on from the end of each one. The sequence
// sought must hold at least one byte, or the search would never advance.
int occurrences(const Bytes& transcript, const Bytes& sent) {
  int count = 0;
  for (auto from = transcript.begin();
       (from = std::search(from, transcript.end(), sent.begin(), sent.end())) != transcript.end();
       from += static_cast<std::ptrdiff_t>(sent.size())) {
    ++count;
  }
  return count;
}

// Made-up pictures named DCP00001.KDC on: memory as asked, the rest on the
// card.
std::vector<sim::Picture> madeUp(const std::vector<std::size_t>& sizes,
                                 const std::vector<bool>& inMemory) {
  // The two lists run in parallel: inMemory is indexed by picture without a check, so it needs at
  // least as many entries as sizes.
  auto pictures = test::madeUpPictures(sizes);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].name.replace(pictures[i].name.size() - 3, 3, "KDC");
    pictures[i].inMemory = inMemory[i];
  }
  return pictures;
}

// A DC120 driver made on the test's thread, against a simulated DC120.
class DC120Driver : public test::HostFixture {
 protected:
  void startCamera(std::vector<sim::Picture> made,
                   const sim::KodakFlavour& flavour = sim::KodakFlavour::dc120()) {
    // The fixture keeps the simulator; this pointer only borrows it for setting pictures and
    // faults and for reading the transcript.
    camera = &startSimulator<sim::KodakSimulator>(flavour);
    camera->setPictures(std::move(made));
  }
  void startProgram(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    // The test's own adjustment runs last, so it can override the values set here, as the longest
    // list does with the time-out.
    changeSettings([&](ConnectionSettings& settings) {
      settings.cameraType = 4;
      settings.baudRate = 115200;
      settings.timeout = 1;
      if (adjust) adjust(settings);
    });
  }
  // The driver with the port open at 9600 and the card opened as the
  // dispatcher opens it at connect; the transcript cleared.
  std::unique_ptr<DC120Camera> openDriver() {
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void, and this one hands the driver to the test.
    auto driver = std::make_unique<DC120Camera>(*host);
    EXPECT_TRUE(driver->openConnection(9600));
    EXPECT_TRUE(driver->openCard());
    camera->clearTranscript();
    return driver;
  }
  void list(DC120Camera& driver) {
    // The order matters: the list's length is worked out from the counts that getCameraInfo
    // stores. Clearing the transcript afterwards lets a test see only what its own request sends.
    ASSERT_EQ(driver.getCameraInfo(), 1);
    ASSERT_EQ(driver.getImageList(), 1);
    camera->clearTranscript();
  }
  std::vector<ImageStore::RecordPtr> records() const { return host->store.records(); }
  // The driver's calls take a record number and not a position in the list, so positions are
  // translated here. at() throws for a position past the end, which stops the test.
  std::uint32_t recordNumber(std::size_t index) const {
    return static_cast<std::uint32_t>(records().at(index)->recordNumber);
  }
  std::string fileName(std::size_t index) const { return host->store.fileName(*records()[index]); }

  sim::KodakSimulator* camera = nullptr;
};

TEST_F(DC120Driver, InformationCountsBothStoresInOnePacketOf257) {
  startCamera(madeUp({10, 20, 30, 40, 50}, {true, false, false, true, false}));
  startProgram();
  const auto driver = openDriver();

  // openDriver has cleared the transcript, so the expected bytes start with the request itself.
  // The single 0xD2 shows that the whole reply came in one packet.
  ASSERT_EQ(driver->getCameraInfo(), 1);
  EXPECT_EQ(camera->transcript(), concat({frame(0x7F), {0xD2}}));
  EXPECT_TRUE(logged("...camera type: 4"));
  EXPECT_TRUE(logged("...images in memory: 2"));
  EXPECT_TRUE(logged("...images on card: 3"));
  EXPECT_TRUE(logged("...card status: 0b00000001"));
  EXPECT_STREQ(driver->cameraTypeName(), "Kodak DC120");
}

TEST_F(DC120Driver, ListsTheCardThenTheMemory) {
  // Pictures from both stores are interleaved, so a driver that kept the camera's overall order
  // would be caught. The short name AB.KDC shows the blanks that pad a name to eight characters:
  // they appear in the log but not in the record.
  auto made = madeUp({100, 200, 300, 400}, {true, false, true, false});
  made[1].name = "AB.KDC";
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  camera->clearTranscript();

  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_EQ(camera->transcript(),
            concat({frame(0x4A, 1), answers(2 + 40), frame(0x4A, 0), answers(2 + 40)}));
  const auto list = records();
  ASSERT_EQ(list.size(), 4u);
  // Card first, in camera order, then memory.
  const std::vector<std::size_t> order{1, 3, 0, 2};
  // order maps a place in the list to the picture's place in made: list entry 0 is made[1], the
  // first one on the card.
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const sim::Picture& sent = made[order[i]];
    EXPECT_EQ(list[i]->cameraFileName, sent.name);
    EXPECT_EQ(fileName(i), sent.name);
    EXPECT_EQ(list[i]->cameraPath, sent.inMemory ? "\\MEMORY\\" : "\\PCCARD\\DC120IMG\\");
    EXPECT_EQ(list[i]->size, sent.bytes.size());
    EXPECT_EQ(list[i]->onCard, sent.inMemory ? 0 : 1);
    EXPECT_EQ(list[i]->inMemory, sent.inMemory ? 1 : 0);
    EXPECT_EQ(list[i]->year, 2001);
    // Day and hour follow the picture's place in made, not in the list, so a date attached to the
    // wrong record shows. The first record is made[1] and expects day 2, hour 10.
    EXPECT_EQ(list[i]->day, static_cast<int>(1 + order[i]));
    EXPECT_EQ(list[i]->hour, static_cast<int>(9 + order[i]));
    EXPECT_EQ(list[i]->minute, 17);
    EXPECT_EQ(list[i]->second, 42);
  }
  EXPECT_TRUE(test::inOrder(
      lines(),
      {"...getting information on images on the card", "-> camera returned 2 images",
       "-> filename == \"AB      KDC\"", "-> size == 200", "-> filename == \"DCP00004KDC\"",
       "-> size == 400", "...getting information on images in memory",
       "-> camera returned 2 images", "-> filename == \"DCP00001KDC\"", "-> size ==100"}));
}

// How many pictures each store holds; together they fix the length of both lists and the number of
// packets.
struct StoreSizeCase {
  std::size_t onCard;
  std::size_t inMemory;
};

// Found by googletest when it prints the parameter of a failed case, which would otherwise appear
// as raw bytes.
void PrintTo(const StoreSizeCase& c, std::ostream* os) {
  *os << c.onCard << " on the card, " << c.inMemory << " in memory";
}

class DC120ListPackets : public DC120Driver, public testing::WithParamInterface<StoreSizeCase> {};

TEST_P(DC120ListPackets, AsksTwoBytesAndTwentyAPictureInPacketsOf257) {
  const std::size_t count = GetParam().onCard + GetParam().inMemory;
  std::vector<bool> inMemory(count, false);
  // The card's pictures come first in the vector and the rest are marked as memory: with 12 and 1,
  // only index 12 is in memory.
  std::fill(inMemory.begin() + static_cast<std::ptrdiff_t>(GetParam().onCard), inMemory.end(),
            true);
  startCamera(madeUp(std::vector<std::size_t>(count, 10), inMemory));
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  camera->clearTranscript();

  ASSERT_EQ(driver->getImageList(), 1);
  // Two bytes hold the count and twenty describe each picture, so an empty store still sends 2
  // bytes in one packet and is answered once.
  const std::size_t card = 2 + 20 * GetParam().onCard;
  const std::size_t memory = 2 + 20 * GetParam().inMemory;
  EXPECT_EQ(camera->transcript(),
            concat({frame(0x4A, 1), answers(card), frame(0x4A, 0), answers(memory)}));
  EXPECT_TRUE(logged("reading " + std::to_string(card) + " bytes in 257-byte packets..."));
  EXPECT_TRUE(logged("reading " + std::to_string(memory) + " bytes in 257-byte packets..."));
  EXPECT_EQ(records().size(), count);
}

// Twelve pictures make 242 bytes and fit one packet; thirteen make 262 and need a second. Thirty
// need 602 bytes in three packets, forty need 802 in four, and two empty stores show that both
// lists are still requested.
INSTANTIATE_TEST_SUITE_P(Counts, DC120ListPackets,
                         testing::Values(StoreSizeCase{0, 0}, StoreSizeCase{12, 1},
                                         StoreSizeCase{13, 0}, StoreSizeCase{0, 30},
                                         StoreSizeCase{40, 25}));

TEST_F(DC120Driver, IgnoringTheMemoryCardListsTheMemoryOnly) {
  startCamera(madeUp({10, 20, 30}, {false, true, false}));
  startProgram([](ConnectionSettings& settings) { settings.ignoreMemoryCard = 1; });
  // Not made through openDriver, which clears the transcript after opening the card. Here it is
  // cleared before, so the comparison also proves that openCard sends nothing when the card is
  // ignored, although it reports success.
  auto driver = std::make_unique<DC120Camera>(*host);
  ASSERT_EQ(driver->openConnection(9600), 1);
  camera->clearTranscript();

  ASSERT_EQ(driver->openCard(), 1);
  ASSERT_EQ(driver->getCameraInfo(), 1);
  ASSERT_EQ(driver->getImageList(), 1);
  // The list of one memory picture is 2 + 20 = 22 bytes, one packet, and no request with parameter
  // 1 appears.
  EXPECT_EQ(camera->transcript(), concat({frame(0x7F), {0xD2}, frame(0x4A, 0), answers(22)}));
  EXPECT_TRUE(logged("...ignore flag has been set, bypassing ATA card"));
  EXPECT_TRUE(logged("...bypassing access to the memory card"));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0]->cameraFileName, "DCP00002.KDC");
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00002.KDC"), camera->pictures()[1].bytes);
}

// No card in the slot: the camera refuses the card's list, and the memory
// is listed all the same.
TEST_F(DC120Driver, ARefusedCardListLeavesTheMemoryToList) {
  // The flavour is a copy, so taking the card out changes this test's camera only.
  sim::KodakFlavour noCard = sim::KodakFlavour::dc120();
  noCard.cardStatus = 0;
  startCamera(madeUp({10, 20}, {true, true}), noCard);
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  EXPECT_TRUE(logged("...card status: 0b00000000"));
  camera->clearTranscript();

  ASSERT_EQ(driver->getImageList(), 1);
  // A refusal brings no packet to answer, so the memory request follows the card request directly.
  // The memory's two pictures take 42 bytes and one answer.
  EXPECT_EQ(camera->transcript(), concat({frame(0x4A, 1), frame(0x4A, 0), answers(42)}));
  EXPECT_TRUE(logged("...ERROR: camera replied with 0xE2"));
  EXPECT_FALSE(logged("...getting information on images on the card"));
  ASSERT_EQ(records().size(), 2u);
  EXPECT_TRUE(records()[0]->inMemory);
}

TEST_F(DC120Driver, ACardListThatFailsEndsTheListBeforeTheMemory) {
  startCamera(madeUp({10, 20}, {true, false}));
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  // Set after getCameraInfo, so that the information reply arrives whole and the fault strikes the
  // list.
  sim::KodakFaults faults;
  faults.badChecksum = {1, true};
  camera->setFaults(faults);
  camera->clearTranscript();

  // Unlike a refusal, which the driver passes over, a card reply that arrives damaged ends the
  // listing. The store stays empty, with no partial list left in it.
  EXPECT_EQ(driver->getImageList(), 0);
  EXPECT_EQ(occurrences(camera->transcript(), frame(0x4A, 0)), 0);
  EXPECT_TRUE(records().empty());
}

TEST_F(DC120Driver, ARefusedMemoryListFailsTheList) {
  startCamera(madeUp({10, 20}, {true, false}));
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  sim::KodakFaults faults;
  // Both requests carry code 0x4A, so both are refused. The driver goes on after the first
  // refusal, and it is the second, for the memory, that makes the list fail.
  faults.refusedCommand = 0x4A;
  camera->setFaults(faults);
  camera->clearTranscript();

  EXPECT_EQ(driver->getImageList(), 0);
  EXPECT_EQ(camera->transcript(), concat({frame(0x4A, 1), frame(0x4A, 0)}));
  EXPECT_TRUE(records().empty());
}

TEST_F(DC120Driver, RefusesToDeleteAndToFetchThumbnailsWithoutTouchingTheLine) {
  startCamera(madeUp({10, 20}, {true, false}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  // The list helper has just cleared the transcript, so the empty transcript below shows that all
  // three calls gave up before sending a byte.
  EXPECT_EQ(driver->deleteImage(recordNumber(0)), 0);
  EXPECT_TRUE(logged("WARNING: image delete not supported (DC120)"));
  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  EXPECT_EQ(driver->getGrayscaleThumbnail(recordNumber(0)), 0);
  EXPECT_TRUE(camera->transcript().empty());
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(camera->pictures().size(), 2u);
}

TEST_F(DC120Driver, TransfersMemoryAndCardPicturesInPacketsOf513AndConvertsThem) {
  // The first sample is in memory and the second on the card, the reverse of the order in which
  // they are listed; the sample vector below turns a list position back into a sample index.
  const auto samples = test::kdcSamples({true, false});
  startCamera(samples.pictures);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // The card's picture is listed first.
  const std::vector<std::size_t> sample{1, 0};

  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const sim::Picture& sent = samples.pictures[sample[i]];
    camera->clearTranscript();
    EXPECT_EQ(driver->transferImage(recordNumber(i)), 1);
    const std::string directory = sent.inMemory ? "\\MEMORY\\" : "\\PCCARD\\DC120IMG\\";
    // The request goes in two parts, the command and then a data frame with the full camera path,
    // so the directory must match the store that holds the picture. One answer follows for each
    // started 512 bytes.
    EXPECT_EQ(camera->transcript(), concat({frame(0x9A), fileFrame(directory + sent.name),
                                            answers(sent.bytes.size(), 512)}));
    EXPECT_EQ(fileBytes(sent.name), sent.bytes);
    // The sample names have eight characters before the dot, so the first eight are the name
    // without its extension.
    EXPECT_EQ(fileBytes(sent.name.substr(0, 8) + ".jpg"),
              test::expectedJpeg(samples.streams[sample[i]]));
  }
  EXPECT_TRUE(
      test::inOrder(lines(), {"Finished transfering file.", "converting " + path("DCP00001.KDC"),
                              "Converting .KDC file to .JPG.", ""}));
}

// One combination of camera name and conversion setting, with the JPEG name expected from it.
struct ConvertCase {
  const char* name;
  const char* cameraName;
  int convert;
  const char* jpeg;  // null: none
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class DC120Conversion : public DC120Driver, public testing::WithParamInterface<ConvertCase> {};

TEST_P(DC120Conversion, FollowsTheCameraNameAndTheSetting) {
  auto samples = test::kdcSamples({true});
  // Only the name changes and the bytes remain those of a convertible picture, so a missing JPEG
  // can only come from the name or the setting.
  samples.pictures[0].name = GetParam().cameraName;
  startCamera(samples.pictures);
  startProgram([](ConnectionSettings& settings) { settings.convertKDGtoJPG = GetParam().convert; });
  const auto driver = openDriver();
  list(*driver);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes(GetParam().cameraName), samples.pictures[0].bytes);
  if (GetParam().jpeg) {
    EXPECT_EQ(fileBytes(GetParam().jpeg), test::expectedJpeg(samples.streams[0]));
  } else {
    EXPECT_FALSE(logged("converting " + path(GetParam().cameraName)));
  }
  // Counts what is in the folder: one entry besides the transferred picture, and the JPEG where
  // one is due. A working file left behind by the conversion would raise the count and fail here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                          std::filesystem::directory_iterator()),
            GetParam().jpeg ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DC120Conversion,
    testing::Values(ConvertCase{"upperCase", "DCP00001.KDC", 1, "DCP00001.jpg"},
                    ConvertCase{"lowerCase", "dcp00001.kdc", 1, "dcp00001.jpg"},
                    ConvertCase{"settingOff", "DCP00001.KDC", 0, nullptr},
                    ConvertCase{"notAKdcName", "DCP00001.TIF", 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Camera replies that do not hold what the counts promise.

void putBig16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// An information reply that counts more pictures than the camera lists.
template <std::uint16_t extraInMemory, std::uint16_t extraOnCard>
void inflatedInformation(sim::KodakSimulator& camera, const sim::KodakFrame&) {
  camera.accept();
  const auto pictures = camera.pictures();
  const auto inMemory = static_cast<std::uint16_t>(
      std::count_if(pictures.begin(), pictures.end(), [](const auto& p) { return p.inMemory; }));
  // The places the driver reads: camera type at 1, card status at 30, pictures in memory at 36 and
  // on the card at 56, both counts being two bytes long. The rest stays zero.
  std::vector<std::uint8_t> info(256, 0);
  info[1] = 4;
  info[30] = 1;
  putBig16(info, 36, static_cast<std::uint16_t>(inMemory + extraInMemory));
  putBig16(info, 56, static_cast<std::uint16_t>(pictures.size() - inMemory + extraOnCard));
  // The command is completed only if sendReply reports success; otherwise the handler ends without
  // completing it.
  if (camera.sendReply(info, 257)) camera.complete();
}

// A memory list whose first picture is 0 bytes long and second 0xFFFFFFFF.
void listWithHostileSizes(sim::KodakSimulator& camera, const sim::KodakFrame& frame) {
  if (frame[1] != 0) {
    camera.refuse(sim::KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  const auto pictures = camera.pictures();
  // The count in two bytes, then twenty bytes for each picture: the name from 0, the extension
  // from 8, the size from 16. Date and time are left at zero.
  std::vector<std::uint8_t> list(2 + 20 * pictures.size(), 0);
  putBig16(list, 0, static_cast<std::uint16_t>(pictures.size()));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto [base, extension] = sim::KodakSimulator::listedName(pictures[i].name);
    std::uint8_t* entry = list.data() + 2 + 20 * i;
    std::copy(base.begin(), base.end(), entry);
    std::copy(extension.begin(), extension.end(), entry + 8);
    // From the third picture on the true size is listed, so a normal transfer can still follow the
    // two impossible ones.
    const std::uint32_t size = i == 0 ? 0 : i == 1 ? 0xFFFFFFFF : pictures[i].bytes.size();
    // The most significant byte goes first: a size of 300, 0x0000012C, is written as 00 00 01 2C.
    for (int b = 0; b < 4; ++b) entry[16 + b] = static_cast<std::uint8_t>(size >> (24 - 8 * b));
  }
  if (camera.sendReply(list, 257)) camera.complete();
}

// Gives a DC120 whose handler for one code is replaced while the other commands behave as usual. A
// code missing from the table changes nothing.
sim::KodakFlavour withCommand(std::uint8_t code,
                              void (*serve)(sim::KodakSimulator&, const sim::KodakFrame&)) {
  sim::KodakFlavour flavour = sim::KodakFlavour::dc120();
  for (auto& command : flavour.commands) {
    if (command.code == code) command.serve = serve;
  }
  return flavour;
}

// Two slots more than pictures, within the list's one packet: the slots
// read as names of zero bytes, and still get names of their own.
TEST_F(DC120Driver, EmptySlotsGetSafeNamesOfTheirOwnAndAreRefusedByTheCamera) {
  // Three pictures are counted as five, so the driver expects 2 + 5 * 20 = 102 bytes where the
  // camera has 62. Both lengths fit one packet, so the transfer itself succeeds and the last two
  // entries read as zeros.
  startCamera(madeUp({300, 400, 500}, {true, true, true}),
              withCommand(0x7F, inflatedInformation<2, 0>));
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  ASSERT_EQ(records().size(), 5u);
  EXPECT_TRUE(logged("-> camera returned 3 images"));
  // Built as a std::string of a given length, because a literal passed as a C string would end at
  // its first zero byte.
  EXPECT_TRUE(logged("-> filename == \"" + std::string(11, '\0') + "\""));
  // An empty name and an empty extension joined by a dot leave just the dot. That would name the
  // folder itself, so the store gives the file another name and numbers the second one to keep
  // them apart.
  EXPECT_EQ(records()[3]->cameraFileName, ".");
  EXPECT_EQ(fileName(3), "_");
  EXPECT_EQ(fileName(4), "_~2");

  EXPECT_EQ(driver->transferImage(recordNumber(3)), 0);
  EXPECT_TRUE(logged("...ERROR: camera replied with 0xE2"));
  EXPECT_FALSE(fileExists("_"));
  // The refusal must leave the camera and the driver in step, or this ordinary transfer would fail
  // after it.
  EXPECT_EQ(driver->transferImage(recordNumber(2)), 1);
  EXPECT_EQ(fileBytes("DCP00003.KDC"), camera->pictures()[2].bytes);
}

// Seventeen more on the card than it lists: the reply ends a packet short,
// the list fails within the time-out, and the memory is not listed.
TEST_F(DC120Driver, ACardListShorterThanItsCountFailsWithoutReadingOn) {
  // Two pictures on the card are counted as nineteen: 2 + 19 * 20 = 382 bytes, two packets, while
  // the real list of 42 bytes fills only one.
  startCamera(madeUp({300, 400, 500}, {false, false, true}),
              withCommand(0x7F, inflatedInformation<0, 17>));
  startProgram();
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  camera->clearTranscript();

  // A steady clock is not moved by changes to the system time. With a time-out of 1, four seconds
  // leave room for a slow machine but not for waiting again and again.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver->getImageList(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_TRUE(logged("reading 382 bytes in 257-byte packets..."));
  EXPECT_EQ(occurrences(camera->transcript(), frame(0x4A, 0)), 0);
  EXPECT_TRUE(records().empty());
}

TEST_F(DC120Driver, SizesOfNothingAndOfFourGigabytesNeverMakeAFile) {
  const auto samples = test::kdcSamples({true, true, true});
  startCamera(samples.pictures, withCommand(0x4A, listWithHostileSizes));
  startProgram([](ConnectionSettings& settings) { settings.ignoreMemoryCard = 1; });
  const auto driver = openDriver();
  list(*driver);
  ASSERT_EQ(records().size(), 3u);
  EXPECT_EQ(records()[0]->sizeText, "0");
  // The largest 32-bit value must stay unsigned on its way into the record; read as a signed
  // number it would show as -1.
  EXPECT_EQ(records()[1]->sizeText, "4294967295");

  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(driver->transferImage(recordNumber(i)), 0);
    EXPECT_FALSE(fileExists(samples.pictures[i].name));
    EXPECT_FALSE(fileExists(samples.pictures[i].name.substr(0, 8) + ".jpg"));
  }
  EXPECT_FALSE(logged("Finished transfering file."));
  // The camera is back in step for the next picture.
  EXPECT_EQ(driver->transferImage(recordNumber(2)), 1);
  // A full transfer and conversion after two failed ones shows that neither left unread bytes
  // behind to be taken for this picture's data.
  EXPECT_EQ(fileBytes("DCP00003.KDC"), samples.pictures[2].bytes);
  EXPECT_EQ(fileBytes("DCP00003.jpg"), test::expectedJpeg(samples.streams[2]));
}

TEST_F(DC120Driver, ListsSixtyFiveThousandFiveHundredAndThirtyFivePicturesInMemory) {
  // 65535 is the most a two-byte count can hold. The list is then 1310702 bytes long, so lengths
  // and indexes must not be kept in 16 bits.
  std::vector<sim::Picture> made(65535);
  for (std::size_t i = 0; i < made.size(); ++i) {
    const std::string digits = std::to_string(i + 1);
    // Zeros pad the number to seven digits, which with the M gives the full eight characters:
    // picture 1 is M0000001.KDC and the last is M0065535.KDC.
    made[i].name = "M" + std::string(7 - digits.size(), '0') + digits + ".KDC";
    made[i].bytes = {static_cast<std::uint8_t>(i)};
    made[i].inMemory = true;
  }
  startCamera(made);
  // A camera takes its time to make a list this long, the more so under a
  // sanitizer on a busy machine; the test is about the count.
  startProgram([](ConnectionSettings& settings) { settings.timeout = 10; });
  host->listening = false;  // the per-picture lines are built only for a listener
  const auto driver = openDriver();

  ASSERT_EQ(driver->getCameraInfo(), 1);
  ASSERT_EQ(driver->getImageList(), 1);
  const auto list = records();
  ASSERT_EQ(list.size(), 65535u);
  EXPECT_EQ(list.back()->cameraFileName, "M0065535.KDC");
  // A set drops duplicates, so its size equals the list's only if the store gave no two pictures
  // the same file name.
  std::set<std::string> names;
  for (const auto& record : list) names.insert(host->store.fileName(*record));
  EXPECT_EQ(names.size(), 65535u);
}

// Listed short by whole packets: the packet after the listed ones begins
// with 0x00, where the completion byte was awaited. More follows it, so the
// transfer fails and no file carries the picture's name.
TEST_F(DC120Driver, APictureListedShortByWholePacketsFailsThoughItsNextPacketBeginsWithZero) {
  // Three packets of 512 bytes, of which the list admits two. Byte 1024 is the first of the third
  // packet, and as zero it looks just like the completion byte expected at that point.
  auto made = madeUp({1536}, {true});
  made[0].bytes[1024] = 0x00;
  startCamera(made);
  startProgram();
  sim::KodakFaults faults;
  // Must be in place before the pictures are listed, because the driver takes the length of the
  // transfer from the listed size.
  faults.listedSize = 1024;
  camera->setFaults(faults);
  const auto driver = openDriver();
  list(*driver);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_TRUE(
      logged("...ERROR: the camera sent more after the completion byte: the picture "
             "holds more than the 1024 bytes listed"));
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists("DCP00001.KDC"));
  // The connection is still usable after the failure: the surplus bytes are not mistaken for the
  // next reply.
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

}  // namespace
