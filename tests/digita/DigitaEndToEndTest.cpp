/*
 * Runs the whole program, window included, against a simulated Digita camera and checks what the
 * user sees, what lands on disk and what the camera still holds. A test hands pictures to
 * startCamera, starts the program with startDigita and connects, then acts through menu commands
 * or queued requests and waits until the program is idle. The made-up pictures stay with the test
 * as the expected result, while the simulator works on its own list, reached through the shared
 * camera pointer. Faults are set on the simulator either before or after connecting, which decides
 * whether the connection or a later request fails.
 */
#include <sys/stat.h>

#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <random>
#include <utility>

#include "app/MenuTable.h"
#include "camera/Camera.h"
#include "sim/DigitaSimulator.h"
#include "sim/SamplePictures.h"
#include "tests/digita/DigitaWire.h"
#include "tests/support/LogLines.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"
#include "tests/support/WindowFixture.h"

namespace {

using test::Bytes;

// The whole program against a simulated Digita camera.
class DigitaEndToEnd : public test::WindowFixture {
 protected:
  // Takes the pictures by value, so a test that passes its list as an lvalue keeps its own copy to
  // compare with at the end. Nothing may use camera before this has run, as the pointer is null
  // until then.
  void startCamera(std::vector<sim::Picture> pictures, sim::DigitaSetup setup = {}) {
    camera = &startSimulator<sim::DigitaSimulator>(setup);
    camera->setPictures(std::move(pictures));
  }
  static std::vector<sim::Picture> madeUp(const std::vector<std::size_t>& sizes) {
    return test::madeUpPictures(sizes, 9);
  }
  // The program for a Digita model, changed by adjust.
  void startDigita(const std::function<void(ConnectionSettings&)>& adjust = {},
                   std::uint16_t cameraType = 1) {
    startProgram([&](ConnectionSettings& settings) {
      // The model is set first, so adjust sees it and has the last word on the settings.
      settings.cameraType = cameraType;
      // The default adjust is an empty function, and calling an empty std::function throws, hence
      // the test.
      if (adjust) adjust(settings);
    });
  }
  // Looks the record up afresh at each call, so the same index can mean another picture once one
  // has been deleted. An index past the end throws from at().
  std::uint32_t number(std::size_t index) const {
    return static_cast<std::uint32_t>(records().at(index)->recordNumber);
  }
  // The codes of the commands the camera took in.
  std::vector<std::uint16_t> codes() const {
    std::vector<std::uint16_t> found;
    for (const auto& command : camera->commands()) found.push_back(command.code);
    return found;
  }
  // Looks through the transfer folder itself, not its subfolders. The text ".part" counts wherever
  // it stands in the path, not just at the end of the name.
  bool noStagedFiles() const {
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) {
      if (entry.path().string().find(".part") != std::string::npos) return false;
    }
    return true;
  }

  sim::DigitaSimulator* camera = nullptr;
};

// Checks the first two pixel rows of a thumbnail, three bytes to a pixel in the order blue, green,
// red, with green expected to be 0. So (0, 255) asks for a pure red bar.
bool barIs(const ImageRecord::Thumbnail& thumbnail, std::uint8_t blue, std::uint8_t red) {
  for (std::size_t i = 0; i < 2 * ImageRecord::thumbnailRowBytes; i += 3) {
    if (thumbnail[i] != blue || thumbnail[i + 1] != 0 || thumbnail[i + 2] != red) return false;
  }
  return true;
}

struct ModelCase {
  std::uint16_t cameraType;
  const char* name;
};

// GoogleTest finds this through the type's namespace and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// The fixture doesn't derive from testing::TestWithParam, so the parameter comes in through
// WithParamInterface beside it.
class DigitaModels : public DigitaEndToEnd, public testing::WithParamInterface<ModelCase> {};

