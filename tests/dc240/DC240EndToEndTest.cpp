/*
 * Runs the program against a simulated camera and checks both ends: what the window, records, log
 * and files show, and which bytes the camera received. Each test puts pictures on the card with
 * startCamera, starts the program with startDC240, and then connects. Connecting walks the card's
 * folders and makes the records; thumbnails, transfers and deletions follow from the settings or
 * from queued requests. The copy of the card's pictures in sent is what the results are compared
 * with, index by index.
 */
#include <sys/stat.h>

#include <QLineEdit>
#include <algorithm>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "app/MenuTable.h"
#include "camera/Camera.h"
#include "sim/KodakDC240Flavour.h"
#include "sim/KodakSimulator.h"
#include "sim/SamplePictures.h"
#include "tests/dc240/DC240Card.h"
#include "tests/support/LogLines.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"
#include "tests/support/WindowFixture.h"

namespace {

using namespace dc240test;

// The whole program against a simulated DC240 (or DC280) whose card holds
// its pictures as such a camera leaves them: the first half in 100DC240,
// the rest but the last in 101DC240, an empty 102DC240, and the last in a
// DC280's folder.
class DC240EndToEnd : public test::WindowFixture {
 protected:
  void startCamera(std::vector<sim::Picture> made,
                   const sim::KodakFlavour& flavour = sim::KodakFlavour::dc240()) {
    // The fixture hands out a reference to the simulator, so this pointer is for access and does
    // not own it.
    camera = &startSimulator<sim::KodakSimulator>(flavour);
    sim::fillTreeCard(*camera, std::move(made));
    // Taken after the card is filled, because filling it puts the pictures in their folders.
    sent = camera->pictures();
  }
  void startDC240(const std::function<void(ConnectionSettings&)>& adjust = {},
                  std::uint16_t cameraType = 9) {
    startProgram([&](ConnectionSettings& settings) {
      // The type is set before adjust runs, so adjust has the last word. An empty adjust must be
      // skipped, as calling an empty std::function throws.
      settings.cameraType = cameraType;
      if (adjust) adjust(settings);
    });
  }
  std::vector<std::string> cameraNames() const {
    std::vector<std::string> names;
    // The path already ends in a backslash, so joining it to the file name gives the full name the
    // camera is asked for.
    for (const auto& record : records())
      names.push_back(record->cameraPath + record->cameraFileName);
    return names;
  }

