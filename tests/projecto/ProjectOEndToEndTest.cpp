/*
 * Drives the program's own window against a simulated camera and checks both sides: what the
 * window lists, logs and saves, and what the camera was sent. Each test first creates the camera
 * with its pictures, then starts the program, then connects, and later work goes in as menu
 * commands or queued requests that the test waits out. The camera runs on its own, so its state
 * after a request is polled rather than read once. The failure cases go the same way, with a fault
 * put into the camera either before the program starts or after it has connected.
 */
#include <QAction>
#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/MenuTable.h"
#include "camera/Camera.h"
#include "platform/Profile.h"
#include "sim/JpegCodec.h"
#include "sim/ProjectOSimulator.h"
#include "sim/SamplePictures.h"
#include "tests/projecto/ProjectOWire.h"
#include "tests/support/LogLines.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"
#include "tests/support/WindowFixture.h"

namespace {

using namespace test::projectOWire;

// The whole program against a simulated "Project 'O'" camera.
class ProjectOEndToEnd : public test::WindowFixture {
 protected:
  // Must come before any other use of camera, which is null until then. The pointer is borrowed:
  // this class never deletes the simulator.
  void startCamera(std::vector<sim::Picture> pictures) {
    camera = &startSimulator<sim::ProjectOSimulator>();
    camera->setPictures(std::move(pictures));
  }
  static std::vector<sim::Picture> pictures(const std::vector<std::size_t>& sizes) {
    return test::madeUpPictures(sizes);
  }
  // An Olympus, unless adjust says another type.
  void startOlympus(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    // The defaults go in first and adjust runs last, so a test can replace even the camera type.
    // With numbering resuming at 41, the first listed picture is named 00000041, which tells a
    // file's number apart from the record's place in the list.
    startProgram([&](ConnectionSettings& settings) {
      settings.cameraType = 15;
      settings.numberingResumesAt = 41;
      if (adjust) adjust(settings);
    });
  }
  std::uint32_t recordNumber(std::size_t index) const {
    // Here and in fileName, at() throws when the index is past the end of the list, so a missing
    // record fails the test instead of reading stray memory.
    return static_cast<std::uint32_t>(records().at(index)->recordNumber);
  }
  std::string fileName(std::size_t index) const {
    return window->imageStore.fileName(*records().at(index));
  }
  // Both halves are needed: a sleeping camera must also be back at 19200, the rate at which the
  // next wake-up byte is sent. The camera gets there in its own time, so the tests call this
  // through waitFor.
  bool asleep() const { return !camera->awake() && camera->lineSpeed() == 19200; }
  // Looks on the disk itself for files ending in ".part", so leftovers of a transfer are found
  // whatever the program says about them.
  std::vector<std::string> stagedFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".part")) names.push_back(name);
    }
    return names;
  }

  sim::ProjectOSimulator* camera = nullptr;
};

// Looks at the first two bitmap rows only. Pixels are stored blue, green, red, so 0, 0, 255 is
// pure red. The transfer test expects this bar on each picture that has been saved.
bool barIsRed(const ImageRecord::Thumbnail& thumbnail) {
  for (std::size_t i = 0; i < 2 * ImageRecord::thumbnailRowBytes; i += 3) {
    if (thumbnail[i] != 0 || thumbnail[i + 1] != 0 || thumbnail[i + 2] != 255) return false;
  }
  return true;
}

// The bitmap a JPEG thumbnail should give: its 80 x 60 picture upright in
// the middle, the grey margins of a new record round it.
ImageRecord::Thumbnail expectedThumbnail(const Bytes& jpeg) {
  ImageRecord::Thumbnail bitmap;
  // A picture that can't be decoded, or isn't 80 x 60, leaves the bitmap all grey, so a comparison
  // with a real thumbnail fails rather than crashes.
  bitmap.fill(204);
  const auto image = sim::JpegCodec::decode(jpeg, 80, 60);
  if (!image || image->width != 80 || image->height != 60) return bitmap;
  for (int r = 0; r < 60; ++r) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t* in = &image->pixels[(r * 80 + x) * 3];
      // Bitmap rows run bottom up: picture row 0 goes to bitmap row 65 and row 59 to row 6.
      // Columns 0 to 79 go to 8 to 87.
      std::uint8_t* out = &bitmap[(65 - r) * ImageRecord::thumbnailRowBytes + (8 + x) * 3];
      // The decoder gives red, green, blue and the bitmap wants blue, green, red, so the outer two
      // bytes change places.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return bitmap;
}