TEST_P(DigitaModels, ConnectByTheBeaconAt9600ThenAtTheNegotiatedSpeedAndPacketSize) {
  sim::DigitaSetup setup;
  setup.cameraType = GetParam().cameraType;
  // Less than the 1023 bytes the program offers, so the smaller value has to win: both the
  // camera's packetSize() and the log must say 512.
  setup.largestPacket = 512;
  const auto made = madeUp({1000, 2000, 30000});
  startCamera(made, setup);
  // With this setting the program connects by itself, so the test sends no connect command and
  // just waits for the status line.
  startDigita([](ConnectionSettings& settings) { settings.automaticallyConnect = 1; },
              GetParam().cameraType);

  ASSERT_TRUE(waitForStatus("Connection established.  3 images found."));
  EXPECT_TRUE(window->isConnected());
  EXPECT_EQ(window->speedField->text(), "115200");
  EXPECT_EQ(camera->lineSpeed(), 115200u);
  EXPECT_EQ(camera->packetSize(), 512);
  // The acknowledgement went out at 9600, offering 1023-byte packets.
  const Bytes transcript = camera->transcript();
  const Bytes acknowledgement = test::beaconAcknowledgement(115200, 1023);
  // Guards the iterator below: a shorter transcript would make begin() + 13 run past its end.
  ASSERT_GE(transcript.size(), acknowledgement.size());
  EXPECT_EQ(Bytes(transcript.begin(), transcript.begin() + 13), acknowledgement);
  EXPECT_TRUE(test::inOrder(
      lines(),
      {"-> selected camera type is \"Digita\"", "...camera connection object type: Digita",
       "...setting serial port speed to 9600", "<< sending BREAK for 50 ms...",
       "...purging Digita beacon message...", "...sending generic beacon acknowledgement...",
       "...beacon negotiation complete; using 512-byte packets at "
       "115200",
       "...setting serial port speed to 115200", "Connection established.  3 images found."}));
  // The comparison is exact, so an added, missing or reordered command during connecting fails
  // here, even if the connection still works.
  EXPECT_EQ(codes(), (std::vector<std::uint16_t>{0x03, 0x91, 0x11, 0x44, 0x40}));

  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  // Records and made share one index, so this also checks that the list keeps the camera's order.
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window->imageStore.fileName(*list[i]), made[i].name);
    EXPECT_EQ(list[i]->cameraPath, "/DCIM/100DIGIT/");
    EXPECT_EQ(list[i]->drive, 1u);
    EXPECT_EQ(list[i]->sizeText, std::to_string(made[i].bytes.size()));
  }
}

// The names become part of the test names, so they must be unique and hold letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Types, DigitaModels,
                         testing::Values(ModelCase{1, "Digita"}, ModelCase{8, "KodakDC220"},
                                         ModelCase{10, "KodakDC260"}, ModelCase{11, "KodakDC265"},
                                         ModelCase{13, "MinoltaDimage"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaEndToEnd, FetchesTheColourThumbnailsByItselfAndDrawsThemInGrey) {
  const auto made = sim::makeSamplePictures(2, 3);
  startCamera(made);
  startDigita([](ConnectionSettings& settings) {
    settings.autoDownloadThumbnails = 1;
    settings.autoDownload4bitThumbnails = 1;
    settings.autoDownload24bitThumbnails = 1;
  });
  ASSERT_TRUE(connect());

  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // Two bytes for each of the 80 by 54 pixels, row after row from the top.
    const Bytes samples = sim::DigitaSimulator::thumbnailSamples(made[i].bytes);
    ImageRecord::Thumbnail expected;
    // What the picture doesn't cover must keep this grey, so the whole thumbnail can be compared,
    // border included.
    expected.fill(204);
    for (std::size_t row = 0; row < 54; ++row) {
      for (std::size_t x = 0; x < 80; ++x) {
        // The grey is the second byte of the pixel's pair without its two lowest bits: 0xFF
        // becomes 0xFC, or 252.
        const std::uint8_t grey = samples[2 * (80 * row + x) + 1] & 0xFC;
        // Rows are stored in reverse order: sample row 0 goes to thumbnail row 62 and sample row
        // 53 to row 9. Columns move right by 8, so x = 0 starts at byte 24 of its row and x = 79
        // lands in column 87.
        const std::size_t at = (62 - row) * ImageRecord::thumbnailRowBytes + (8 + x) * 3;
        expected[at] = expected[at + 1] = expected[at + 2] = grey;
      }
    }
    EXPECT_TRUE(window->imageStore.thumbnail(*list[i]) == expected);
  }
  // Colour thumbnails only: the model has no grey ones to ask for.
  std::size_t thumbnails = 0;
  // Code 0x42 also fetches whole pictures, so the kind inside the command's data must be looked at
  // too. Two pictures must give exactly two such reads.
  for (const auto& command : camera->commands()) {
    if (command.code == 0x42 && test::readKind(command.data) == 1) ++thumbnails;
  }
  EXPECT_EQ(thumbnails, 2u);
  EXPECT_FALSE(logged("WARNING; grayscale thumbnail function not supported"));
  EXPECT_EQ(countLogged("Unable to transfer colour thumbnail."), 0);
}