  sim::KodakSimulator* camera = nullptr;
  // The pictures as the camera holds them, in their folders.
  std::vector<sim::Picture> sent;
};

// Other traffic may lie between the frames. The search goes on behind each match, so a frame
// listed twice has to have been sent twice, as the folder pattern is: once for the count and once
// for the list.
bool sentInOrder(const Bytes& transcript, const std::vector<Bytes>& frames) {
  auto from = transcript.begin();
  for (const auto& frame : frames) {
    from = std::search(from, transcript.end(), frame.begin(), frame.end());
    if (from == transcript.end()) return false;
    from += static_cast<std::ptrdiff_t>(frame.size());
  }
  return true;
}

// The file's last write time in local time.
std::tm modified(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  std::tm local{};
  // Local time, to match the picture's own date, which is compared as hours and minutes on the
  // clock.
  localtime_r(&status.st_mtime, &local);
  return local;
}

TEST_F(DC240EndToEnd, ConnectsOverALineAtItsRealSpeedAndListsTheTree) {
  startCamera(test::madeUpPictures({1000, 2000, 3000, 4000, 5000}));
  // Set before the program starts, so that the connection and its change of speed already run at
  // the line's real pace.
  camera->setPacing(true);
  startDC240();

  ASSERT_TRUE(connect());
  EXPECT_TRUE(waitForStatus("Connection established.  4 images found."));
  EXPECT_EQ(window->speedField->text(), "115200");
  EXPECT_TRUE(
      sentInOrder(camera->transcript(),
                  {commandBytes(0x41, 0x11, 0x52), commandBytes(0x96), commandBytes(0x7F),
                   commandBytes(0x2A, 2, 2), commandBytes(0x99, 1), blockFrame("\\DCIM\\???DC240"),
                   commandBytes(0x99), blockFrame("\\DCIM\\???DC240")}));
  // The camera's word at the new speed was dropped, never taken for an
  // answer.
  EXPECT_TRUE(test::inOrder(lines(), {"...camera accepted request for new connection speed",
                                      "purging 1 characters in the input queue:", ">> 0x00",
                                      "Retrieving camera information."}));
  // The other half of the check above: the dropped 0x00 must not turn up as a failed reply either.
  EXPECT_FALSE(logged("...ERROR: camera replied with 0x00"));

  EXPECT_EQ(cameraNames(), (std::vector<std::string>{"\\PCCARD\\DCIM\\100DC240\\DCP00001.JPG",
                                                     "\\PCCARD\\DCIM\\100DC240\\DCP00002.JPG",
                                                     "\\PCCARD\\DCIM\\101DC240\\DCP00003.JPG",
                                                     "\\PCCARD\\DCIM\\101DC240\\DCP00004.JPG"}));
  // Records come in the order of the card's pictures, so one index serves both. Picture i is dated
  // day i + 1 at hour 9 + i, which tells the records apart: the third is day 3 at 11 o'clock.
  const auto list = records();
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window->imageStore.fileName(*list[i]), sent[i].name);
    EXPECT_EQ(list[i]->sizeText, std::to_string(sent[i].bytes.size()));
    EXPECT_EQ(list[i]->year, 2001);
    EXPECT_EQ(list[i]->month, 3);
    EXPECT_EQ(list[i]->day, static_cast<int>(i + 1));
    EXPECT_EQ(list[i]->hour, static_cast<int>(9 + i));
  }
  // The empty folder 102DC240 is visited as well; its count of 0 is a normal answer and does not
  // stop the walk.
  EXPECT_TRUE(logged("-> 0 entries match"));
}

