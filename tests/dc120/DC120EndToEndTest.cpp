/*
 * Runs the whole program, window and menus included, against a simulated DC120 and checks what a
 * user would find: status texts, menu items, listed records and files in the folder. The camera
 * gets its sample pictures first, then the program starts and connects, and transfers are asked
 * for through the menu, the request queue or the automatic settings. Because requests are carried
 * out after the call that makes them, the tests wait for idle before they look at files or at the
 * transcript. The samples serve as both the camera's contents and the expected result.
 */
#include <sys/stat.h>

#include <QAction>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/MenuTable.h"
#include "camera/Camera.h"
#include "sim/JpegCodec.h"
#include "sim/KodakSimulator.h"
#include "tests/dc120/Dc120Pictures.h"
#include "tests/support/Wait.h"
#include "tests/support/WindowFixture.h"

namespace {

using test::Bytes;

Bytes frame(std::uint8_t command, std::uint8_t parameter1 = 0) {
  return {command, parameter1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A};
}

// Matches do not overlap, and the sequence sought must not be empty. A single byte can be sought
// as well as a whole frame.
int occurrences(const Bytes& transcript, const Bytes& sent) {
  int count = 0;
  for (auto from = transcript.begin();
       (from = std::search(from, transcript.end(), sent.begin(), sent.end())) != transcript.end();
       from += static_cast<std::ptrdiff_t>(sent.size())) {
    ++count;
  }
  return count;
}

// Other traffic may stand between the frames: each search starts where the last match ended, so
// only their order counts. A frame given twice must have been sent twice.
bool sentInOrder(const Bytes& transcript, const std::vector<Bytes>& frames) {
  auto from = transcript.begin();
  for (const auto& sent : frames) {
    from = std::search(from, transcript.end(), sent.begin(), sent.end());
    if (from == transcript.end()) return false;
    from += static_cast<std::ptrdiff_t>(sent.size());
  }
  return true;
}

// Broken down in local time, so the hours compared below hold whichever time zone the machine is
// set to.
std::tm modified(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  return local;
}

// Takes off the last four characters, the dot and the three letters after it: DCP00002.KDC becomes
// DCP00002.jpg.
std::string jpegName(const std::string& kdcName) {
  return kdcName.substr(0, kdcName.size() - 4) + ".jpg";
}

// The whole program against a simulated DC120 holding real ".kdc" files:
// two in its memory (the first and the third), two on its card.
class Dc120EndToEnd : public test::WindowFixture {
 protected:
  void startCamera(const sim::KodakFlavour& flavour = sim::KodakFlavour::dc120()) {
    camera = &startSimulator<sim::KodakSimulator>(flavour);
    // Hands over the samples as they are at this moment, so a test that wants a damaged picture
    // changes it before calling this.
    camera->setPictures(samples.pictures);
  }
  void start(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    // The camera type is set before the test's adjustment, which can therefore replace it.
    startProgram([&](ConnectionSettings& settings) {
      settings.cameraType = 4;
      if (adjust) adjust(settings);
    });
  }
  // The sample of each record, card pictures first as the camera lists them.
  const sim::Picture& sent(const ImageStore::RecordPtr& record) const {
    // Matched by the name the camera gave, which is unique among the samples. The result is used
    // unchecked, so the record must come from one of them.
    return *std::find_if(samples.pictures.begin(), samples.pictures.end(),
                         [&](const sim::Picture& p) { return p.name == record->cameraFileName; });
  }
  const Bytes& stream(const sim::Picture& picture) const {
    // Finds the index from the picture's address, so the argument must be an element of
    // samples.pictures itself; a copy of one would give a meaningless index.
    return samples.streams[static_cast<std::size_t>(&picture - samples.pictures.data())];
  }
  // Goes through the same menu commands as a user. A failed wait leaves only this helper, and the
  // test's own checks then show what is missing.
  void transferAll() {
    window->command(menuTable::selectAll);
    window->command(menuTable::transfer);
    ASSERT_TRUE(waitForIdle());
  }

