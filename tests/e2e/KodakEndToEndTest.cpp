/*
 * Runs the real main window against a simulated Kodak camera and checks what a user would find
 * afterwards: status texts, log lines, files on disk, thumbnails and the pictures left in the
 * camera. A test usually starts the camera, then the program with adjusted settings, connects,
 * queues a request and waits until nothing is pending before it looks. Faults meant for a transfer
 * are set after connecting, so that the listing succeeds first. The camera's transcript of
 * received bytes shows which commands were sent, and in what order.
 */
#include <sys/stat.h>

#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <ostream>
#include <utility>

#include "app/MenuTable.h"
#include "camera/Camera.h"
#include "sim/SamplePictures.h"
#include "sim/Thumbnail.h"
#include "tests/e2e/KodakFixture.h"
#include "tests/support/Wait.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frame(std::initializer_list<std::uint8_t> bytes) { return bytes; }

// Whether the frames appear in the transcript in this order.
bool sentInOrder(const Bytes& transcript, const std::vector<Bytes>& frames) {
  // Each search begins where the last match ended, so other bytes may lie between the frames, and
  // a frame listed twice has to be sent twice.
  auto from = transcript.begin();
  for (const auto& sent : frames) {
    from = std::search(from, transcript.end(), sent.begin(), sent.end());
    if (from == transcript.end()) return false;
    from += static_cast<std::ptrdiff_t>(sent.size());
  }
  return true;
}

// Counts matches that don't overlap. The frame must not be empty: an empty one matches without
// moving on, and the loop would not end.
int occurrences(const Bytes& transcript, const Bytes& sent) {
  int count = 0;
  for (auto from = transcript.begin();
       (from = std::search(from, transcript.end(), sent.begin(), sent.end())) != transcript.end();
       from += static_cast<std::ptrdiff_t>(sent.size())) {
    ++count;
  }
  return count;
}

// Whether the two bottom rows have this colour, blue-green-red.
bool barIs(const ImageRecord::Thumbnail& thumbnail, Bytes colour) {
  // Bitmap rows are stored from the bottom up, so the two bottom rows are the first bytes. The
  // colour has to be three bytes, one pixel, to match the step.
  for (std::size_t i = 0; i < 2 * ImageRecord::thumbnailRowBytes; i += 3) {
    if (!std::equal(colour.begin(), colour.end(), thumbnail.begin() + i)) return false;
  }
  return true;
}

const Bytes blue{255, 0, 0};
const Bytes red{0, 0, 255};

// The file's last write time in local time.
std::tm modified(const std::string& path) {
  // Zeroed first, so that a missing file gives a date around 1970 and fails the comparison with
  // 2001 instead of reading stray memory.
  struct stat status {};
  stat(path.c_str(), &status);
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  return local;
}

class KodakEndToEnd : public KodakFixture {};

// Nothing here calls connect(): the setting alone has to bring the connection about, and the
// status text is the sign that the listing is done. The expected count of 3 comes from the three
// sizes given to pictures().
TEST_F(KodakEndToEnd, ConnectsByItselfAt115200AndListsTheCardPictures) {
  startCamera(pictures({1000, 2000, 30000}));
  startProgram([](ConnectionSettings& settings) { settings.automaticallyConnect = 1; });

  ASSERT_TRUE(waitForStatus("Connection established.  3 images found."));
  EXPECT_TRUE(window->isConnected());
  EXPECT_EQ(camera->lineSpeed(), 115200u);
  EXPECT_EQ(window->speedField->text(), "115200");
  EXPECT_TRUE(camera->cardOpen());
  EXPECT_TRUE(
      sentInOrder(camera->transcript(), {frame({0x41, 0x00, 0x11, 0x52, 0x00, 0x00, 0x00, 0x1A}),
                                         frame({0x96, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A}),
                                         frame({0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A}),
                                         frame({0x4A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A})}));

  // Records are compared with the camera's pictures by position, so the listing must keep the
  // camera's order. The dates follow from how pictures() numbers them: the second picture, i = 1,
  // is from 2 March 2001, 10:17:42.
  const auto list = records();
  const auto sent = camera->pictures();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window->imageStore.fileName(*list[i]), sent[i].name);
    EXPECT_EQ(list[i]->cameraFileName, sent[i].name);
    EXPECT_EQ(list[i]->cameraPath, "\\PCCARD\\DCIMAGES\\");
    EXPECT_EQ(list[i]->sizeText, std::to_string(sent[i].bytes.size()));
    EXPECT_EQ(list[i]->year, 2001);
    EXPECT_EQ(list[i]->month, 3);
    EXPECT_EQ(list[i]->day, static_cast<int>(i + 1));
    EXPECT_EQ(list[i]->hour, static_cast<int>(9 + i));
    EXPECT_EQ(list[i]->minute, 17);
    EXPECT_EQ(list[i]->second, 42);
    EXPECT_TRUE(list[i]->onCard);
    EXPECT_FALSE(list[i]->inMemory);
  }
}