struct CardCase {
  const char* name;
  std::uint16_t cameraType;
  bool rawPath;
  std::vector<std::string> folders;  // of the records found, in order
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct. The PrintTo functions further down do the same for their cases.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class DC240Card : public DC240EndToEnd, public testing::WithParamInterface<CardCase> {};

// The simulated model and the program's camera type change together, since the folders walked
// depend on the model.
TEST_P(DC240Card, ListsTheFoldersTheSettingsAskFor) {
  const auto& c = GetParam();
  startCamera(test::madeUpPictures({1000, 2000, 3000, 4000, 5000}),
              c.cameraType == 12 ? sim::KodakFlavour::dc280() : sim::KodakFlavour::dc240());
  startDC240([&](ConnectionSettings& settings) { settings.useRawPath = c.rawPath ? 1 : 0; },
             c.cameraType);

  ASSERT_TRUE(connect());
  std::vector<std::string> folders;
  for (const auto& record : records()) folders.push_back(record->cameraPath);
  EXPECT_EQ(folders, c.folders);
  // Compared with the setting rather than just expected, so the case without a raw path also
  // proves that the note stays away.
  EXPECT_EQ(logged("note: using raw directory path; this may cause strange results"), c.rawPath);
  EXPECT_TRUE(waitForStatus("Connection established.  " + std::to_string(c.folders.size()) +
                            " images found."));
}

// Without the raw path, the model's own folders give four of the five pictures. With it every
// folder is walked, so the picture in 100DC280 is found too and comes third, between those of
// 100DC240 and 101DC240.
INSTANTIATE_TEST_SUITE_P(
    Settings, DC240Card,
    testing::Values(CardCase{"Dc280",
                             12,
                             false,
                             {"\\PCCARD\\DCIM\\100DC280\\", "\\PCCARD\\DCIM\\100DC280\\",
                              "\\PCCARD\\DCIM\\101DC280\\", "\\PCCARD\\DCIM\\101DC280\\"}},
                    // The other model's folder comes first in the camera's
                    // order.
                    CardCase{"RawPath",
                             9,
                             true,
                             {"\\PCCARD\\DCIM\\100DC240\\", "\\PCCARD\\DCIM\\100DC240\\",
                              "\\PCCARD\\DCIM\\100DC280\\", "\\PCCARD\\DCIM\\101DC240\\",
                              "\\PCCARD\\DCIM\\101DC240\\"}}),
    [](const auto& info) { return std::string(info.param.name); });

// All three automatic settings are on, yet one colour thumbnail is fetched for each record. Two of
// the three pictures become records, the last being in the other model's folder.
TEST_F(DC240EndToEnd, ShowsEveryColourThumbnailByItselfAndKeepsItsFile) {
  startCamera(sim::makeSamplePictures(3, 4));
  startDC240([](ConnectionSettings& settings) {
    settings.autoDownloadThumbnails = 1;
    settings.autoDownload4bitThumbnails = 1;
    settings.autoDownload24bitThumbnails = 1;
  });

  ASSERT_TRUE(connect());
  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes thumbnail = sim::jpegThumbnail(sent[i].bytes);
    // The file keeps the JPEG exactly as the camera sent it, while the image store holds the
    // decoded bitmap.
    EXPECT_EQ(fileBytes("T_" + sent[i].name), thumbnail);
    const auto expected = expectedBitmap(thumbnail);
    // expectedBitmap falls back to plain grey when decoding fails. Without this check, a thumbnail
    // that was not shown would equal such an expectation and the test would pass for nothing.
    ASSERT_FALSE(untouched(expected));
    EXPECT_TRUE(window->imageStore.thumbnail(*list[i]) == expected);
  }
  // Colour only: the model has no grey thumbnails.
  const auto transcript = camera->transcript();
  // The last parameter chooses the kind of thumbnail. The two searches below look for the values 0
  // and 1, which must not have been sent.
  EXPECT_EQ(occurrences(transcript, commandBytes(0x93, 0, 0, 2)), 2);
  EXPECT_EQ(occurrences(transcript, commandBytes(0x93)), 0);
  EXPECT_EQ(occurrences(transcript, commandBytes(0x93, 0, 0, 1)), 0);
  EXPECT_EQ(countLogged("Finished transfering thumbnail."), 2);
  EXPECT_FALSE(logged("Unable to transfer colour thumbnail."));
}

TEST_F(DC240EndToEnd, TransfersExactlyDatesAndDeletesEachPictureAfterItsTransfer) {
  startCamera(test::madeUpPictures({5000, 400, 70000, 3000, 900}));
  startDC240([](ConnectionSettings& settings) {
    settings.autoTransferImages = 1;
    settings.deleteAfterTransfer = 1;
  });

  ASSERT_TRUE(connect());
  // Transfers and deletions go on after connecting, so files and records are looked at once the
  // program is idle.
  ASSERT_TRUE(waitForIdle());
  // Just the first four: the fifth picture has no record and is checked further down.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fileBytes(sent[i].name), sent[i].bytes);
    const std::tm date = modified(path(sent[i].name));
    EXPECT_EQ(date.tm_year + 1900, 2001);
    EXPECT_EQ(date.tm_mon + 1, 3);
    EXPECT_EQ(date.tm_mday, static_cast<int>(i + 1));
    EXPECT_EQ(date.tm_hour, static_cast<int>(9 + i));
    EXPECT_EQ(date.tm_min, 17);
    EXPECT_EQ(date.tm_sec, 42);
  }
  // Deleting a picture on the camera also takes its record away, so none is left once all four are
  // transferred.
  EXPECT_TRUE(records().empty());
  // Only the picture the walk does not find is left.
  const auto left = camera->pictures();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].folder, "100DC280");
  EXPECT_FALSE(fileExists(sent[4].name));
  // The transfer must come before the deletion, and both must name the same file by its full path.
  // The other order would lose the picture.
  EXPECT_TRUE(
      sentInOrder(camera->transcript(),
                  {commandBytes(0x9A), blockFrame("\\PCCARD\\DCIM\\101DC240\\DCP00004.JPG"),
                   commandBytes(0x9D), blockFrame("\\PCCARD\\DCIM\\101DC240\\DCP00004.JPG")}));
}