  // The first and third pictures are in memory and the second and fourth on the card, so the
  // expected list order is 2, 4, 1, 3.
  test::KdcSamples samples = test::kdcSamples({true, false, true, false});
  sim::KodakSimulator* camera = nullptr;
};

TEST_F(Dc120EndToEnd, ConnectsAndListsTheCardThenTheMemory) {
  startCamera();
  start();
  ASSERT_TRUE(connect());

  EXPECT_TRUE(waitForStatus("Connection established.  4 images found."));
  // Opening the card (0x96) must come before the information request, and that before the two
  // lists, whose lengths depend on its counts.
  EXPECT_TRUE(sentInOrder(camera->transcript(),
                          {frame(0x96), frame(0x7F), frame(0x4A, 1), frame(0x4A, 0)}));
  const auto list = records();
  ASSERT_EQ(list.size(), 4u);
  const std::vector<std::string> names{"DCP00002.KDC", "DCP00004.KDC", "DCP00001.KDC",
                                       "DCP00003.KDC"};
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window->imageStore.fileName(*list[i]), names[i]);
    EXPECT_EQ(list[i]->cameraPath, i < 2 ? "\\PCCARD\\DC120IMG\\" : "\\MEMORY\\");
    EXPECT_EQ(list[i]->onCard, i < 2 ? 1 : 0);
    EXPECT_EQ(list[i]->inMemory, i < 2 ? 0 : 1);
    EXPECT_EQ(list[i]->sizeText, std::to_string(sent(list[i]).bytes.size()));
  }
}

// Everything automatic: the DC120 gets no thumbnail requests, only
// transfers, and each ".kdc" gets its ".jpg".
TEST_F(Dc120EndToEnd, TransfersEveryPictureExactlyAndDatedWithItsJpegBeside) {
  startCamera();
  // With all three settings on, connecting alone starts the transfers, so no menu command is given
  // here.
  start([](ConnectionSettings& settings) {
    settings.autoDownloadThumbnails = 1;
    settings.autoDownload24bitThumbnails = 1;
    settings.autoTransferImages = 1;
  });
  ASSERT_TRUE(connect());
  ASSERT_TRUE(waitForIdle());

  // Only the command byte is sought, so a thumbnail request would be found whatever its
  // parameters.
  EXPECT_EQ(occurrences(camera->transcript(), {0x93}), 0);
  EXPECT_EQ(countLogged("Finished transfering file."), 4);
  for (const auto& record : records()) {
    const sim::Picture& picture = sent(record);
    SCOPED_TRACE(picture.name);
    EXPECT_EQ(fileBytes(picture.name), picture.bytes);
    const std::tm date = modified(path(picture.name));
    EXPECT_EQ(date.tm_year + 1900, 1998);
    EXPECT_EQ(date.tm_mon + 1, 5);
    // The low five bits of a FAT date are the day of the month. The day is taken from the picture
    // itself, so a file dated from another record would be noticed where the days differ.
    EXPECT_EQ(date.tm_mday, (picture.fatDate & 0x1F));
    EXPECT_EQ(date.tm_hour, 14);
    EXPECT_EQ(date.tm_sec, 36);

    const Bytes jpeg = fileBytes(jpegName(picture.name));
    EXPECT_EQ(jpeg, test::expectedJpeg(stream(picture)));
    // Decoding the file again shows that it is a readable picture of the right size, and not just
    // equal to the expected bytes.
    const auto decoded = sim::JpegCodec::decode(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 848);
    EXPECT_EQ(decoded->height, 488);
  }
  EXPECT_TRUE(waitForStatus(""));
  EXPECT_EQ(camera->pictures().size(), 4u) << "the camera keeps its pictures";
}

TEST_F(Dc120EndToEnd, WithoutConvertKdgToJpgTheKdcComesAlone) {
  startCamera();
  start([](ConnectionSettings& settings) { settings.convertKDGtoJPG = 0; });
  ASSERT_TRUE(connect());
  transferAll();

  // Goes through the samples and not the records, so a picture missing from the list would fail
  // here too.
  for (const auto& picture : samples.pictures) {
    EXPECT_EQ(fileBytes(picture.name), picture.bytes) << picture.name;
    EXPECT_FALSE(fileExists(jpegName(picture.name))) << picture.name;
  }
  EXPECT_FALSE(logged("Converting .KDC file to .JPG."));
}

// A way to damage a picture and the log line it must lead to. The lambdas below capture nothing,
// so they convert to this plain function pointer.
struct BadKdcCase {
  const char* name;
  void (*spoil)(Bytes& kdc);
  const char* line;
};

void PrintTo(const BadKdcCase& c, std::ostream* os) { *os << c.name; }

class Dc120BadKdc : public Dc120EndToEnd, public testing::WithParamInterface<BadKdcCase> {};