TEST_F(DigitaEndToEnd, TransfersTheSelectedPicturesExactlyWithProgressAndTheirDates) {
  sim::DigitaSetup setup;
  // The first picture, at 20000 bytes, is larger than this value and the second, at 5000, is
  // smaller, so both situations are covered.
  setup.mhbs = 16384;
  auto made = madeUp({20000, 5000});
  made.push_back(sim::makeSamplePictures(1, 4).front());
  // Must come before startCamera, which copies the list; a later change would leave the camera
  // with the old name.
  made.back().name = "DCP00003.JPG";
  startCamera(made, setup);
  startDigita();
  ASSERT_TRUE(connect());
  // The camera holds before the sixth packet of the first picture (a
  // quarter of it) until the bar has moved: progress is seen while the
  // picture comes, however fast the line.
  std::promise<void> barMoved;
  // Shared because the future is copied into the beforePacket callback, where std::function needs
  // a copyable callable, and is asked again at the end of the test.
  auto moved = barMoved.get_future().share();
  bool shown = false;
  // The context object of the connection below. It is declared after barMoved and shown, so it is
  // destroyed first and cuts the connection before the variables the lambda refers to are gone.
  QObject listening;
  QObject::connect(window->progressIndicator, &QProgressBar::valueChanged, &listening,
                   [&](int value) {
                     // The bar moves many times, but a second set_value() on the same promise
                     // would throw, so shown lets just the first movement through.
                     if (value > 0 && !std::exchange(shown, true)) barMoved.set_value();
                   });
  sim::DigitaFaults faults;
  // Holds the future by value, so the callback stays valid even if the camera keeps it beyond this
  // test's locals. The wait is limited: a bar that never moves delays the transfer by ten seconds
  // instead of hanging it.
  faults.beforePacket = [moved](std::size_t packet) {
    if (packet == 6) moved.wait_for(std::chrono::seconds(10));
  };
  camera->setFaults(faults);

  window->command(menuTable::selectAll);
  window->command(menuTable::transfer);
  ASSERT_TRUE(waitForIdle());

  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fileBytes(made[i].name), made[i].bytes);
    // Dated with the moment the list was read, as the record holds it.
    struct stat status {};
    ASSERT_EQ(stat(path(made[i].name).c_str(), &status), 0);
    std::tm local{};
    // The record holds local time, so the file's time is converted before its parts are compared;
    // tm_year counts from 1900 and tm_mon from 0.
    localtime_r(&status.st_mtime, &local);
    EXPECT_EQ(local.tm_year + 1900, list[i]->year);
    EXPECT_EQ(local.tm_mon + 1, list[i]->month);
    EXPECT_EQ(local.tm_mday, list[i]->day);
    EXPECT_EQ(local.tm_hour, list[i]->hour);
    EXPECT_EQ(local.tm_min, list[i]->minute);
    // File times are expected in steps of two seconds: a record with second 37 must give a file
    // with second 36.
    EXPECT_EQ(local.tm_sec, list[i]->second / 2 * 2);
    EXPECT_TRUE(barIs(window->imageStore.thumbnail(*list[i]), 0, 255));
  }
  // Deleting after transfer was not switched on, so the camera must still hold all three.
  EXPECT_EQ(camera->pictures().size(), 3u);
  EXPECT_EQ(countLogged("Finished transfering file."), 3);
  EXPECT_TRUE(logged("Transfered 1011 of " + std::to_string(made[0].bytes.size()) + " bytes."));
  EXPECT_TRUE(waitForStatus(""));
  // Tells a bar that really moved from a wait that ran out, since the transfer finishes in both
  // cases.
  EXPECT_EQ(moved.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(test::waitFor([&] { return window->progressIndicator->value() == 0; }));
  EXPECT_TRUE(noStagedFiles());
}

