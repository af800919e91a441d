/*
 * Runs the DC25 driver on the test's own thread against a simulated camera and checks its return
 * values, its log, the files and records it leaves, and the bytes the camera received. A test
 * usually goes through startCamera, openDriver and list before the request it is about. Listing
 * fills the host's store with records, numbered from 1 for the memory and from 501 for the card,
 * and transfers and thumbnails take those numbers. The transcript is cleared after opening and
 * after listing, so a comparison sees just the bytes of that request. Wrong counts, wrong sizes
 * and broken replies come from the hostile flavour or from faults set on the camera.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "camera/drivers/DC25Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/KodakDC25Flavour.h"
#include "sim/KodakSimulator.h"
#include "tests/dc25/DC25Test.h"
#include "tests/dc25/HostileDC25.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"

namespace {

using dc25test::Bytes;
using dc25test::concat;
using dc25test::frame;
using dc25test::high;
using dc25test::low;
using Clock = std::chrono::steady_clock;
using test::inOrder;

// The driver's answer to a packet it accepts. The transcript holds what the host sent, so a reply
// of n good packets shows up there as n of these bytes.
constexpr std::uint8_t packetGood = 0xD2;

// Finds the bytes as one unbroken run anywhere in the transcript, for tests where a single frame
// matters and the rest does not.
bool contains(const Bytes& transcript, const Bytes& sent) {
  return std::search(transcript.begin(), transcript.end(), sent.begin(), sent.end()) !=
         transcript.end();
}

// A DC25 driver made on the test's thread over a host made for tests,
// against a simulated DC25.
class DC25Driver : public test::HostFixture {
 protected:
  void startCamera(std::vector<sim::Picture> made,
                   const sim::KodakFlavour& flavour = sim::KodakFlavour::dc25()) {
    // The pointer does not own the simulator. It is null until this runs, and openDriver() uses
    // it, so startCamera() must come first.
    camera = &startSimulator<sim::KodakSimulator>(flavour);
    camera->setPictures(std::move(made));
  }
  // Made after the settings: the driver takes them when it is made.
  std::unique_ptr<DC25Camera> openDriver(
      const std::function<void(ConnectionSettings&)>& adjust = {}) {
    // The test's own changes are applied after these values, so they win over them.
    changeSettings([&](ConnectionSettings& settings) {
      settings.cameraType = 3;
      settings.baudRate = 115200;
      settings.timeout = 1;
      settings.deleteAfterTransfer = 0;
      if (adjust) adjust(settings);
    });
    auto driver = std::make_unique<DC25Camera>(*host);
    // An EXPECT, since an ASSERT cannot leave a function that returns a value. A test therefore
    // gets its driver even if the opening failed.
    EXPECT_EQ(driver->openConnection(9600), 1);
    camera->clearTranscript();
    return driver;
  }
  void list(DC25Camera& driver) {
    // The information comes first because the list goes by the counts it brought: it decides how
    // many pictures are asked for on the card and in memory.
    ASSERT_EQ(driver.getCameraInfo(), 1);
    ASSERT_EQ(driver.getImageList(), 1);
    camera->clearTranscript();
  }
  std::vector<ImageStore::RecordPtr> records() const { return host->store.records(); }
  // Keeps the order of the store, so a comparison also checks that the card's pictures were listed
  // before those in memory.
  std::vector<std::int32_t> recordNumbers() const {
    std::vector<std::int32_t> numbers;
    for (const auto& record : records()) numbers.push_back(record->recordNumber);
    return numbers;
  }
  ImageStore::RecordPtr record(std::int32_t number) const { return host->store.find(number); }

  sim::KodakSimulator* camera = nullptr;
};

TEST_F(DC25Driver, OpensAt9600WhateverIsAskedThenSetsTheLineToEvenParity) {
  startCamera(dc25test::pictures({{low, true}}));
  // The driver is made by hand here, because openDriver() would already have opened it at 9600.
  changeSettings([](ConnectionSettings& settings) { settings.cameraType = 3; });
  DC25Camera driver(*host);

  ASSERT_EQ(driver.openConnection(19200), 1);
  // The order matters as well as the lines: the speed first, then the break, then the parity. The
  // break is counted on the camera's side too, further down.
  EXPECT_TRUE(
      inOrder(lines(), {"...setting serial port speed to 9600", "<< sending BREAK for 300 ms...",
                        "...resetting serial line control to 8/even/1..."}));
  EXPECT_FALSE(logged("...setting serial port speed to 19200"));
  EXPECT_EQ(camera->lineSpeed(), 9600u);
  EXPECT_EQ(camera->breaks(), 1);
  // An answer to this request shows that both ends agree on speed and parity after the opening.
  EXPECT_EQ(driver.getCameraInfo(), 1);

  // A later speed change moves the camera.
  ASSERT_EQ(driver.setSpeed(19200), 1);
  // The camera changes its speed in its own time, so it is waited for and not read once.
  EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 19200u; }));
  EXPECT_EQ(driver.getCameraInfo(), 1);
  EXPECT_STREQ(driver.cameraTypeName(), "Kodak DC25");
}

TEST_F(DC25Driver, ReadsTheLittleEndianCountsOfTheInformation) {
  startCamera(dc25test::pictures({}), test::HostileDC25::flavour());
  // The first two counts add up to the pictures in memory, 3 + 2 = 5, and the last two to those on
  // the card, 0 + 1 = 1. The camera itself holds none, so these numbers can only come from the
  // reply. Read high byte first, the 3 would be 768.
  test::HostileDC25 lying({{{3, 2, 0, 1}}, {}});
  const auto driver = openDriver();

  ASSERT_EQ(driver->getCameraInfo(), 1);
  EXPECT_EQ(camera->transcript(), concat({frame(0x7F), {packetGood}}));
  EXPECT_TRUE(inOrder(lines(), {"Retrieving camera information.", "...camera type: 37",
                                "...images in memory: 5", "...images on card: 1"}));
}

// The memory count wraps to 2; the card claims 65,535 pictures and has two:
// the list stops at the third, which the camera refuses, and asks nothing of
// the memory.
TEST_F(DC25Driver, ACardCountThatLiesStopsTheListAtTheFirstPictureMissing) {
  // In these lists true puts a picture in memory and false on the card, so here there are two of
  // each.
  startCamera(dc25test::pictures({{low, false}, {high, false}, {low, true}, {low, true}}),
              test::HostileDC25::flavour());
  // In 16 bits 65535 + 3 is 65538 - 65536 = 2, the memory count; 65535 + 0 stays as it is for the
  // card.
  test::HostileDC25 lying({{{0xFFFF, 3, 0xFFFF, 0}}, {}});
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  EXPECT_TRUE(logged("...images in memory: 2"));
  EXPECT_TRUE(logged("...images on card: 65535"));
  camera->clearTranscript();

  const auto started = Clock::now();
  EXPECT_EQ(driver->getImageList(), 0);
  // Two pictures found and a third refused are three requests, and 300 ms allows 100 ms for each.
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
  // The list returns 0, yet the two records made before the refusal stay in the store.
  EXPECT_EQ(recordNumbers(), (std::vector<std::int32_t>{501, 502}));
  EXPECT_TRUE(logged("...ERROR: camera replied with 0xE2"));
  EXPECT_TRUE(contains(camera->transcript(), frame(0x65, 3)));
  EXPECT_FALSE(contains(camera->transcript(), frame(0x55, 1)));
}

TEST_F(DC25Driver, ListsTheCardThenTheMemoryEachPictureAfterAPause) {
  const auto made = dc25test::pictures({{low, true}, {high, false}, {high, true}});
  startCamera(made);
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  camera->clearTranscript();

  const auto started = Clock::now();
  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
  // One request a picture, each answered by a single packet: 0x65 asks for a picture on the card
  // and 0x55 for one in memory. Both commands count from 1, so the card's first picture is asked
  // for as 1 although its record is 501.
  EXPECT_EQ(camera->transcript(), concat({frame(0x65, 1),
                                          {packetGood},
                                          frame(0x55, 1),
                                          {packetGood},
                                          frame(0x55, 2),
                                          {packetGood}}));

  // The pictures are held by reference, so made must stay alive and unchanged while this table is
  // in use. made[0] and made[2] are in memory and become 1 and 2; made[1] is the card's first and
  // becomes 501.
  const struct {
    std::int32_t number;
    const char* name;
    const sim::Picture& picture;
    bool onCard;
  } expected[] = {{501, "c0000501.dc2", made[1], true},
                  {1, "m0000001.dc2", made[0], false},
                  {2, "m0000002.dc2", made[2], false}};
  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // The listed size is compared with the length of the file the camera would send: 61 * 1024 =
    // 62464 for a low picture and 122 * 1024 = 124928 for a high one.
    const auto size = sim::dc25::cameraFile(expected[i].picture).size();
    EXPECT_EQ(list[i]->recordNumber, expected[i].number);
    EXPECT_EQ(list[i]->cameraNumber, static_cast<std::uint32_t>(expected[i].number));
    EXPECT_EQ(host->store.fileName(*list[i]), expected[i].name);
    EXPECT_EQ(list[i]->size, size);
    EXPECT_EQ(list[i]->onCard, expected[i].onCard);
    EXPECT_EQ(list[i]->inMemory, !expected[i].onCard);
  }
  EXPECT_TRUE(logged("...adding image #c501, 124928 bytes"));
  EXPECT_TRUE(logged("...adding image #m1, 62464 bytes"));
  EXPECT_TRUE(logged("...adding image #m2, 124928 bytes"));
}

TEST_F(DC25Driver, IgnoringTheCardListsTheMemoryOnlyAndTheCardIsOpenedWithoutAWord) {
  startCamera(dc25test::pictures({{low, false}, {low, true}}));
  const auto driver =
      openDriver([](ConnectionSettings& settings) { settings.ignoreMemoryCard = 1; });

  // Both openCard() and closeCard() report success, and the transcript below holds nothing from
  // them: one 0x7F, one 0x55, and no 0x65 for the picture that is on the card.
  EXPECT_EQ(driver->openCard(), 1);
  ASSERT_EQ(driver->getCameraInfo(), 1);
  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_EQ(driver->closeCard(), 1);
  EXPECT_TRUE(logged("...bypassing access to the memory card"));
  EXPECT_EQ(recordNumbers(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(camera->transcript(),
            concat({frame(0x7F), {packetGood}, frame(0x55, 1), {packetGood}}));
}

TEST_F(DC25Driver, AFailingMemoryPictureStopsTheMemoryListKeepingTheRecordsBeforeIt) {
  startCamera(dc25test::pictures({{low, false}, {low, true}, {low, true}}),
              test::HostileDC25::flavour());
  // Claims four pictures in memory where there are two, and one on the card, which is true. The
  // card's list succeeds, and the third request to the memory fails.
  test::HostileDC25 lying({{{2, 2, 1, 0}}, {}});
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);

  EXPECT_EQ(driver->getImageList(), 0);
  EXPECT_EQ(recordNumbers(), (std::vector<std::int32_t>{501, 1, 2}));
}

// More than 500 pictures in memory would share numbers with the card's: the
// list goes no further than 500.
TEST_F(DC25Driver, WarnsOfAMemoryCountAbove500) {
  startCamera(dc25test::pictures({{low, true}}), test::HostileDC25::flavour());
  // A picture 501 in memory would get the number of the card's first, which is why the numbers end
  // at 500.
  test::HostileDC25 lying({{{600, 0, 0, 0}}, {}});
  const auto driver = openDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);

  // The failure comes from the camera, which holds one picture and cannot answer for the second;
  // the record of the first is kept.
  EXPECT_EQ(driver->getImageList(), 0);
  EXPECT_TRUE(logged(
      "...WARNING: only the first 500 of 600 images in memory can be told apart from the card's"));
  EXPECT_EQ(recordNumbers(), (std::vector<std::int32_t>{1}));
}

struct TransferCase {
  const char* name;
  std::size_t picture;  // of the camera's pictures below
  std::int32_t record;
  std::uint8_t command;
  // Counted within memory or card, so record 502 is sent as number 2 with the card's command 0x61.
  std::uint16_t cameraNumber;  // the number the command carries
  // Packets of 1024 data bytes: 61 for a low picture, 122 for a high one.
  std::size_t packets;
  const char* file;  // the file it lands in
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class DC25Transfer : public DC25Driver, public testing::WithParamInterface<TransferCase> {};

TEST_P(DC25Transfer, CopiesThePictureExactlyInPacketsOf1025AndDeletesNothing) {
  const TransferCase& c = GetParam();
  // Numbered within their kind: m1, c501, m2, c502, c503, m3.
  const auto made = dc25test::pictures(
      {{low, true}, {low, false}, {high, true}, {high, false}, {low, false}, {low, true}});
  startCamera(made);
  // Deleting is switched on here on purpose, to show that even then nothing is queued and no
  // picture goes.
  const auto driver =
      openDriver([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  list(*driver);
  const Bytes file = sim::dc25::cameraFile(made[c.picture]);
  ASSERT_EQ(file.size(), c.packets * 1024);
  // Without this-> the name would mean the variable being declared, which hides the fixture's
  // method from its own initializer on.
  const auto record = this->record(c.record);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size, file.size());

  ASSERT_EQ(driver->transferImage(static_cast<std::uint32_t>(c.record)), 1);
  // One command frame and then an answer for each packet. The round brackets make c.packets copies
  // of the byte; braces would make a list of two bytes.
  EXPECT_EQ(camera->transcript(),
            concat({frame(c.command, c.cameraNumber), Bytes(c.packets, packetGood)}));
  EXPECT_EQ(fileBytes(c.file), file);
  EXPECT_TRUE(logged("Finished transfering file."));
  // Nothing queued: the camera cannot delete.
  EXPECT_EQ(host->pendingCount(), 0);
  EXPECT_EQ(camera->pictures().size(), made.size());
}

// The column after the name is the position in made: cardHigh is made[3], the second picture on
// the card, hence record 502 and number 2. For memoryHigh it is made[2], the second in memory.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DC25Transfer,
    testing::Values(TransferCase{"memoryLow", 0, 1, 0x51, 1, 61, "m0000001.dc2"},
                    TransferCase{"memoryHigh", 2, 2, 0x51, 2, 122, "m0000002.dc2"},
                    TransferCase{"cardLow", 1, 501, 0x61, 1, 61, "c0000501.dc2"},
                    TransferCase{"cardHigh", 3, 502, 0x61, 2, 122, "c0000502.dc2"},
                    TransferCase{"card503", 4, 503, 0x61, 3, 61, "c0000503.dc2"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeLie {
  const char* name;
  // The size the camera gives when listing, whatever the picture really holds.
  std::uint32_t size;
  bool asked;  // whether the camera is asked at all
};

void PrintTo(const SizeLie& c, std::ostream* os) { *os << c.name; }

class DC25SizeLie : public DC25Driver, public testing::WithParamInterface<SizeLie> {};

// A size that does not agree with what the camera sends never gives a file
// under the picture's name, and the line is in order again after it.
TEST_P(DC25SizeLie, FailsTheTransferAndLeavesNoFileUnderTheName) {
  const auto made = dc25test::pictures({{high, true}});
  startCamera(made, test::HostileDC25::flavour());
  test::HostileDC25 lying({{}, GetParam().size});
  const auto driver = openDriver();
  list(*driver);
  const auto record = this->record(1);
  ASSERT_TRUE(record);
  // The listing keeps the camera's number as it stands, so the disagreement comes out in the
  // transfer.
  EXPECT_EQ(record->size, GetParam().size);

  const auto started = Clock::now();
  EXPECT_EQ(driver->transferImage(1), 0);
  // With the largest size the driver expects about 4 GiB that will not come; the limit shows that
  // it gives up soon after the camera falls silent.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(logged("Unable to transfer file."));
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists("m0000001.dc2"));
  // For a size of 0 the transfer fails before a word is sent, and for the others the command does
  // go out.
  EXPECT_EQ(contains(camera->transcript(), frame(0x51, 1)), GetParam().asked);

  // A whole thumbnail right after the failure shows that no leftover bytes of the broken transfer
  // are taken for the next reply.
  EXPECT_EQ(driver->getColourThumbnail(1), 1);
  EXPECT_EQ(camera->pictures().size(), 1u);
}

// The picture has 122 packets. One byte more than 122 * 1024 calls for a 123rd, which the camera
// does not have.
INSTANTIATE_TEST_SUITE_P(Sizes, DC25SizeLie,
                         testing::Values(SizeLie{"zero", 0, false},
                                         SizeLie{"largest", 0xFFFFFFFFu, true},
                                         SizeLie{"onePacketMore", 122 * 1024 + 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC25Driver, PutsTheThumbnailUprightInTheMiddleOfTheBitmap) {
  // The first three are on the card, so the high one is record 503 and asked for as 3; the last is
  // the memory's first.
  const auto made = dc25test::pictures({{low, false}, {low, false}, {high, false}, {low, true}});
  startCamera(made);
  const auto driver = openDriver();
  list(*driver);

  const struct {
    std::int32_t record;
    const sim::Picture& picture;
    Bytes command;
  } cases[] = {{503, made[2], frame(0x66, 3)}, {1, made[3], frame(0x56, 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    camera->clearTranscript();
    const auto record = this->record(c.record);
    // The bitmap as it was before the request is the base of the expected one, so the check also
    // covers the parts around the thumbnail, which must not change.
    const auto before = host->store.thumbnail(*record);

    ASSERT_EQ(driver->getColourThumbnail(static_cast<std::uint32_t>(c.record)), 1);
    // A thumbnail is 15 packets of 1024 bytes, 15360 in all, whatever the size of the picture.
    EXPECT_EQ(camera->transcript(), concat({c.command, Bytes(15, packetGood)}));
    EXPECT_TRUE(host->store.thumbnail(*record) ==
                dc25test::withThumbnail(before, sim::dc25::thumbnail(c.picture)));
    EXPECT_TRUE(logged("Retrieving colour thumbnail for image " + std::to_string(c.record) + "."));
  }
}

TEST_F(DC25Driver, AThumbnailCutShortLeavesTheBitmapAsItWas) {
  startCamera(dc25test::pictures({{low, true}}));
  const auto driver = openDriver();
  list(*driver);
  const auto record = this->record(1);
  const auto before = host->store.thumbnail(*record);
  sim::LineFaults silent;
  // A packet is 1024 data bytes and one more, so the line goes silent after 1 + 5125 = 5126 bytes.
  // The driver then has 5 * 1024 = 5120 bytes of the thumbnail, the number it logs.
  silent.silenceAfter = 1 + 5 * 1025;  // the acceptance and five packets
  camera->setLineFaults(silent);

  EXPECT_EQ(driver->getColourThumbnail(1), 0);
  EXPECT_TRUE(host->store.thumbnail(*record) == before);
  EXPECT_TRUE(logged("...finished reading 5120 of 15360"));

  // Once the camera has given the reply up, the next thumbnail comes whole.
  camera->setLineFaults({});
  // The camera still waits for an answer to the packet that was lost. A request sent before it
  // gives up would reach it in the middle of the old reply.
  ASSERT_TRUE(test::waitFor([&] { return camera->hostTimeOuts() == 1; }));
  EXPECT_EQ(driver->getColourThumbnail(1), 1);
  EXPECT_FALSE(host->store.thumbnail(*record) == before);
}

TEST_F(DC25Driver, RefusesDeletesAndGreyThumbnailsWithoutAWordToTheCamera) {
  startCamera(dc25test::pictures({{low, true}}));
  const auto driver = openDriver();
  list(*driver);

  // Both calls return 0 and the transcript stays empty, so the refusal is the driver's own and
  // does not depend on what the camera would say. The record is kept too, as the picture is still
  // in the camera.
  EXPECT_EQ(driver->deleteImage(1), 0);
  EXPECT_TRUE(logged("WARNING: image delete not supported (DC25)"));
  EXPECT_EQ(driver->getGrayscaleThumbnail(1), 0);
  EXPECT_TRUE(logged("ERROR: illegal packet size specified"));
  EXPECT_TRUE(camera->transcript().empty());
  EXPECT_EQ(records().size(), 1u);
}

// A picture listed short by whole packets: where the completion byte was
// awaited comes the next packet, and this one begins with 0x00. The line is
// not quiet after it: the transfer fails, nothing carries the picture's
// name, and the camera is in step for the next request.
TEST_F(DC25Driver, APictureListedShortByWholePacketsFailsThoughItsNextPacketBeginsWithZero) {
  auto made = dc25test::pictures({{low, true}});
  // The camera's own file of 61 packets of 1024 bytes; the 61st begins with
  // 0x00.
  Bytes file = sim::dc25::cameraFile(made[0]);
  ASSERT_EQ(file.size(), 61u * 1024);
  // Offset 61440 is the first byte of the 61st packet. With 0x00 there, that byte looks just like
  // the completion byte the driver awaits after 60 packets.
  file[60 * 1024] = 0x00;
  made[0].bytes = file;
  startCamera(made);
  sim::KodakFaults faults;
  // 60 * 1024 = 61440 bytes are listed, one packet less than the camera sends. As a whole number
  // of packets, it leaves no half-used packet to give the error away.
  faults.listedSize = 60 * 1024;
  camera->setFaults(faults);
  const auto driver = openDriver();
  list(*driver);
  ASSERT_EQ(records().size(), 1u);
  const std::string name = host->store.fileName(*records()[0]);

  EXPECT_EQ(driver->transferImage(1), 0);
  // The text is checked because a transfer can fail for other reasons; this line shows it was the
  // extra data that was noticed.
  EXPECT_TRUE(
      logged("...ERROR: the camera sent more after the completion byte: the picture "
             "holds more than the 61440 bytes listed"));
  EXPECT_TRUE(logged("Unable to transfer file."));
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists(name));
  // An answer to this request shows that the rest of the picture was cleared from the line.
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

}  // namespace