class ProjectOModels : public ProjectOEndToEnd, public testing::WithParamInterface<int> {};

// Runs once for each camera type number below; all of them must end up at the same driver and the
// same exchange. The empty second picture is there to show that a size of 0 still gets a record
// and a number, but the extension .cam instead of .jpg.
TEST_P(ProjectOModels, ConnectWakesTheCameraListsItsPicturesAndPutsItBackToSleep) {
  startCamera(pictures({1000, 0, 3000}));
  startOlympus([](ConnectionSettings& settings) {
    settings.cameraType = static_cast<std::uint16_t>(GetParam());
  });
  ASSERT_TRUE(connect());

  EXPECT_EQ(status(), "Connection established.  3 images found.");
  EXPECT_EQ(window->speedField->text(), "115200");
  EXPECT_TRUE(logged("-> selected camera type is \"Project 'O'\""));
  EXPECT_TRUE(test::waitFor([&] { return asleep(); }));
  // Speed code 5 moves the line to 115200 and code 0 puts the camera to sleep. Register 0x0A gives
  // the number of pictures; register 0x0C gives the size of the selected one, so each read of it
  // must follow its select.
  EXPECT_TRUE(sentInOrder(camera->transcript(), {{wakeUp},
                                                 speed(5),
                                                 readRegister(0x0A),
                                                 select(1),
                                                 readRegister(0x0C),
                                                 select(2),
                                                 readRegister(0x0C),
                                                 select(3),
                                                 readRegister(0x0C),
                                                 speed(0)}));
  EXPECT_EQ(camera->wakeUps(), 1);
  EXPECT_EQ(camera->powerDowns(), 1);

  ASSERT_EQ(records().size(), 3u);
  EXPECT_EQ(fileName(0), "00000041.jpg");
  EXPECT_EQ(fileName(1), "00000042.cam");
  EXPECT_EQ(fileName(2), "00000043.jpg");
  EXPECT_EQ(records()[2]->sizeText, "3000");
  // The next free number is saved: 41 plus three listed pictures is 44. The empty picture uses up
  // a number too.
  EXPECT_EQ(
      platform::Profile(path("PHOVA.INI")).integer("Connection Settings", "Numbering Resumes At"),
      44);
}

INSTANTIATE_TEST_SUITE_P(Types, ProjectOModels, testing::Values(0, 2, 14, 15, 16, 17, 18),
                         [](const auto& info) { return "type" + std::to_string(info.param); });

TEST_F(ProjectOEndToEnd, FetchesEveryColourThumbnailAfterConnectingAwakeAllAlong) {
  const auto made = sim::makeSamplePictures(3, 9);
  startCamera(made);
  startOlympus([](ConnectionSettings& settings) {
    // The 4-bit and 24-bit downloads are both asked for, yet the transcript must show three
    // thumbnail commands and not six: each picture's thumbnail is fetched once.
    settings.autoDownloadThumbnails = 1;
    settings.autoDownload4bitThumbnails = 1;
    settings.autoDownload24bitThumbnails = 1;
    settings.keepThumbnails = 1;
  });
  ASSERT_TRUE(connect());

  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes jpeg = camera->thumbnailOf(made[i].bytes);
    EXPECT_TRUE(window->imageStore.thumbnail(*list[i]) == expectedThumbnail(jpeg));
    // Kept thumbnails are named by 1, 2 and 3, not by the numbering that resumes at 41, and hold
    // the camera's JPEG bytes unchanged.
    EXPECT_EQ(fileBytes("t000000" + std::to_string(i + 1) + ".jpg"), jpeg);
  }
  EXPECT_EQ(occurrences(camera->transcript(), sendThumbnail()), 3);
  // Woken once for the list and once for the three thumbnails.
  EXPECT_EQ(camera->wakeUps(), 2);
  EXPECT_EQ(camera->powerDowns(), 2);
  EXPECT_TRUE(test::waitFor([&] { return asleep(); }));
}

TEST_F(ProjectOEndToEnd, TransfersTheSelectedPicturesExactly) {
  const auto made = sim::makeSamplePictures(3, 4);
  startCamera(made);
  startOlympus();
  ASSERT_TRUE(connect());

  // All three pictures are marked and sent for with one command, so the camera is woken once for
  // the list and once for the whole batch, which gives the count of 2 below.
  window->command(menuTable::selectAll);
  window->command(menuTable::transfer);
  ASSERT_TRUE(waitForIdle());
  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fileBytes(fileName(i)), made[i].bytes);
    EXPECT_TRUE(barIsRed(window->imageStore.thumbnail(*list[i])));
  }
  EXPECT_EQ(countLogged("Finished transfering file."), 3);
  EXPECT_EQ(camera->pictures().size(), 3u);
  EXPECT_EQ(camera->wakeUps(), 2);
  EXPECT_EQ(camera->powerDowns(), 2);
  // A finished transfer leaves no ".part" file behind.
  EXPECT_TRUE(stagedFiles().empty());
}