TEST_F(DigitaEndToEnd, DeletesAPictureAfterItsTransfer) {
  const auto made = madeUp({3000, 4000});
  startCamera(made);
  startDigita([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  ASSERT_TRUE(connect());
  // Noted before the transfer, because the record moves from index 1 to index 0 once the first
  // picture is gone.
  const auto kept = records()[1]->recordNumber;
  // Forgets the commands of connecting, so the codes checked at the end belong to this one
  // request.
  camera->clearCommands();

  queue(Camera::requestTransfer, number(0));
  ASSERT_TRUE(waitForIdle());

  EXPECT_EQ(fileBytes(made[0].name), made[0].bytes);
  const auto after = records();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->recordNumber, kept);
  const auto left = camera->pictures();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, made[1].name);
  // The order matters: the picture is read with 0x42 before 0x43 deletes it, and nothing else is
  // sent.
  EXPECT_EQ(codes(), (std::vector<std::uint16_t>{0x42, 0x43}));
}

// Pictures named like the program's log and profile (in the transfer folder
// here, as the default "Directory" has it) are saved beside them under names
// of their own, even with "Overwrite Duplicates", and deleted from the
// camera only then.
TEST_F(DigitaEndToEnd, APictureNamedLikeAFileOfTheProgramGetsANameOfItsOwn) {
  auto made = madeUp({3000, 4000, 5000});
  // One name matches the program's file in the same case and the next in lower case, so the clash
  // must be found regardless of case.
  made[0].name = "PHOVA.LOG";
  made[1].name = "phova.ini";
  startCamera(made);
  startDigita([](ConnectionSettings& settings) {
    settings.overwriteDuplicates = 1;
    settings.deleteAfterTransfer = 1;
  });
  ASSERT_TRUE(connect());
  // The number goes before the extension and the camera's own spelling is kept. The third picture
  // clashes with nothing and keeps its name.
  const std::vector<std::string> names{"PHOVA~2.LOG", "phova~2.ini", made[2].name};
  const auto listed = records();
  ASSERT_EQ(listed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(window->imageStore.fileName(*listed[i]), names[i]);
    queue(Camera::requestTransfer, number(i));
  }
  ASSERT_TRUE(waitForIdle());

  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fileBytes(names[i]), made[i].bytes);
  EXPECT_TRUE(camera->pictures().empty());
  const auto log = fileLines();
  ASSERT_FALSE(log.empty());
  // A rfind that may start only at position 0 is a test for a prefix; the version after it is left
  // open.
  EXPECT_EQ(log.front().rfind("PHOVA for OS/2, v", 0), 0u) << "the log is still the log";
  EXPECT_TRUE(test::inOrder(log, {"Connection established.  3 images found."}));
  EXPECT_NE(readFile("PHOVA.INI").find("[Connection Settings]"), std::string::npos)
      << "the profile is still the profile";
}

TEST_F(DigitaEndToEnd, SignsOffAtDisconnect) {
  startCamera(madeUp({3000}));
  startDigita();
  ASSERT_TRUE(connect());

  window->command(menuTable::disconnect);
  ASSERT_TRUE(waitForIdle());
  EXPECT_FALSE(window->isConnected());
  EXPECT_TRUE(records().empty());
  // The field is emptied through thread 1's queue, after the request is done.
  EXPECT_TRUE(test::waitFor([&] { return window->speedField->text().isEmpty(); }));
  // These must be the last bytes the camera received. Their count, 16, is repeated in the
  // comparison below, so the two have to change together.
  const Bytes signOff{0x2C, 0x0C, 0, 0, 0, 8, 0, 0, 0, 0, 0x00, 0x1A, 0, 0, 0x00, 0x00};
  EXPECT_TRUE(test::waitFor([&] {
    const Bytes transcript = camera->transcript();
    return transcript.size() >= signOff.size() &&
           std::equal(signOff.begin(), signOff.end(), transcript.end() - 16);
  }));

  // And it connects again.
  ASSERT_TRUE(connect());
  // One record, not two: the list was emptied at disconnect and filled anew.
  EXPECT_EQ(records().size(), 1u);
}