TEST_P(Dc120BadKdc, IsTransferredAsItIsWithoutAJpeg) {
  // The second sample is on the card and so is listed first, which is why records()[0] below is
  // this picture. It is damaged before startCamera hands the samples over.
  GetParam().spoil(samples.pictures[1].bytes);
  startCamera();
  start();
  ASSERT_TRUE(connect());
  queue(Camera::requestTransfer, static_cast<std::uint32_t>(records()[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());

  // The damaged bytes must arrive unchanged: a failed conversion costs the JPEG only, and the
  // transfer still counts as finished, with no error in the status line.
  EXPECT_EQ(fileBytes("DCP00002.KDC"), samples.pictures[1].bytes);
  EXPECT_TRUE(logged(GetParam().line));
  EXPECT_FALSE(fileExists("DCP00002.jpg"));
  EXPECT_EQ(countLogged("Finished transfering file."), 1);
  EXPECT_FALSE(logged("Unable to transfer file."));
  EXPECT_TRUE(waitForStatus(""));
}

// Byte 707 holds the kind of compression, and 6 is not the one the conversion knows. Cut to 15000
// bytes, the file ends before the header does.
INSTANTIATE_TEST_SUITE_P(
    Headers, Dc120BadKdc,
    testing::Values(BadKdcCase{"anotherCompression", [](Bytes& kdc) { kdc[707] = 6; },
                               "ERROR; unrecognized .KDC compression"},
                    BadKdcCase{"shorterThanTheHeader", [](Bytes& kdc) { kdc.resize(15000); },
                               "ERROR: could not read header from source file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dc120EndToEnd, IgnoringTheMemoryCardListsAndTransfersTheMemoryOnly) {
  startCamera();
  start([](ConnectionSettings& settings) { settings.ignoreMemoryCard = 1; });
  ASSERT_TRUE(connect());

  EXPECT_TRUE(waitForStatus("Connection established.  2 images found."));
  // Neither the command that opens the card nor the card's list may be sent. The camera's own
  // state confirms it afterwards.
  EXPECT_EQ(occurrences(camera->transcript(), frame(0x96)), 0);
  EXPECT_EQ(occurrences(camera->transcript(), frame(0x4A, 1)), 0);
  EXPECT_FALSE(camera->cardOpen());
  transferAll();
  for (const auto& record : records()) {
    EXPECT_TRUE(record->inMemory);
    EXPECT_EQ(fileBytes(record->cameraFileName), sent(record).bytes);
    EXPECT_TRUE(fileExists(jpegName(record->cameraFileName)));
  }
}

TEST_F(Dc120EndToEnd, ACameraWithoutACardStillListsItsMemory) {
  sim::KodakFlavour noCard = sim::KodakFlavour::dc120();
  // Without a card the camera refuses the card's part of the exchange, yet connecting succeeds and
  // the two memory pictures are counted.
  noCard.cardStatus = 0;
  startCamera(noCard);
  start();
  ASSERT_TRUE(connect());
  EXPECT_TRUE(waitForStatus("Connection established.  2 images found."));
  EXPECT_TRUE(logged("...ERROR: camera replied with 0xE2"));
}

TEST_F(Dc120EndToEnd, DeleteIsNotOfferedAndRefusedWithoutTouchingTheLine) {
  startCamera();
  start([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  ASSERT_TRUE(connect());
  window->command(menuTable::selectAll);
  // The menu is updated some time after the selection. Waiting until Transfer is enabled makes
  // sure the disabled items below reflect the selection and not the state before it.
  ASSERT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::transfer)->isEnabled(); }));
  EXPECT_FALSE(window->menuItem(menuTable::deleteImages)->isEnabled());
  EXPECT_FALSE(window->menuItem(menuTable::colourThumbnail)->isEnabled());

  // A transfer with "Delete After Transfer" set queues no delete.
  queue(Camera::requestTransfer, static_cast<std::uint32_t>(records()[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());
  // Cleared once the transfer has ended, so what the transcript holds afterwards could only come
  // from the delete request.
  camera->clearTranscript();
  queue(Camera::requestDelete, static_cast<std::uint32_t>(records()[1]->recordNumber));
  ASSERT_TRUE(waitForIdle());

  EXPECT_TRUE(waitForStatus("Unable to delete file."));
  EXPECT_TRUE(logged("WARNING: image delete not supported (DC120)"));
  EXPECT_EQ(occurrences(camera->transcript(), {0x9D}), 0);
  EXPECT_TRUE(camera->transcript().empty());
  // Both sides keep all four pictures: the transfer removed none in spite of the setting, and the
  // refused delete took no record out of the list.
  EXPECT_EQ(records().size(), 4u);
  EXPECT_EQ(camera->pictures().size(), 4u);
}

}  // namespace
