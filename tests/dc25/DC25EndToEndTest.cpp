/*
 * Drives the whole program through its main window against a simulated DC25 and compares the
 * window's records, the files written and the bytes the camera received. Each test loads the
 * simulator with startCamera, starts the program with startDC25, and waits for a status text or
 * for idle before it looks at results. The camera pointer joins the two halves: the tests read its
 * transcript, speed and pictures through it and set faults on it. Records are expected card first,
 * numbered from 501, then memory, numbered from 1.
 */
#include <QLineEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/MenuTable.h"
#include "camera/Camera.h"
#include "sim/KodakDC25Flavour.h"
#include "sim/KodakSimulator.h"
#include "sim/SamplePictures.h"
#include "tests/dc25/DC25Test.h"
#include "tests/support/Wait.h"
#include "tests/support/WindowFixture.h"

namespace {

using dc25test::Bytes;
using dc25test::frame;
using dc25test::high;
using dc25test::low;

// Whether the frames appear in the transcript in this order.
bool sentInOrder(const Bytes& transcript, const std::vector<Bytes>& frames) {
  auto from = transcript.begin();
  for (const auto& sent : frames) {
    from = std::search(from, transcript.end(), sent.begin(), sent.end());
    if (from == transcript.end()) return false;
    // Moves past the match, so that two equal frames need two sendings; without this step a frame
    // listed twice would be found in a transcript that holds it once.
    from += static_cast<std::ptrdiff_t>(sent.size());
  }
  return true;
}

bool contains(const Bytes& transcript, const Bytes& sent) {
  return std::search(transcript.begin(), transcript.end(), sent.begin(), sent.end()) !=
         transcript.end();
}

// The whole program against a simulated DC25.
class DC25EndToEnd : public test::WindowFixture {
 protected:
  void startCamera(std::vector<sim::Picture> pictures) {
    camera = &startSimulator<sim::KodakSimulator>(sim::KodakFlavour::dc25());
    camera->setPictures(std::move(pictures));
  }
  void startDC25(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    startProgram([&](ConnectionSettings& settings) {
      settings.cameraType = 3;
      // Runs after the camera type is set, so a test can change any setting; an empty function is
      // skipped because calling one would throw.
      if (adjust) adjust(settings);
    });
  }
  std::vector<std::int32_t> recordNumbers() const {
    std::vector<std::int32_t> numbers;
    for (const auto& record : records()) numbers.push_back(record->recordNumber);
    return numbers;
  }

  // Null until startCamera has run, so that call must come before any use of the transcript, the
  // faults or the pictures.
  sim::KodakSimulator* camera = nullptr;
};

TEST_F(DC25EndToEnd, ConnectsByItselfAndListsTheCardThenTheMemory) {
  const auto made = dc25test::pictures({{low, true}, {high, false}, {high, true}, {low, false}});
  startCamera(made);
  startDC25([](ConnectionSettings& settings) { settings.automaticallyConnect = 1; });

  ASSERT_TRUE(waitForStatus("Connection established.  4 images found."));
  EXPECT_EQ(camera->lineSpeed(), 115200u);
  EXPECT_EQ(window->speedField->text(), "115200");
  // The card's pictures are asked about before the memory's. Other bytes may lie between these
  // frames, since sentInOrder checks the order alone.
  EXPECT_TRUE(sentInOrder(camera->transcript(), {{0x41, 0x00, 0x11, 0x52, 0x00, 0x00, 0x00, 0x1A},
                                                 frame(0x7F),
                                                 frame(0x65, 1),
                                                 frame(0x65, 2),
                                                 frame(0x55, 1),
                                                 frame(0x55, 2)}));
  // The simulated DC25 refuses 0x96 with 0xE1, as DC25Refusal shows, so the connection must do
  // without it.
  EXPECT_FALSE(contains(camera->transcript(), frame(0x96)));

  const struct {
    std::int32_t number;
    const char* name;
    std::size_t picture;
  } expected[] = {{501, "c0000501.dc2", 1},
                  {502, "c0000502.dc2", 3},
                  {1, "m0000001.dc2", 0},
                  {2, "m0000002.dc2", 2}};
  const auto list = records();
  ASSERT_EQ(list.size(), 4u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]->recordNumber, expected[i].number);
    EXPECT_EQ(window->imageStore.fileName(*list[i]), expected[i].name);
    // The size shown is that of the camera's file, in whole packets, not of the made-up bytes:
    // 5000 bytes give 61 x 1024 = 62464, 100000 bytes give 122 x 1024 = 124928.
    EXPECT_EQ(list[i]->sizeText,
              std::to_string(sim::dc25::cameraFile(made[expected[i].picture]).size()));
  }
}

// Both kinds asked for: the DC25 gets only colour requests.
TEST_F(DC25EndToEnd, FetchesTheColourThumbnailsByItselfUpright) {
  auto made = sim::makeSamplePictures(2, 5);
  made[1].inMemory = true;
  startCamera(made);
  startDC25([](ConnectionSettings& settings) {
    settings.autoDownloadThumbnails = 1;
    settings.autoDownload4bitThumbnails = 1;
    settings.autoDownload24bitThumbnails = 1;
  });
  ASSERT_TRUE(connect());

  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  const sim::Picture* pictureOf[] = {&made[0], &made[1]};
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const auto expected = dc25test::withThumbnail(*ImageRecord::emptyThumbnail(),
                                                  sim::dc25::thumbnail(*pictureOf[i]));
    EXPECT_TRUE(window->imageStore.thumbnail(*list[i]) == expected);
  }
  EXPECT_TRUE(sentInOrder(camera->transcript(), {frame(0x66, 1), frame(0x56, 1)}));
  EXPECT_FALSE(logged("Retrieving grayscale thumbnail for image 501."));
  EXPECT_FALSE(logged("Unable to transfer colour thumbnail."));
}