// What the user reads when something goes wrong.
struct FailureCase {
  const char* name;
  // Stored with the case but run inside the test, on that test's own camera.
  std::function<void(sim::DigitaSimulator&)> fault;
  // The request that fails after a good connection, with the fault set
  // after connecting; 0: the connection itself fails.
  int request;
  // The status line the user sees; detail below is the text that must stand in the log.
  const char* status;
  const char* detail;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DigitaFailure : public DigitaEndToEnd, public testing::WithParamInterface<FailureCase> {};

TEST_P(DigitaFailure, IsReportedAndLeavesNoPictureBehind) {
  const auto made = madeUp({9000});
  startCamera(made);
  // Makes the last check worth something: with deletion switched on, a failed transfer taken for a
  // good one would cost the camera its picture.
  startDigita([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  if (GetParam().request == 0) {
    GetParam().fault(*camera);
    // The command is sent only once the menu offers it, as the window may still be getting ready.
    ASSERT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::connect)->isEnabled(); }));
    window->command(menuTable::connect);
    ASSERT_TRUE(waitForStatus(GetParam().status));
    EXPECT_FALSE(window->isConnected());
    EXPECT_TRUE(test::waitFor([&] { return window->speedField->text().isEmpty(); }));
  } else {
    ASSERT_TRUE(connect());
    GetParam().fault(*camera);
    queue(GetParam().request, number(0));
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(waitForStatus(GetParam().status));
    // A failed request must not end the connection; a failed connection, in the branch above, must
    // leave none.
    EXPECT_TRUE(window->isConnected());
  }
  EXPECT_TRUE(logged(GetParam().detail));
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists(made[0].name));
  EXPECT_TRUE(noStagedFiles());
  // Whatever failed, the camera has lost nothing.
  EXPECT_EQ(camera->pictures().size(), made.size());
}

// Turns a small change into a complete fault: each run starts from default DigitaFaults, so what a
// case doesn't name stays at its default. The returned function holds change by value, since the
// argument is gone by the time the test runs.
std::function<void(sim::DigitaSimulator&)> withFaults(
    const std::function<void(sim::DigitaFaults&)>& change) {
  return [change](sim::DigitaSimulator& camera) {
    sim::DigitaFaults faults;
    change(faults);
    camera.setFaults(faults);
  };
}

// Works like withFaults, but for the line rather than the Digita protocol. With 0 the camera is
// silent from the start; 6000 is less than the 9000-byte picture, so the silence comes before the
// picture is complete.
std::function<void(sim::DigitaSimulator&)> silentAfter(std::size_t bytes) {
  return [bytes](sim::DigitaSimulator& camera) {
    sim::LineFaults faults;
    faults.silenceAfter = bytes;
    camera.setLineFaults(faults);
  };
}

