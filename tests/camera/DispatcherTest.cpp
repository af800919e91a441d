/*
 * Checks what the connection thread does with the requests queued for it, using a camera whose
 * answers are scripted. A test fills in the settings and the script, starts the camera with
 * serve(), queues requests and waits for the queue to run empty. It then compares the calls the
 * camera recorded, and the texts, pictures and script starts found at the host, with what is
 * expected. Script and settings are filled in before serve(), since the connection thread may read
 * them from then on. Tests that need a certain moment block the camera inside a call, queue more,
 * and release it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "camera/CameraThread.h"
#include "pictures/ImageRecord.h"
#include "sim/PtyLink.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// A TestCamera on its own connection thread, its port the host's end of a
// simulated line that nobody answers on.
class DispatcherTest : public HostFixture {
 protected:
  // The base class comes first, as the settings belong to the host. A timeout of 1 keeps waits on
  // the silent line short, and the pauses are off so that a test that wants one turns it on
  // itself.
  void SetUp() override {
    HostFixture::SetUp();
    useDevice(line.devicePath());
    changeSettings([](ConnectionSettings& settings) {
      settings.timeout = 1;
      settings.pauseAfterBaudChange = 0;
      settings.pauseBetweenCommands = 0;
    });
  }

  TestCamera& serve() { return serveTestCamera(script); }

  // The calls whose text starts with one of the prefixes, in order.
  std::vector<std::string> callsStartingWith(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> result;
    for (const auto& call : script->calls()) {
      for (const auto& prefix : prefixes) {
        if (call.starts_with(prefix)) {
          result.push_back(call);
          // Without this a call that matches two prefixes would be listed twice.
          break;
        }
      }
    }
    return result;
  }

  // The test shares the record with the store, so it can take the record number for its request,
  // and the record outlives its removal from the store.
  std::shared_ptr<ImageRecord> addRecord(const std::string& name) {
    auto record = std::make_shared<ImageRecord>("\\DCIM", name, 100, 0x2A21, 0x6000, true, false);
    host->store.add(record);
    return record;
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  // Replaces the content if the file exists. The temporary stream closes at the end of the
  // statement, so the file is complete on return.
  void touch(const std::string& name) const { std::ofstream(path(name)) << "picture"; }

  // The script starts the host was asked for.
  std::vector<std::string> scriptStarts() const {
    // Puts each start into one comparable line, such as "show %s [bg] %s=a.jpg"; a start without a
    // placeholder ends after the mark in brackets.
    std::vector<std::string> starts;
    for (const auto& script : host->scripts()) {
      starts.push_back(script.commandLine + (script.foreground ? " [fg]" : " [bg]") +
                       (script.placeholder.empty()
                            ? std::string()
                            : " " + script.placeholder + "=" + script.value));
    }
    return starts;
  }

  sim::PtyLink line;
  // Shared with the camera, which records its calls on the connection thread while the test looks
  // at them from its own.
  std::shared_ptr<TestCamera::Script> script = std::make_shared<TestCamera::Script>();
};

TEST_F(DispatcherTest, NoCountIsLostWhileTwoThreadsQueueAndTheQueueRuns) {
  constexpr int perThread = 200;
  script->blockIn = "getColourThumbnail";
  TestCamera& camera = serve();
  // Takes no lock, so keeping the count right is left to queueRequest. The ranges start at
  // different thousands and run for 200 numbers, so no two requests are alike.
  const auto queueMany = [&camera](std::uint32_t first) {
    for (int i = 0; i < perThread; ++i) {
      camera.queueRequest(Camera::requestColourThumbnail, first + i);
    }
  };

  camera.queueRequest(Camera::requestColourThumbnail, 0);
  // Request 0 now holds the connection thread inside the call, so nothing leaves the queue while
  // the two threads add to it.
  ASSERT_TRUE(waitFor([&] { return script->isBlocked(); }));
  std::thread other(queueMany, 1000);
  queueMany(2000);
  other.join();
  // 2 * 200 + 1 = 401: the blocked request is still in the count, which goes down only once a
  // request has been dealt with.
  constexpr int waiting = 2 * perThread + 1;
  EXPECT_EQ(host->pendingCount(), waiting);

  // Both threads go on queueing while the connection thread takes requests out.
  script->release();
  std::thread more(queueMany, 3000);
  queueMany(4000);
  more.join();
  EXPECT_TRUE(waitForIdle());
  // 4 * 200 + 1 = 801: four rounds of 200 and the request that was blocked at the start. A single
  // release was enough for all of them.
  EXPECT_EQ(callsStartingWith({"getColourThumbnail"}).size(), 4u * perThread + 1);
}

// The window sets the purge flag from the latched queue button; the
// dispatcher clears it when the count reaches 0.
TEST_F(DispatcherTest, PurgeModeDropsTheWaitingRequests) {
  // The pause is on so that its log line would show if dropped requests were spaced out like
  // served ones.
  changeSettings([&](ConnectionSettings& settings) { settings.pauseBetweenCommands = 250; });
  script->blockIn = "getColourThumbnail";
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestColourThumbnail, 0);
  ASSERT_TRUE(waitFor([&] { return script->isBlocked(); }));
  for (std::uint32_t n = 1; n <= 4; ++n) camera.queueRequest(Camera::requestTransfer, n);
  camera.setPurge(true);
  camera.queueRequest(Camera::requestTransfer, 5);
  // 1 blocked, 4 waiting and 1 queued after the latch make 6: setting the flag takes nothing off
  // the count by itself, and a request that comes later is still counted.
  EXPECT_EQ(host->pendingCount(), 6);

  script->release();
  ASSERT_TRUE(waitForIdle());
  EXPECT_FALSE(camera.isPurging());
  EXPECT_EQ(callsStartingWith({"transferImage"}), std::vector<std::string>{});
  EXPECT_EQ(occurrences(lines(), "(pause for 250)"), 0);

  // The queue is back to normal.
  camera.queueRequest(Camera::requestTransfer, 9);
  ASSERT_TRUE(waitForIdle());
  // The store holds no record 9, yet the camera is asked for it, so the call shows that the
  // request was served and not dropped.
  EXPECT_EQ(callsStartingWith({"transferImage"}), std::vector<std::string>{"transferImage 9"});
}

// The queue runs empty, and right then the user queues a transfer and
// latches the queue button (under the count's lock, as the window does): the
// dispatcher's end of purge mode belongs to the count that reached 0, so the
// new latch holds and the transfer is dropped.
TEST_F(DispatcherTest, APurgeLatchedRightAfterTheQueueRanEmptyHolds) {
  TestCamera& camera = serve();
  std::atomic<bool> latched{false};
  // Can be entered again through the changes it causes. Queueing request 7 raises the count to 1,
  // which returns at once; when dropping that request brings the count back to 0, latched stops a
  // second round.
  host->afterCountChange = [&](int count) {
    if (count != 0 || latched) return;
    latched = true;
    camera.queueRequest(Camera::requestTransfer, 7);
    camera.setPurge(true);
  };
  // This id asks nothing of the camera, so the count goes from 1 to 0 without a call in between.
  camera.queueRequest(1004, 0);
  // Makes sure the hook has had its turn before the results are looked at.
  ASSERT_TRUE(waitFor([&] { return latched.load(); }));
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(callsStartingWith({"transferImage"}), std::vector<std::string>{})
      << "the latch was lost";
  EXPECT_FALSE(camera.isPurging());
  // The hook reaches this test's locals: no count may change after them.
  deleteCameraThread();
}

TEST_F(DispatcherTest, PausesBetweenRequestsOnlyWhileMoreWait) {
  changeSettings([&](ConnectionSettings& settings) { settings.pauseBetweenCommands = 250; });
  std::mutex timesLock;
  std::vector<std::pair<std::string, Clock::time_point>> times;
  script->blockIn = "getColourThumbnail";
  // Runs on the connection thread, hence the lock around times, which the test takes as well
  // before it reads them.
  script->during = [&](TestCamera&, const std::string& call) {
    const std::lock_guard guard(timesLock);
    times.emplace_back(call, Clock::now());
  };
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestColourThumbnail, 1);
  ASSERT_TRUE(waitFor([&] { return script->isBlocked(); }));
  // Queued while the first request is blocked, so one is sure to be waiting when the first ends.
  camera.queueRequest(Camera::requestColourThumbnail, 2);
  script->release();
  ASSERT_TRUE(waitForIdle());

  EXPECT_TRUE(waitForLine("(pause for 250)"));
  // Two requests have one gap between them, and no pause follows the last.
  EXPECT_EQ(occurrences(lines(), "(pause for 250)"), 1);
  const std::lock_guard guard(timesLock);
  // Each request makes 3 calls: powerUp, getColourThumbnail and powerDown. Entry 2 therefore ends
  // the first request and entry 3 opens the second, and the pause must lie between them.
  ASSERT_EQ(times.size(), 6u);
  EXPECT_EQ(times[2].first, "powerDown");
  EXPECT_EQ(times[3].first, "powerUp");
  EXPECT_GE(times[3].second - times[2].second, std::chrono::milliseconds(250));
}

TEST_F(DispatcherTest, OtherIdsOnlyLowerTheCount) {
  TestCamera& camera = serve();
  // Not even powerUp is expected for these ids. The wait succeeds only if each of them is taken
  // off the count all the same.
  for (const int id : {1004, 1005, 1008, 0}) camera.queueRequest(id, 1);
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(script->calls(), std::vector<std::string>{});
}

struct ThumbnailCase {
  const char* name;
  int id;
  // What the named calls return, where 0 stands for failure. A call not named here gets the
  // script's default answer.
  std::map<std::string, int> answers;
  std::string status;
  std::vector<std::string> calls;
};

void PrintTo(const ThumbnailCase& c, std::ostream* os) { *os << c.name; }

class ThumbnailTest : public DispatcherTest, public testing::WithParamInterface<ThumbnailCase> {};

TEST_P(ThumbnailTest, ReportsTheOutcomeInTheStatusField) {
  const ThumbnailCase& c = GetParam();
  script->answers = c.answers;
  TestCamera& camera = serve();
  // Gives the status field a known text: a request that clears it leaves it empty, while one that
  // never gets that far leaves "before" standing.
  host->log("before", std::nullopt);
  camera.queueRequest(c.id, 3);
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(script->calls(), c.calls);
  EXPECT_EQ(host->status(), c.status);
}

// A thumbnail that fails is still followed by powerDown. In NoPower the failed powerUp is the only
// call, with neither the thumbnail nor powerDown after it, and the old status text stays.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ThumbnailTest,
    testing::Values(
        ThumbnailCase{"Grey",
                      Camera::requestGrayscaleThumbnail,
                      {},
                      "",
                      {"powerUp", "getGrayscaleThumbnail 3", "powerDown"}},
        ThumbnailCase{"GreyFails",
                      Camera::requestGrayscaleThumbnail,
                      {{"getGrayscaleThumbnail", 0}},
                      "Unable to transfer grayscale thumbnail.",
                      {"powerUp", "getGrayscaleThumbnail 3", "powerDown"}},
        ThumbnailCase{"ColourFails",
                      Camera::requestColourThumbnail,
                      {{"getColourThumbnail", 0}},
                      "Unable to transfer colour thumbnail.",
                      {"powerUp", "getColourThumbnail 3", "powerDown"}},
        ThumbnailCase{
            "NoPower", Camera::requestColourThumbnail, {{"powerUp", 0}}, "before", {"powerUp"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TransferCase {
  const char* name;
  // False asks for a number that belongs to no record; PICT.JPG is in the store in either case.
  bool recordExists;
  std::map<std::string, int> answers;
  int deleteFailedTransfers;
  bool partialKept;  // what the failed transfer left behind
  bool transferCalled;
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class TransferTest : public DispatcherTest, public testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, MarksGuardsAndCleansUp) {
  const TransferCase& c = GetParam();
  changeSettings([&](ConnectionSettings& settings) {
    settings.deleteFailedTransfers = c.deleteFailedTransfers;
  });
  script->answers = c.answers;
  // A failing transferImage leaves a part file behind, which is then kept or removed according to
  // deleteFailedTransfers.
  script->partialOnFailure = true;
  const auto record = addRecord("PICT.JPG");
  // A copy from before, which no failed transfer may take away.
  touch("PICT.JPG");
  const std::uint32_t number =
      c.recordExists ? static_cast<std::uint32_t>(record->recordNumber) : 999999;
  // Written on the connection thread during the call and read by the test afterwards, hence
  // atomic.
  std::atomic<bool> readOnlyDuring{false};
  script->during = [&](TestCamera&, const std::string& call) {
    if (call.starts_with("transferImage")) {
      readOnlyDuring = host->store.isReadOnly(*record);
    }
  };
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestTransfer, number);
  ASSERT_TRUE(waitForIdle());

  EXPECT_EQ(occurrences(script->calls(), "transferImage " + std::to_string(number)),
            c.transferCalled ? 1 : 0);
  EXPECT_TRUE(exists("PICT.JPG"));
  std::vector<std::string> partials;
  // Part files are told by their extension, so the older PICT.JPG does not count. One that is kept
  // must carry the picture's name followed by a dot.
  for (const auto& entry : std::filesystem::directory_iterator(path(""))) {
    if (entry.path().extension() == ".part") partials.push_back(entry.path().filename());
  }
  EXPECT_EQ(partials.size(), c.partialKept ? 1u : 0u);
  if (c.partialKept) {
    EXPECT_TRUE(partials[0].starts_with("PICT.JPG.")) << partials[0];
  }
  // The record is read-only just while the transfer runs: the mark is seen inside the call and
  // must be gone afterwards, even if the transfer failed.
  EXPECT_EQ(readOnlyDuring.load(), c.recordExists && c.transferCalled);
  EXPECT_FALSE(host->store.isReadOnly(*record));
  const auto thumbnail = host->store.thumbnail(*record);
  // The first three bytes are the corner pixel in the order blue, green, red, so 255, 0, 0 is
  // blue. Blue is expected for the requested record even where the transfer failed or was never
  // started for want of power; a request for an unknown number leaves this record grey.
  const std::array<std::uint8_t, 3> corner{thumbnail[0], thumbnail[1], thumbnail[2]};
  const std::array<std::uint8_t, 3> blue{255, 0, 0};
  const std::array<std::uint8_t, 3> grey{204, 204, 204};
  EXPECT_EQ(corner, c.recordExists ? blue : grey);
}

// MissingRecord still reaches transferImage but leaves no part file, even with the deleting of
// failed transfers off. NoPowerAtSpeed needs both its answers: the speed is set at power-up and
// the power-up fails, which ends the request before transferImage.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferTest,
    testing::Values(
        TransferCase{"Succeeds", true, {}, 1, false, true},
        TransferCase{"FailsAndIsDeleted", true, {{"transferImage", 0}}, 1, false, true},
        TransferCase{"FailsAndIsKept", true, {{"transferImage", 0}}, 0, true, true},
        TransferCase{"MissingRecord", false, {{"transferImage", 0}}, 0, false, true},
        TransferCase{
            "NoPowerAtSpeed", true, {{"speedSetAtPowerUp", 1}, {"powerUp", 0}}, 1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, TransferScriptGetsThePathForItsPlaceholder) {
  // The quotes, spaces, $( ) and semicolon would each change the meaning of a shell command they
  // were pasted into. The name is expected to arrive unaltered, as a value beside a command line
  // whose %s is still unfilled.
  const std::string name = "it's a \"pic\" $(touch pwned);.jpg";
  const auto record = addRecord(name);
  changeSettings([&](ConnectionSettings& settings) { settings.scriptAfterTransfer = 1; });
  changeSettings([&](ConnectionSettings& settings) {
    settings.scriptAfterTransferName = "/usr/bin/touch %s.done";
  });
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestTransfer, static_cast<std::uint32_t>(record->recordNumber));
  ASSERT_TRUE(waitForIdle());
  // The window's launcher quotes the value for the argument it stands in.
  EXPECT_EQ(scriptStarts(),
            std::vector<std::string>{"/usr/bin/touch %s.done [bg] %s=" + path(name)});
}

TEST_F(DispatcherTest, DeletingTheLastPictureRunsBothScriptsAndEmptiesTheCount) {
  const auto record = addRecord("LAST.JPG");
  changeSettings([&](ConnectionSettings& settings) { settings.scriptAfterDelete = 1; });
  changeSettings([&](ConnectionSettings& settings) {
    settings.scriptAfterDeleteName = "/usr/bin/touch %s.deleted";
  });
  changeSettings([&](ConnectionSettings& settings) { settings.scriptNoMoreImages = 1; });
  changeSettings([&](ConnectionSettings& settings) {
    settings.scriptNoMoreImagesName = "/usr/bin/touch " + path("none-left");
  });
  TestCamera& camera = serve();
  // Fills the count field, so that finding it empty at the end is a change.
  host->setCountText("1/1");
  host->log("before", std::nullopt);
  camera.queueRequest(Camera::requestDelete, static_cast<std::uint32_t>(record->recordNumber));
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(host->store.empty());
  // The order matters: first the script for the deleted picture, then the one for the empty store,
  // which has no placeholder and so gets no value. The outer parentheses keep the commas inside
  // the braces from splitting the macro's arguments.
  EXPECT_EQ(scriptStarts(),
            (std::vector<std::string>{"/usr/bin/touch %s.deleted [bg] %s=" + path("LAST.JPG"),
                                      "/usr/bin/touch " + path("none-left") + " [bg]"}));
  EXPECT_TRUE(host->countText().empty());
  EXPECT_TRUE(host->status().empty());
}

TEST_F(DispatcherTest, AFailedDeleteKeepsTheRecordAndSaysSo) {
  const auto first = addRecord("ONE.JPG");
  addRecord("TWO.JPG");
  script->answers = {{"deleteImage", 0}};
  changeSettings([&](ConnectionSettings& settings) { settings.scriptAfterDelete = 1; });
  changeSettings([&](ConnectionSettings& settings) {
    settings.scriptAfterDeleteName = "/usr/bin/touch %s.deleted";
  });
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestDelete, static_cast<std::uint32_t>(first->recordNumber));
  ASSERT_TRUE(waitForIdle());
  // The record may leave the store only when the camera has confirmed the delete; here deleteImage
  // answers 0, so both stay.
  EXPECT_EQ(host->store.count(), 2u);
  EXPECT_EQ(script->calls(),
            (std::vector<std::string>{
                "powerUp", "deleteImage " + std::to_string(first->recordNumber), "powerDown"}));
  EXPECT_EQ(host->status(), "Unable to delete file.");
  // The script after a delete is switched on, so an empty list shows that the failure kept it from
  // starting.
  EXPECT_TRUE(host->scripts().empty());
}

struct BatchCase {
  const char* name;
  std::uint16_t cameraType;
  // Every automatic setting is on in this test, so a kind missing here is one that is left out for
  // that camera type.
  std::vector<std::string> kinds;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class BatchTest : public DispatcherTest, public testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, ConnectQueuesTheBatchesInOrder) {
  const BatchCase& c = GetParam();
  changeSettings([&](ConnectionSettings& settings) {
    settings.cameraType = c.cameraType;
    settings.autoDownloadThumbnails = 1;
    settings.autoDownload4bitThumbnails = 1;
    settings.autoDownload24bitThumbnails = 1;
    settings.autoTransferImages = 1;
  });
  script->pictures = 2;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitFor([&] { return host->store.count() == 2; }));
  ASSERT_TRUE(waitForIdle());

  std::vector<std::string> expected;
  const auto records = host->store.records();
  // A batch is finished before the next begins. With two pictures the DC215 gives 6 calls: both
  // greyscale thumbnails, both colour ones, then both transfers, each pair in the order of the
  // store.
  for (const auto& kind : c.kinds) {
    for (const auto& record : records) {
      expected.push_back(kind + " " + std::to_string(record->recordNumber));
    }
  }
  EXPECT_EQ(callsStartingWith({"getGrayscaleThumbnail", "getColourThumbnail", "transferImage"}),
            expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, BatchTest,
    testing::Values(
        BatchCase{"DC215", 7, {"getGrayscaleThumbnail", "getColourThumbnail", "transferImage"}},
        BatchCase{"DC120", 4, {"transferImage"}},
        BatchCase{"DC240", 9, {"getColourThumbnail", "transferImage"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The three cases cover the wording: 0 and 3 take "images", 1 takes "image".
struct FoundCase {
  int pictures;
  const char* status;
};

void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.pictures << " pictures"; }

class ConnectedTest : public DispatcherTest, public testing::WithParamInterface<FoundCase> {};

TEST_P(ConnectedTest, ReportsThePicturesAndRemembersTheNumbering) {
  const FoundCase& c = GetParam();
  changeSettings([&](ConnectionSettings& settings) { settings.autoTransferImages = 1; });
  changeSettings([&](ConnectionSettings& settings) { settings.rememberNumbering = 1; });
  changeSettings([&](ConnectionSettings& settings) { settings.numberingResumesAt = 41; });
  script->pictures = c.pictures;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  // The automatic requests clear the status field again after it.
  ASSERT_TRUE(waitForLine(c.status));
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(camera.isConnected());
  EXPECT_EQ(host->speedText(), "9600");
  EXPECT_GE(host->selectedCountUpdates(), 1) << "the count field is refreshed";
  EXPECT_GE(host->menuUpdates(), 1);
  // One automatic transfer for each picture, so none at all in the case without pictures.
  EXPECT_EQ(callsStartingWith({"transferImage"}).size(), static_cast<std::size_t>(c.pictures));
  // Read from the profile, so the number has to be saved there and not just held in the settings.
  EXPECT_EQ(host->profile.integer("Connection Settings", "Numbering Resumes At"), 41);
}

INSTANTIATE_TEST_SUITE_P(Counts, ConnectedTest,
                         testing::Values(FoundCase{0, "Connection established.  0 images found."},
                                         FoundCase{1, "Connection established.  1 image found."},
                                         FoundCase{3, "Connection established.  3 images found."}),
                         [](const auto& info) { return std::to_string(info.param.pictures); });

// A profile that cannot take the number is warned about; the connection and
// the queue go on.
TEST_F(DispatcherTest, ANumberingThatCannotBeSavedIsAWarningOnly) {
  // The folder exists while the host is made with its profile inside and is then removed, so a
  // later save has no place to write to. The new host does not have what SetUp set on the old one,
  // which is why the device and the timings are given again.
  std::filesystem::create_directory(path("gone"));
  host = std::make_unique<TestHost>(path("gone/PHOVA.INI"));
  std::filesystem::remove_all(path("gone"));
  useDevice(line.devicePath());
  changeSettings([](ConnectionSettings& settings) {
    settings.timeout = 1;
    settings.pauseAfterBaudChange = 0;
    settings.rememberNumbering = 1;
    settings.autoDownloadThumbnails = 0;
  });
  script->pictures = 2;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(camera.isConnected());
  EXPECT_TRUE(logged("Connection established.  2 images found."));
  // From here on logged is this list and hides the fixture's function of the same name, which the
  // check above still uses.
  const auto logged = lines();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.starts_with("WARNING: \"Numbering Resumes At\" could not be saved: ");
  }));
  // Only the wait matters here: if the failed save had ended the connection thread, nothing would
  // bring the count down again.
  camera.queueRequest(Camera::requestTransfer, 0);
  EXPECT_TRUE(waitForIdle()) << "the connection thread serves on";
}

TEST_F(DispatcherTest, ConnectScriptGetsThePictureCountForEveryPlaceholder) {
  changeSettings([&](ConnectionSettings& settings) { settings.autoDownloadThumbnails = 0; });
  changeSettings([&](ConnectionSettings& settings) { settings.scriptAfterConnecting = 1; });
  changeSettings([&](ConnectionSettings& settings) {
    settings.scriptAfterConnectingName = "/usr/bin/touch " + path("seen-%i-of-%i");
  });
  script->pictures = 4;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdle());
  // The command line keeps both its %i and the value is handed over once, so filling in every
  // place is left to whoever starts the script.
  EXPECT_EQ(scriptStarts(),
            std::vector<std::string>{"/usr/bin/touch " + path("seen-%i-of-%i") + " [bg] %i=4"});
}

TEST_F(DispatcherTest, AConnectWhosePortWillNotOpenClosesAndSaysSo) {
  changeSettings(
      [&](ConnectionSettings& settings) { settings.advancedCOMPortName = path("no-such-port"); });
  TestCamera& camera = serve();
  // A text from before, so that the empty field at the end shows it was cleared.
  host->setSpeedText("old");
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdle());
  // The failed opening is still followed by closeConnection. The log below shows the closing fail
  // as well, and the message about the connection must come after that, so that it is the one left
  // in the status field.
  EXPECT_EQ(script->calls(), (std::vector<std::string>{"openConnection 9600", "speedSetAtPowerUp",
                                                       "closeConnection"}));
  EXPECT_EQ(host->status(), "Could not establish connection.");
  EXPECT_TRUE(inOrder(lines(), {"Error setting up the serial port " + path("no-such-port") + ".",
                                "Closing communication port.", "...ERROR: not connected!",
                                "Error closing serial port", "...ERROR: rc==1",
                                "Could not establish connection."}));
  EXPECT_TRUE(host->speedText().empty());
  EXPECT_FALSE(camera.isConnected());
}

struct ConnectCase {
  const char* name;
  std::map<std::string, int> answers;
  std::int32_t baudRate;
  std::vector<std::string> calls;
  bool connected;
  // The speed the camera is left at. After a failure it has to be 9600 again, where connecting
  // began.
  std::uint32_t endRate;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectTest : public DispatcherTest, public testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, RunsTheStepsAndUndoesThemOnFailure) {
  const ConnectCase& c = GetParam();
  changeSettings([&](ConnectionSettings& settings) { settings.baudRate = c.baudRate; });
  changeSettings([&](ConnectionSettings& settings) { settings.autoDownloadThumbnails = 0; });
  script->answers = c.answers;
  script->pictures = 1;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(script->calls(), c.calls);
  EXPECT_EQ(camera.isConnected(), c.connected);
  EXPECT_EQ(camera.rate(), c.endRate);
  // The script offers one picture, so a connection must bring exactly that one, and a failed
  // attempt must leave none in the store.
  EXPECT_EQ(host->store.count(), c.connected ? 1u : 0u);
  if (!c.connected) {
    EXPECT_EQ(host->status(), "Could not establish connection.");
  }
}

// A failure undoes only the steps that were reached. ListFailsAfterTheCardOpened has an open card
// and runs at 57600, so it closes the card and goes back to 9600 before closing the connection.
// CardWillNotOpen has no card to close and never left 9600, so neither step appears.
// PowerUpFailsAtSpeed calls powerDown where the others would change the speed. SpeedSetAtPowerUp
// asks for 115200 but expects 9600, because setSpeed is not called and the scripted powerUp leaves
// the rate alone.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ConnectTest,
    testing::Values(ConnectCase{"AtTheStartSpeed",
                                {},
                                9600,
                                {"openConnection 9600", "speedSetAtPowerUp", "openCard",
                                 "getCameraInfo", "getImageList", "powerDown", "powerDown"},
                                true,
                                9600},
                    ConnectCase{
                        "Faster",
                        {},
                        115200,
                        {"openConnection 9600", "speedSetAtPowerUp", "setSpeed 115200", "openCard",
                         "getCameraInfo", "getImageList", "powerDown", "powerDown"},
                        true,
                        115200},
                    ConnectCase{"SpeedSetAtPowerUp",
                                {{"speedSetAtPowerUp", 1}},
                                115200,
                                {"openConnection 9600", "speedSetAtPowerUp", "powerUp", "openCard",
                                 "getCameraInfo", "getImageList", "powerDown", "powerDown"},
                                true,
                                9600},
                    ConnectCase{"ListFailsAfterTheCardOpened",
                                {{"getImageList", 0}},
                                57600,
                                {"openConnection 9600", "speedSetAtPowerUp", "setSpeed 57600",
                                 "openCard", "getCameraInfo", "getImageList", "closeCard",
                                 "speedSetAtPowerUp", "setSpeed 9600", "closeConnection"},
                                false,
                                9600},
                    ConnectCase{"CardWillNotOpen",
                                {{"openCard", 0}},
                                9600,
                                {"openConnection 9600", "speedSetAtPowerUp", "openCard",
                                 "speedSetAtPowerUp", "closeConnection"},
                                false,
                                9600},
                    ConnectCase{"PowerUpFailsAtSpeed",
                                {{"speedSetAtPowerUp", 1}, {"powerUp", 0}},
                                9600,
                                {"openConnection 9600", "speedSetAtPowerUp", "powerUp",
                                 "speedSetAtPowerUp", "powerDown", "closeConnection"},
                                false,
                                9600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, DisconnectUndoesTheConnection) {
  changeSettings([&](ConnectionSettings& settings) { settings.baudRate = 57600; });
  changeSettings([&](ConnectionSettings& settings) { settings.autoDownloadThumbnails = 0; });
  changeSettings([&](ConnectionSettings& settings) { settings.scriptDisconnect = 1; });
  changeSettings([&](ConnectionSettings& settings) {
    settings.scriptDisconnectName = "/usr/bin/touch " + path("disconnected");
  });
  script->pictures = 2;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdle());
  // These checks make sure there is something to undo; on a camera that never connected, several
  // of the results below would hold anyway.
  ASSERT_TRUE(camera.isConnected());
  ASSERT_EQ(camera.rate(), 57600u);
  ASSERT_FALSE(host->speedText().empty());
  host->setCountText("2/2");
  const int menuUpdates = host->menuUpdates();

  // Marks where connecting ended, so that only the calls made by disconnecting are compared.
  const std::size_t before = script->calls().size();
  camera.queueRequest(Camera::requestDisconnect, 0);
  ASSERT_TRUE(waitForIdle());
  const auto calls = script->calls();
  // The card is closed first, the speed goes back to 9600 before signOff, and the connection
  // closes last, with no powerDown after it.
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
      (std::vector<std::string>{"powerUp", "closeCard", "speedSetAtPowerUp", "setSpeed 9600",
                                "signOff", "closeConnection"}));
  EXPECT_FALSE(camera.isConnected());
  EXPECT_EQ(camera.rate(), 9600u);
  EXPECT_TRUE(host->store.empty());
  EXPECT_TRUE(host->speedText().empty());
  EXPECT_TRUE(host->countText().empty());
  EXPECT_TRUE(host->status().empty());
  // Compared with the earlier number, because connecting has already updated the menu.
  EXPECT_GT(host->menuUpdates(), menuUpdates);
  EXPECT_EQ(scriptStarts(),
            std::vector<std::string>{"/usr/bin/touch " + path("disconnected") + " [bg]"});
}

}  // namespace
}  // namespace test