TEST_F(KodakEndToEnd, KeepsTheBlanksOfShortNames) {
  auto made = pictures({700});
  made[0].name = "DCP001.JPG";
  startCamera(made);
  startProgram();
  ASSERT_TRUE(connect());

  const auto list = records();
  ASSERT_EQ(list.size(), 1u);
  // The part before the dot is filled with blanks to eight characters, so the six of DCP001 gain
  // two. The same padded name must serve for the record and for the file on disk.
  EXPECT_EQ(list[0]->cameraFileName, "DCP001  .JPG");
  EXPECT_EQ(window->imageStore.fileName(*list[0]), "DCP001  .JPG");

  queue(Camera::requestTransfer, static_cast<std::uint32_t>(list[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(fileBytes("DCP001  .JPG"), made[0].bytes);
}

// The bitmap a thumbnail reply should give, row by row from the bottom.
ImageRecord::Thumbnail expectedGrey(const Bytes& grey) {
  ImageRecord::Thumbnail bitmap{};
  for (int y = 0; y < 72; ++y) {
    for (int x = 0; x < 96; ++x) {
      // A byte holds two pixels, 48 bytes to a row of 96. The even pixel is the low half and the
      // odd one the high half; times 17 spreads 0 to 15 over 0 to 255, so the byte 0xF8 gives 136
      // and then 255.
      const std::uint8_t byte = grey[y * 48 + x / 2];
      const std::uint8_t level = static_cast<std::uint8_t>((x % 2 ? byte >> 4 : byte & 15) * 17);
      // The reply starts with the top row and the bitmap with the bottom one: row 0 lands in row
      // 71, from byte 20448 on. All three channels take the same level, which makes the grey.
      const int at = ((71 - y) * 96 + x) * 3;
      bitmap[at] = bitmap[at + 1] = bitmap[at + 2] = level;
    }
  }
  return bitmap;
}

ImageRecord::Thumbnail expectedColour(const Bytes& colour) {
  ImageRecord::Thumbnail bitmap{};
  for (int y = 0; y < 72; ++y) {
    for (int x = 0; x < 96; ++x) {
      const int from = (y * 96 + x) * 3;
      const int at = ((71 - y) * 96 + x) * 3;
      // The reply has red first and the bitmap blue first, so the outer two bytes change places.
      bitmap[at] = colour[from + 2];
      bitmap[at + 1] = colour[from + 1];
      bitmap[at + 2] = colour[from];
    }
  }
  return bitmap;
}

struct ThumbnailCase {
  const char* name;
  bool colour;  // both kinds asked for; the colour ones come last
};

void PrintTo(const ThumbnailCase& c, std::ostream* os) { *os << c.name; }

class AutomaticThumbnails : public KodakFixture,
                            public testing::WithParamInterface<ThumbnailCase> {};

// With both kinds asked for, the stored thumbnail has to be the colour one, because it comes last
// and replaces the grey. The simulator's own decoding of each sample picture supplies the expected
// pixels, so a flipped or mirrored image fails.
TEST_P(AutomaticThumbnails, ArriveUprightForEveryPictureOfADC215) {
  startCamera(sim::makeSamplePictures(2, 5), sim::KodakFlavour::dc215());
  startProgram([this](ConnectionSettings& settings) {
    settings.cameraType = 7;
    settings.autoDownloadThumbnails = 1;
    settings.autoDownload4bitThumbnails = 1;
    settings.autoDownload24bitThumbnails = GetParam().colour ? 1 : 0;
  });
  ASSERT_TRUE(connect());

  const auto list = records();
  const auto sent = camera->pictures();
  ASSERT_EQ(list.size(), 2u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const auto thumbnail = sim::Thumbnail::of(sent[i].bytes);
    const auto expected =
        GetParam().colour ? expectedColour(thumbnail.colour()) : expectedGrey(thumbnail.grey());
    EXPECT_TRUE(window->imageStore.thumbnail(*list[i]) == expected);
  }

  const Bytes grey{0x93, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A};
  const Bytes colour{0x93, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x1A};
  const auto transcript = camera->transcript();
  // The two frames differ only in their fifth byte. Exactly two grey requests, both matched before
  // two colour ones, mean that the grey thumbnails of all pictures are asked for before the colour
  // ones are complete.
  EXPECT_EQ(occurrences(transcript, grey), 2);
  if (GetParam().colour) {
    EXPECT_TRUE(sentInOrder(transcript, {grey, grey, colour, colour}));
  } else {
    EXPECT_EQ(occurrences(transcript, colour), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AutomaticThumbnails,
                         testing::Values(ThumbnailCase{"grey", false},
                                         ThumbnailCase{"greyThenColour", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KodakEndToEnd, TransfersTheSelectedPicturesExactlyWithProgressAndTheirDates) {
  const auto made = pictures({5000, 400});
  startCamera(made);
  startProgram();
  ASSERT_TRUE(connect());
  // The camera holds before the sixth packet of the larger picture until the
  // bar has shown the first five: progress is seen while the picture comes,
  // however fast the line.
  std::promise<void> barMoved;
  // Shared, because the fault's function keeps a copy of the future while the test itself asks it
  // again at the end.
  auto moved = barMoved.get_future().share();
  bool shown = false;
  QObject listening;  // ends the connection before what it uses goes
  QObject::connect(window->progressIndicator, &QProgressBar::valueChanged, &listening,
                   [&](int value) {
                     // The bar changes many times, but a promise can be fulfilled only once; a
                     // second set_value would throw. The exchange lets just the first non-zero
                     // value through.
                     if (value > 0 && !std::exchange(shown, true)) barMoved.set_value();
                   });
  sim::KodakFaults faults;
  faults.beforePacket = [moved](std::size_t packet) {
    // The limit keeps a bar that never moves from hanging the test. The wait then simply runs out,
    // and the check of the future near the end reports it.
    if (packet == 6) moved.wait_for(std::chrono::seconds(10));
  };
  camera->setFaults(faults);

  window->command(menuTable::selectAll);
  window->command(menuTable::transfer);
  ASSERT_TRUE(waitForIdle());

  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fileBytes(made[i].name), made[i].bytes);
    const std::tm date = modified(path(made[i].name));
    EXPECT_EQ(date.tm_year + 1900, 2001);
    EXPECT_EQ(date.tm_mon + 1, 3);
    EXPECT_EQ(date.tm_mday, static_cast<int>(i + 1));
    EXPECT_EQ(date.tm_hour, static_cast<int>(9 + i));
    EXPECT_EQ(date.tm_min, 17);
    EXPECT_EQ(date.tm_sec, 42);
    EXPECT_TRUE(barIs(window->imageStore.thumbnail(*list[i]), red));
  }
  // The pictures stay in the camera.
  EXPECT_EQ(camera->pictures().size(), 2u);

  // One status line per packet of the larger picture; the small one fits one.
  for (std::size_t received = 0; received < 5000; received += 512) {
    EXPECT_TRUE(logged("Transfered " + std::to_string(received) + " of 5000 bytes.")) << received;
  }
  EXPECT_FALSE(logged("Transfered 0 of 400 bytes."));
  EXPECT_TRUE(logged("...finished reading 5000 of 5000"));
  EXPECT_EQ(countLogged("Finished transfering file."), 2);
  EXPECT_TRUE(waitForStatus(""));

  // Still not ready would mean that the camera went on because its wait ran out, not because the
  // bar had moved.
  EXPECT_EQ(moved.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(test::waitFor([&] { return window->progressIndicator->value() == 0; }));
}

// Sizes past the bar's signed 32-bit counts, through the camera service and
// the window's bar: held before its fourth packet, the transfer has 1536
// bytes of 2 or 4 GiB, and the bar stands at its start.
class HugePicture : public KodakFixture, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(HugePicture, KeepsTheBarWithinItsTicks) {
  const std::uint32_t listed = GetParam();
  const auto made = pictures({2000});
  startCamera(made);
  sim::KodakFaults faults;
  faults.listedSize = listed;
  // The false size must be in place before connecting, since the program takes it from the
  // listing. The picture really has only 2000 bytes.
  camera->setFaults(faults);
  // Long enough that the held transfer is seen before it gives up.
  startProgram([](ConnectionSettings& settings) { settings.timeout = 5; });
  ASSERT_TRUE(connect());
  std::promise<void> looked;
  auto release = looked.get_future().share();
  faults.beforePacket = [release](std::size_t packet) {
    if (packet == 4) release.wait_for(std::chrono::seconds(10));
  };
  // Setting the faults again hands over the whole structure, so the listed size stays in it beside
  // the new hold.
  camera->setFaults(faults);

  queue(Camera::requestTransfer, static_cast<std::uint32_t>(records()[0]->recordNumber));
  // Three packets of 512 bytes are in when the fourth is held, hence 1536. Tick and bar are copied
  // now, while the transfer stands still, and judged later.
  const bool held = waitForStatus("Transfered 1536 of " + std::to_string(listed) + " bytes.");
  const int tick = window->progressTick;
  const int value = window->progressIndicator->value();
  // Released before the first assertion, which would leave the test at once on failure and keep
  // the camera waiting for its full ten seconds.
  looked.set_value();
  ASSERT_TRUE(held);
  EXPECT_EQ(tick, 0);
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(waitForIdle());
  // The camera runs out of bytes long before the listed size, so the transfer has to fail, remove
  // its partial file and put the tick back to 0.
  EXPECT_TRUE(waitForStatus("Unable to transfer file."));
  EXPECT_FALSE(fileExists(made[0].name));
  EXPECT_EQ(window->progressTick, 0);
}

// 0x80000000 is one more than a signed 32-bit number can hold, and 0xFFFFFFFF would turn into -1
// there.
INSTANTIATE_TEST_SUITE_P(Sizes, HugePicture, testing::Values(0x80000000u, 0xFFFFFFFFu));

TEST_F(KodakEndToEnd, DeletesAPictureAfterItsTransfer) {
  const auto made = pictures({3000, 4000});
  startCamera(made);
  startProgram([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  ASSERT_TRUE(connect());
  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  // The remaining record moves from place 1 to place 0 but must keep its number, as later requests
  // name pictures by it.
  const auto kept = list[1]->recordNumber;

  queue(Camera::requestTransfer, static_cast<std::uint32_t>(list[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());

  EXPECT_EQ(fileBytes(made[0].name), made[0].bytes);
  const auto after = records();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->recordNumber, kept);
  const auto left = camera->pictures();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, made[1].name);
  EXPECT_TRUE(
      sentInOrder(camera->transcript(), {frame({0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A}),
                                         frame({0x9D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A})}));
}

TEST_F(KodakEndToEnd, AsksAgainForAPacketWithABadChecksumAndStillTransfersExactly) {
  const auto made = pictures({3000});
  startCamera(made);
  startProgram();
  ASSERT_TRUE(connect());
  // Cleared so that the count of 0xE3 below covers this transfer alone and not the bytes sent
  // while connecting.
  camera->clearTranscript();
  sim::KodakFaults faults;
  faults.badChecksum.packet = 2;
  camera->setFaults(faults);

  queue(Camera::requestTransfer, static_cast<std::uint32_t>(records()[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());

  EXPECT_EQ(fileBytes(made[0].name), made[0].bytes);
  EXPECT_EQ(countLogged("...packet failed checksum; requesting again..."), 1);
  const auto transcript = camera->transcript();
  // One bad packet must lead to one repeat request. A second 0xE3 would mean that a good packet
  // was asked for again.
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), 0xE3), 1);
  EXPECT_EQ(countLogged("Finished transfering file."), 1);
}

struct FailureCase {
  const char* name;
  sim::LineFaults line;
  sim::KodakFaults kodak;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedTransfer : public KodakFixture, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedTransfer, IsReportedWithinTheTimeOutAndItsFileDeleted) {
  const auto made = pictures({6000});
  startCamera(made);
  startProgram();
  ASSERT_TRUE(connect());
  // Both kinds of fault are set in every case; the one a case doesn't use is left at its defaults
  // and changes nothing.
  camera->setLineFaults(GetParam().line);
  camera->setFaults(GetParam().kodak);

  const auto started = std::chrono::steady_clock::now();
  queue(Camera::requestTransfer, static_cast<std::uint32_t>(records()[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_TRUE(waitForStatus("Unable to transfer file."));
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists(made[0].name));
  // A failed picture gets a blue bar, where a transferred one gets a red bar.
  EXPECT_TRUE(barIs(window->imageStore.thumbnail(*records()[0]), blue));
  // "Timeout" is one second: one time-out and the transfer is over.
  EXPECT_LT(took, std::chrono::seconds(4));
}

sim::LineFaults silentAfter(std::size_t bytes) {
  sim::LineFaults faults;
  faults.silenceAfter = bytes;
  return faults;
}

sim::KodakFaults refusing(std::uint8_t command) {
  sim::KodakFaults faults;
  faults.refusedCommand = command;
  return faults;
}

// One case lets the line go dead during the work, so only the time-out can end it; in the other
// the camera answers with a refusal.
INSTANTIATE_TEST_SUITE_P(Faults, FailedTransfer,
                         testing::Values(FailureCase{"silentCamera", silentAfter(2000), {}},
                                         FailureCase{"refusedCommand", {}, refusing(0x9A)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Deleting after transfer is switched on to show that a picture which was not transferred stays in
// the camera.
TEST_F(KodakEndToEnd, LeavesAnExistingFileAloneWithoutOverwriteDuplicates) {
  const auto made = pictures({2000});
  startCamera(made);
  startProgram([](ConnectionSettings& settings) {
    settings.overwriteDuplicates = 0;
    settings.deleteAfterTransfer = 1;
  });
  // The temporary stream is closed at the end of this statement, so the text is on disk before any
  // transfer starts.
  std::ofstream(path(made[0].name)) << "keep me";
  ASSERT_TRUE(connect());
  camera->clearTranscript();

  queue(Camera::requestTransfer, static_cast<std::uint32_t>(records()[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());

  EXPECT_TRUE(waitForStatus("Image file already exists."));
  EXPECT_TRUE(logged("...ERROR: DosOpen() returned rc==17"));
  const Bytes kept{'k', 'e', 'e', 'p', ' ', 'm', 'e'};
  EXPECT_EQ(fileBytes(made[0].name), kept);
  // The clash must be noticed before the camera is asked for anything: neither a transfer nor a
  // delete command may go out.
  EXPECT_TRUE(camera->transcript().empty());
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(camera->pictures().size(), 1u);
}

}  // namespace