TEST_F(DC25EndToEnd, TransfersMemoryAndCardPicturesExactlyAndOffersNoDelete) {
  const auto made = dc25test::pictures({{high, true}, {low, false}, {low, true}});
  startCamera(made);
  startDC25([](ConnectionSettings& settings) { settings.deleteAfterTransfer = 1; });
  ASSERT_TRUE(connect());

  window->command(menuTable::selectAll);
  // Waits until the selection has reached the menu; otherwise delete could be found disabled
  // merely because nothing was selected yet.
  EXPECT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::transfer)->isEnabled(); }));
  EXPECT_FALSE(window->menuItem(menuTable::deleteImages)->isEnabled());
  window->command(menuTable::transfer);
  ASSERT_TRUE(waitForIdle());

  const struct {
    const char* name;
    std::size_t picture;
  } files[] = {{"c0000501.dc2", 1}, {"m0000001.dc2", 0}, {"m0000002.dc2", 2}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(fileBytes(file.name), sim::dc25::cameraFile(made[file.picture]));
  }
  EXPECT_EQ(countLogged("Finished transfering file."), 3);
  EXPECT_FALSE(logged("Deleting the image 1 from the camera."));
  EXPECT_EQ(records().size(), 3u);
  EXPECT_EQ(camera->pictures().size(), 3u);
  EXPECT_TRUE(sentInOrder(camera->transcript(), {frame(0x61, 1), frame(0x51, 1), frame(0x51, 2)}));
}

TEST_F(DC25EndToEnd, IgnoringTheMemoryCardListsTheMemoryOnly) {
  startCamera(dc25test::pictures({{low, false}, {low, true}, {low, false}, {low, true}}));
  startDC25([](ConnectionSettings& settings) { settings.ignoreMemoryCard = 1; });
  ASSERT_TRUE(connect());

  EXPECT_TRUE(waitForStatus("Connection established.  2 images found."));
  EXPECT_EQ(recordNumbers(), (std::vector<std::int32_t>{1, 2}));
  // Not even the first card picture's information is asked for, so the card is left out of the
  // requests and not only of the list.
  EXPECT_FALSE(contains(camera->transcript(), frame(0x65, 1)));
}

// The list stops where the card's picture fails, the connection with it;
// what was transferred before stays, and the camera is served as before.
TEST_F(DC25EndToEnd, ACardPictureWhoseInformationFailsEndsTheConnectionAndNothingElse) {
  const auto made = dc25test::pictures({{low, false}, {low, true}});
  startCamera(made);
  startDC25();
  ASSERT_TRUE(connect());
  // A good first session leaves a file behind, against which the failed one is checked later. The
  // transfer is queued ahead of the disconnect because it needs the connection.
  queue(Camera::requestTransfer, 501);
  queue(Camera::requestDisconnect, 0);
  ASSERT_TRUE(waitForIdle());
  const Bytes transferred = sim::dc25::cameraFile(made[0]);
  ASSERT_EQ(fileBytes("c0000501.dc2"), transferred);

  sim::KodakFaults faults;
  faults.refusedCommand = 0x65;
  camera->setFaults(faults);
  // Drops the first session's frames; its 0x55 for memory picture 1 would otherwise fail the check
  // below.
  camera->clearTranscript();
  window->command(menuTable::connect);
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(waitForStatus("Could not establish connection."));
  EXPECT_FALSE(window->isConnected());
  EXPECT_TRUE(records().empty());
  // The card is listed before the memory, so a refusal of 0x65 must stop the list before memory
  // picture 1 is asked for.
  EXPECT_FALSE(contains(camera->transcript(), frame(0x55, 1)));
  // The line is back at its start speed for the next try.
  EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 9600u; }));
  EXPECT_EQ(fileBytes("c0000501.dc2"), transferred);
  EXPECT_EQ(camera->pictures().size(), 2u);

  camera->setFaults({});
  ASSERT_TRUE(connect());
  EXPECT_EQ(recordNumbers(), (std::vector<std::int32_t>{501, 1}));
}

// The camera holds its reply to the second picture's information until the
// test has seen thread 1 at work: the list's waits are the connection
// thread's alone.
TEST_F(DC25EndToEnd, TheListNeverHoldsUpTheMainWindow) {
  startCamera(dc25test::pictures({{low, false}, {low, false}, {low, true}}));
  std::promise<void> release;
  // A shared future can be copied with the callback that captures it, where a plain future could
  // only be moved. The counter sits behind a shared_ptr so that copies of the callback count
  // together.
  auto released = release.get_future().share();
  auto replies = std::make_shared<std::atomic<int>>(0);
  sim::KodakFaults faults;
  // Replies: the information, then card pictures 1 and 2.
  faults.beforePacket = [released, replies](std::size_t) {
    // Holds the third reply only; the limit of 10 seconds lets the simulator go on even if the
    // test never reaches the release.
    if (++*replies == 3) released.wait_for(std::chrono::seconds(10));
  };
  camera->setFaults(faults);
  startDC25();
  ASSERT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::connect)->isEnabled(); }));
  window->command(menuTable::connect);

  ASSERT_TRUE(test::waitFor([&] { return replies->load() >= 3; }));
  EXPECT_TRUE(waitForStatus("Retrieving image information."));
  window->command(menuTable::selectAll);
  // The connect request is still outstanding, so select-all was handled while the camera held its
  // reply back.
  EXPECT_EQ(window->pendingCount(), 1);
  release.set_value();

  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(waitForStatus("Connection established.  3 images found."));
  EXPECT_EQ(recordNumbers(), (std::vector<std::int32_t>{501, 502, 1}));
}

}  // namespace