// The third value of each case chooses the branch of the test: 0 fails while connecting, the
// others after it. The grey thumbnail needs no fault, because the program itself turns that
// request down for this model.
INSTANTIATE_TEST_SUITE_P(
    Failures, DigitaFailure,
    testing::Values(
        FailureCase{"beaconRefused",
                    withFaults([](sim::DigitaFaults& faults) { faults.beaconResult = 2; }), 0,
                    "Could not establish connection.", "ERROR: beacon reply has a result of 2"},
        FailureCase{"noMhbs", withFaults([](sim::DigitaFaults& faults) {
                      // One of the commands sent while connecting, so cutting its answer short
                      // keeps the connection from being made.
                      faults.shortCommand = 0x11;
                      faults.shortBytes = 12;
                    }),
                    0, "Could not establish connection.", "ERROR: failed to obtain the \"mhbs\""},
        FailureCase{"silentCamera", silentAfter(0), 0, "Could not establish connection.",
                    "...WARNING: only 0 bytes of a 10-byte packet were read"},
        FailureCase{"fileNoLongerInTheCamera", withFaults([](sim::DigitaFaults& faults) {
                      faults.failedCommand = 0x42;
                      faults.result = sim::DigitaSimulator::noSuchFile;
                    }),
                    Camera::requestTransfer, "Unable to transfer file.",
                    "ERROR: invalid CDP echo or result code"},
        FailureCase{"cameraFallsSilentInATransfer", silentAfter(6000), Camera::requestTransfer,
                    "Unable to transfer file.", "ERROR: unable to read data packet!"},
        FailureCase{"portionCountBeyondItsBytes", withFaults([](sim::DigitaFaults& faults) {
                      // The count in the portion is one higher than the bytes that came with it,
                      // 1025 against 1024, and the program has to notice before it trusts the
                      // count.
                      faults.lie = sim::DigitaLie::portionBeyondArrived;
                      faults.lieCommand = 0x42;
                      faults.unevenPortions = true;
                    }),
                    Camera::requestTransfer, "Unable to transfer file.",
                    "ERROR: the portion counts 1025 bytes but carries 1024"},
        FailureCase{"thumbnailCutShort", withFaults([](sim::DigitaFaults& faults) {
                      // The same code as for a picture; it is the request for a colour thumbnail
                      // that makes this a thumbnail failure.
                      faults.shortCommand = 0x42;
                      faults.shortBytes = 100;
                    }),
                    Camera::requestColourThumbnail, "Unable to transfer colour thumbnail.",
                    "ERROR: thumbnail cannot be processed."},
        FailureCase{"greyThumbnail", [](sim::DigitaSimulator&) {},
                    Camera::requestGrayscaleThumbnail, "Unable to transfer grayscale thumbnail.",
                    "WARNING; grayscale thumbnail function not supported"},
        FailureCase{"deleteRefused",
                    withFaults([](sim::DigitaFaults& faults) { faults.failedCommand = 0x43; }),
                    Camera::requestDelete, "Unable to delete file.",
                    "ERROR: invalid CDP echo or result code"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigitaEndToEnd, LeavesAnExistingFileAloneWithoutOverwriteDuplicates) {
  const auto made = madeUp({2000});
  startCamera(made);
  startDigita([](ConnectionSettings& settings) {
    settings.overwriteDuplicates = 0;
    settings.deleteAfterTransfer = 1;
  });
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before any transfer can meet it.
  std::ofstream(path(made[0].name)) << "keep me";
  ASSERT_TRUE(connect());
  camera->clearCommands();

  queue(Camera::requestTransfer, number(0));
  ASSERT_TRUE(waitForIdle());

  EXPECT_TRUE(waitForStatus("Image file may already exist."));
  EXPECT_TRUE(logged("...ERROR: DosOpen() returned rc==17"));
  EXPECT_EQ(fileBytes(made[0].name), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  // The clash is found before the camera is asked for anything, so no picture data crosses the
  // line in vain.
  EXPECT_TRUE(camera->commands().empty());
  EXPECT_EQ(camera->pictures().size(), 1u);
  EXPECT_EQ(records().size(), 1u);
}

// A line that loses a byte now and then: every picture ends exact on the
// disk or is reported failed, and only pictures on the disk leave the camera.
TEST_F(DigitaEndToEnd, EveryPictureEndsExactOnDiskOrStaysInTheCamera) {
  // Fixed seeds here and for the line below keep the sizes and the losses from changing at random
  // between runs, which the counts at the end rely on.
  std::mt19937 random(5);
  std::uniform_int_distribution<std::size_t> size(3000, 20000);
  std::vector<std::size_t> sizes(30);
  std::generate(sizes.begin(), sizes.end(), [&] { return size(random); });
  const auto made = madeUp(sizes);
  sim::DigitaSetup setup;
  setup.mhbs = 4096;
  startCamera(made, setup);
  debugWindowOpen = false;
  startDigita([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  ASSERT_TRUE(connect());
  // Set after connecting, so the losses fall on the transfers and can't spoil the connection
  // itself.
  sim::LineFaults faults;
  // The sizes average about 11500 bytes, so 30 pictures make some 345000 bytes, and at this rate
  // about 7 of them get lost.
  faults.dropRate = 2e-5;
  faults.seed = 3;
  camera->setLineFaults(faults);

  window->command(menuTable::selectAll);
  window->command(menuTable::transfer);
  // Thirty pictures with losses on the way need far more time than the other tests, hence a limit
  // of its own.
  ASSERT_TRUE(waitForIdle(std::chrono::seconds(240)));

  const auto left = camera->pictures();
  int good = 0;
  int failed = 0;
  for (const auto& picture : made) {
    SCOPED_TRACE(picture.name);
    const bool inCamera = std::any_of(
        left.begin(), left.end(), [&](const sim::Picture& p) { return p.name == picture.name; });
    // A file under its final name must be exact, never partial. A picture that is on the disk and
    // still in the camera also counts as good, since nothing is lost then.
    if (fileExists(picture.name)) {
      EXPECT_TRUE(fileBytes(picture.name) == picture.bytes);
      ++good;
    } else {
      EXPECT_TRUE(inCamera);
      ++failed;
    }
  }
  EXPECT_TRUE(noStagedFiles());
  // The line did lose bytes, and most pictures came all the same.
  EXPECT_GT(failed, 0);
  // Of 30 pictures at most 9 may fail. Changing the sizes, the rate or a seed can upset this bound
  // or the one above.
  EXPECT_GT(good, 20);
}

}  // namespace