TEST_F(DC240EndToEnd, RefusesAGreyThumbnailWithoutAskingTheCamera) {
  startCamera(test::madeUpPictures({1000, 2000}));
  startDC240();
  ASSERT_TRUE(connect());
  // Drops the traffic of connecting, so that the empty transcript checked below proves this
  // request sent nothing.
  camera->clearTranscript();

  queue(Camera::requestGrayscaleThumbnail, static_cast<std::uint32_t>(records()[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(waitForStatus("Unable to transfer grayscale thumbnail."));
  EXPECT_TRUE(test::inOrder(lines(), {"Retrieving grayscale thumbnail for image " +
                                          std::to_string(records()[0]->recordNumber) + ".",
                                      "ERROR: illegal packet size specified"}));
  EXPECT_TRUE(camera->transcript().empty());
  EXPECT_TRUE(untouched(window->imageStore.thumbnail(*records()[0])));
}

// One way for a thumbnail to be unusable: how to make it from the picture's bytes, and the line
// the log must then show.
struct BadThumbnailCase {
  const char* name;
  std::function<Bytes(const Bytes& picture)> thumbnail;
  const char* line;
};

void PrintTo(const BadThumbnailCase& c, std::ostream* os) { *os << c.name; }

class DC240BadThumbnail : public DC240EndToEnd,
                          public testing::WithParamInterface<BadThumbnailCase> {};

// The transfer itself succeeds, so the log first reports it finished and then names what is wrong
// with the contents. The request for the second picture shows that the failure left the connection
// usable.
TEST_P(DC240BadThumbnail, FailsCleanlyAndTheNextOneStillComes) {
  auto made = test::madeUpPictures({1000, 2000, 3000});
  // Has to be set before startCamera, which copies the pictures to the card. made is kept for the
  // comparison with the file below.
  made[0].thumbnail = GetParam().thumbnail(made[0].bytes);
  startCamera(made);
  startDC240();
  ASSERT_TRUE(connect());
  const auto list = records();
  ASSERT_EQ(list.size(), 2u);

  queue(Camera::requestColourThumbnail, static_cast<std::uint32_t>(list[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(waitForStatus("Unable to transfer colour thumbnail."));
  EXPECT_TRUE(test::inOrder(lines(), {"Finished transfering thumbnail.", GetParam().line,
                                      "Unable to transfer colour thumbnail."}));
  EXPECT_TRUE(untouched(window->imageStore.thumbnail(*list[0])));
  // The bytes received are kept on disk even though no bitmap could be made from them.
  EXPECT_EQ(fileBytes("T_" + sent[0].name), made[0].thumbnail);

  queue(Camera::requestColourThumbnail, static_cast<std::uint32_t>(list[1]->recordNumber));
  ASSERT_TRUE(waitForIdle());
  // The next good thumbnail clears the failure message from the status line.
  EXPECT_TRUE(waitForStatus(""));
  EXPECT_TRUE(window->imageStore.thumbnail(*list[1]) ==
              expectedBitmap(sim::jpegThumbnail(sent[1].bytes)));
}

// The first case is no JPEG at all and fails in decoding. The other two are valid JPEGs that are
// refused for their size, one below and one above the 160 x 120 the program takes.
INSTANTIATE_TEST_SUITE_P(
    Thumbnails, DC240BadThumbnail,
    testing::Values(BadThumbnailCase{"NotAJpeg", [](const Bytes&) { return Bytes(2000, 0x42); },
                                     "Failed to load thumbnail."},
                    BadThumbnailCase{"Small",
                                     [](const Bytes& p) { return sim::jpegThumbnail(p, 80, 60); },
                                     "Unsuported thumbnail image size (80x60)."},
                    BadThumbnailCase{"Large",
                                     [](const Bytes& p) { return sim::jpegThumbnail(p, 640, 480); },
                                     "Unsuported thumbnail image size (640x480)."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