// The camera closes the gap after each delete while record numbers stay fixed, so the two drift
// apart. Once picture 2 is gone, record 4 is the camera's picture 3, and asking for the camera's
// number 4 would find nothing.
TEST_F(ProjectOEndToEnd, DeletesAfterTransferSoThatALaterTransferStillGetsItsOwnPicture) {
  const auto made = pictures({1000, 2000, 3000, 4000});
  startCamera(made);
  startOlympus([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  ASSERT_TRUE(connect());
  // The names are taken now because a deleted picture's record leaves the list, which shifts the
  // later indexes.
  const std::string second = fileName(1);
  const std::string fourth = fileName(3);

  queue(Camera::requestTransfer, recordNumber(1));
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(fileBytes(second), made[1].bytes);
  ASSERT_EQ(records().size(), 3u);
  // Index 2 is now record 4, with camera number 3.
  EXPECT_EQ(window->imageStore.cameraNumber(*records()[2]), 3u);

  // The request carries the record number, 4, and not the camera's number, 3.
  queue(Camera::requestTransfer, 4);
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(fileBytes(fourth), made[3].bytes);

  const auto left = camera->pictures();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].bytes, made[0].bytes);
  EXPECT_EQ(left[1].bytes, made[2].bytes);
  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->recordNumber, 1);
  EXPECT_EQ(list[1]->recordNumber, 3);
  // Record 3 is the camera's second picture after both deletes. The log lines below still speak of
  // #2 and #4, the record numbers.
  EXPECT_EQ(window->imageStore.cameraNumber(*list[1]), 2u);
  EXPECT_EQ(countLogged("Deleting image #2 from the camera."), 1);
  EXPECT_EQ(countLogged("Deleting image #4 from the camera."), 1);
  EXPECT_TRUE(test::waitFor([&] { return asleep(); }));
}

TEST_F(ProjectOEndToEnd, DisconnectWakesTheCameraToPutItToSleepBeforeClosing) {
  startCamera(pictures({1000}));
  startOlympus();
  ASSERT_TRUE(connect());
  // Waits for the sleep that follows connecting, so that the second wake-up and power down counted
  // below belong to the disconnect.
  ASSERT_TRUE(test::waitFor([&] { return asleep(); }));
  const int closes = camera->closes();

  window->command(menuTable::disconnect);
  ASSERT_TRUE(waitForIdle());
  EXPECT_FALSE(window->isConnected());
  EXPECT_EQ(camera->wakeUps(), 2);
  EXPECT_EQ(camera->powerDowns(), 2);
  EXPECT_TRUE(test::waitFor([&] { return asleep(); }));
  // Compared with the count from before the command, so only a close made by the disconnect
  // passes.
  EXPECT_TRUE(test::waitFor([&] { return camera->closes() == closes + 1; }));
  EXPECT_TRUE(records().empty());
}

TEST_F(ProjectOEndToEnd, AlternateStartupPowersDownBeforeTheBaudRate) {
  startCamera(pictures({1000}));
  startOlympus([](ConnectionSettings& settings) { settings.alternateStartup = 1; });
  ASSERT_TRUE(connect());
  // The extra speed(0) between the wake-up and speed(5) is the whole difference from the normal
  // start; the last one is the usual power down.
  EXPECT_TRUE(sentInOrder(camera->transcript(),
                          {{wakeUp}, speed(0), speed(5), readRegister(0x0A), speed(0)}));
  EXPECT_TRUE(logged("using alternate camera startup sequence"));
  EXPECT_EQ(records().size(), 1u);
}

struct FailureCase {
  // Also used as the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Called in every case, so it must hold a function even when there is no fault to set; an empty
  // std::function would throw.
  std::function<void(sim::ProjectOSimulator&)> fault;
  // May be left empty, as startOlympus checks before it calls it.
  std::function<void(ConnectionSettings&)> adjust;
  // The request after connecting, for the first record; 0 for none.
  int request;
  // Log lines that must turn up in this order.
  std::vector<std::string> lines;
  std::string status;
  bool connected;
  // How many ".part" files remain: 1 when deleteFailedTransfers is 0 and a transfer broke off,
  // otherwise 0.
  std::size_t stagedFiles;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ProjectOFailures : public ProjectOEndToEnd,
                         public testing::WithParamInterface<FailureCase> {};

TEST_P(ProjectOFailures, AreReportedAndLeaveNoPictureBehindThatLooksGood) {
  const FailureCase& c = GetParam();
  // The first picture's 5000 bytes take three packets (2048, 2048 and 904), so a wrong sum in
  // packet 2 strikes within the transfer.
  startCamera(pictures({5000, 3000}));
  // With no request, the connection itself is what must fail, so the fault has to be in place
  // before the program starts.
  if (!c.request) c.fault(*camera);
  startOlympus(c.adjust);
  // The connect command is given by hand here because the result may rightly be a failure; the
  // table says which.
  ASSERT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::connect)->isEnabled(); }));
  window->command(menuTable::connect);
  ASSERT_TRUE(waitForIdle());
  ASSERT_EQ(window->isConnected(), c.connected);
  if (c.request) {
    // Set only now, so that the connection and the listing above ran without the fault.
    c.fault(*camera);
    queue(c.request, 1);
    ASSERT_TRUE(waitForIdle());
  }
  EXPECT_TRUE(test::inOrder(lines(), c.lines));
  EXPECT_TRUE(waitForStatus(c.status)) << status();
  // The first picture's final name must not exist even when the broken data is kept, since it then
  // stays under its ".part" name.
  EXPECT_FALSE(fileExists("00000041.jpg"));
  EXPECT_EQ(stagedFiles().size(), c.stagedFiles);
  // Back to sleep after the request, when it was ever woken.
  if (c.connected) {
    EXPECT_TRUE(test::waitFor([&] { return asleep(); }));
  }
}

sim::ProjectOFaults badSum() {
  sim::ProjectOFaults faults;
  faults.badSum.packet = 2;
  return faults;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectOFailures,
    testing::Values(
        FailureCase{"silentCamera",
                    [](sim::ProjectOSimulator& camera) {
                      sim::LineFaults silent;
                      // Nothing comes from the camera at all, so the program finds no signature
                      // byte after its wake-up.
                      silent.silenceAfter = 0;
                      camera.setLineFaults(silent);
                    },
                    {},
                    0,
                    {"Talking to camera.", "...ERROR: power up signature byte not found",
                     "Unable to connect to camera.", "Could not establish connection."},
                    "Could not establish connection.",
                    false,
                    0},
        FailureCase{"transferWithAWrongSum",
                    [](sim::ProjectOSimulator& camera) { camera.setFaults(badSum()); },
                    [](ConnectionSettings& settings) { settings.deleteFailedTransfers = 1; },
                    Camera::requestTransfer,
                    {"Retrieving the image 1 from the camera.", "Unable to transfer file."},
                    "Unable to transfer file.",
                    true,
                    0},
        FailureCase{"transferWithAWrongSumKeptForALook",
                    [](sim::ProjectOSimulator& camera) { camera.setFaults(badSum()); },
                    [](ConnectionSettings& settings) { settings.deleteFailedTransfers = 0; },
                    Camera::requestTransfer,
                    {"Retrieving the image 1 from the camera.", "Unable to transfer file."},
                    "Unable to transfer file.",
                    true,
                    1},
        FailureCase{
            "unsupportedThumbnail",
            [](sim::ProjectOSimulator& camera) { camera.setThumbnailSize(320, 240); },
            {},
            Camera::requestColourThumbnail,
            {"Retrieving the thumbnail 1 from the camera.",
             "Unsuported thumbnail image size (320x240).", "Unable to transfer colour thumbnail."},
            "Unable to transfer colour thumbnail.",
            true,
            0},
        FailureCase{"refusedDelete",
                    [](sim::ProjectOSimulator& camera) {
                      sim::ProjectOFaults faults;
                      // Action 7 is the delete. The camera answers it with 0x15, the byte the log
                      // line quotes.
                      faults.refusedAction = 7;
                      camera.setFaults(faults);
                    },
                    {},
                    Camera::requestDelete,
                    {"Deleting image #1 from the camera.", "...ERROR: camera replied with 0x15",
                     "Unable to delete file."},
                    "Unable to delete file.",
                    true,
                    0},
        FailureCase{"greyThumbnail",
                    [](sim::ProjectOSimulator&) {},
                    {},
                    Camera::requestGrayscaleThumbnail,
                    {"WARNING; grayscale thumbnail function not supported",
                     "Unable to transfer grayscale thumbnail."},
                    "Unable to transfer grayscale thumbnail.",
                    true,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
