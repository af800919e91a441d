#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/ImageRecord.h"
#include "camera/CameraThread.h"
#include "sim/PtyLink.h"
#include "tests/camera/CameraFixture.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// A TestCamera on its own connection thread, its port the host's end of a
// simulated line that nobody answers on.
class DispatcherTest : public CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    window->settings.advancedCOMPort = 1;
    window->settings.advancedCOMPortName = line.devicePath();
    window->settings.timeout = 1;
  }

  TestCamera& serve() { return serveTestCamera(script); }

  // The calls whose text starts with one of the prefixes, in order.
  std::vector<std::string> callsStartingWith(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> result;
    for (const auto& call : script->calls()) {
      for (const auto& prefix : prefixes) {
        if (call.starts_with(prefix)) {
          result.push_back(call);
          break;
        }
      }
    }
    return result;
  }

  std::shared_ptr<ImageRecord> addRecord(const std::string& name) {
    auto record = std::make_shared<ImageRecord>("\\DCIM", name, 100, 0x2A21, 0x6000, true, false);
    window->imageStore.add(record);
    return record;
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  void touch(const std::string& name) const { std::ofstream(path(name)) << "picture"; }

  std::string statusText() const { return window->statusField->text().toStdString(); }
  std::string speedText() const { return window->speedField->text().toStdString(); }
  std::string countText() const { return window->countField->text().toStdString(); }

  static std::string purgeItem(int count) {
    return count > 0 ? "&Purge items (" + std::to_string(count) + ")\tAlt+P"
                     : "&Purge items\tAlt+P";
  }

  bool queueShowsIdle() const {
    const QAction* purge = window->menuItem(1065);
    return window->queueButton->text() == "0" && !window->queueButton->isCheckable() &&
           !window->queueButton->isChecked() && window->queueButton->toolTip().isEmpty() &&
           purge->text().toStdString() == purgeItem(0) && !purge->isEnabled() &&
           !purge->isChecked();
  }

  sim::PtyLink line;
  std::shared_ptr<TestCamera::Script> script = std::make_shared<TestCamera::Script>();
};

TEST_F(DispatcherTest, NoCountIsLostWhileTwoThreadsQueueAndTheQueueRuns) {
  constexpr int perThread = 200;
  script->blockIn = "getColourThumbnail";
  TestCamera& camera = serve();
  const auto queueMany = [&camera](std::uint32_t first) {
    for (int i = 0; i < perThread; ++i) {
      camera.queueRequest(Camera::requestColourThumbnail, first + i);
    }
  };

  camera.queueRequest(Camera::requestColourThumbnail, 0);
  ASSERT_TRUE(waitFor([&] { return script->isBlocked(); }));
  std::thread other(queueMany, 1000);
  queueMany(2000);
  other.join();
  constexpr int waiting = 2 * perThread + 1;
  EXPECT_EQ(window->pendingCount(), waiting);
  EXPECT_TRUE(waitFor([&] {
    return window->queueButton->text() == QString::number(waiting) &&
           window->queueButton->isCheckable() &&
           window->queueButton->toolTip() == "click to purge all items in the camera queue" &&
           menuText(1065) == purgeItem(waiting) && window->menuItem(1065)->isEnabled();
  }));

  // Both threads go on queueing while the connection thread takes requests out.
  script->release();
  std::thread more(queueMany, 3000);
  queueMany(4000);
  more.join();
  EXPECT_TRUE(waitForIdleQueue());
  EXPECT_TRUE(waitFor([&] { return queueShowsIdle(); }));
  EXPECT_EQ(callsStartingWith({"getColourThumbnail"}).size(), 4u * perThread + 1);
}

// The window sets the purge flag from the latched queue button.
TEST_F(DispatcherTest, PurgeModeDropsTheWaitingRequests) {
  window->settings.pauseBetweenCommands = 250;
  script->blockIn = "getColourThumbnail";
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestColourThumbnail, 0);
  ASSERT_TRUE(waitFor([&] { return script->isBlocked(); }));
  for (std::uint32_t n = 1; n <= 4; ++n) camera.queueRequest(Camera::requestTransfer, n);
  camera.setPurge(true);
  camera.queueRequest(Camera::requestTransfer, 5);
  EXPECT_TRUE(waitFor(
      [&] { return menuText(1065) == purgeItem(6) && window->menuItem(1065)->isChecked(); }));

  script->release();
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_FALSE(camera.isPurging());
  EXPECT_TRUE(waitFor([&] { return queueShowsIdle(); }));
  EXPECT_EQ(callsStartingWith({"transferImage"}), std::vector<std::string>{});
  EXPECT_EQ(occurrences(lines(), "(pause for 250)"), 0);

  // The queue is back to normal.
  camera.queueRequest(Camera::requestTransfer, 9);
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_EQ(callsStartingWith({"transferImage"}), std::vector<std::string>{"transferImage 9"});
}

TEST_F(DispatcherTest, PausesBetweenRequestsOnlyWhileMoreWait) {
  window->settings.pauseBetweenCommands = 250;
  std::mutex timesLock;
  std::vector<std::pair<std::string, Clock::time_point>> times;
  script->blockIn = "getColourThumbnail";
  script->during = [&](TestCamera&, const std::string& call) {
    const std::lock_guard guard(timesLock);
    times.emplace_back(call, Clock::now());
  };
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestColourThumbnail, 1);
  ASSERT_TRUE(waitFor([&] { return script->isBlocked(); }));
  camera.queueRequest(Camera::requestColourThumbnail, 2);
  script->release();
  ASSERT_TRUE(waitForIdleQueue());

  EXPECT_TRUE(waitForLine("(pause for 250)"));
  EXPECT_EQ(occurrences(lines(), "(pause for 250)"), 1);
  const std::lock_guard guard(timesLock);
  ASSERT_EQ(times.size(), 6u);
  EXPECT_EQ(times[2].first, "powerDown");
  EXPECT_EQ(times[3].first, "powerUp");
  EXPECT_GE(times[3].second - times[2].second, std::chrono::milliseconds(250));
}

TEST_F(DispatcherTest, OtherIdsOnlyLowerTheCount) {
  TestCamera& camera = serve();
  for (const int id : {1004, 1005, 1008, 0}) camera.queueRequest(id, 1);
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_EQ(script->calls(), std::vector<std::string>{});
  EXPECT_TRUE(waitFor([&] { return queueShowsIdle(); }));
}

struct ThumbnailCase {
  const char* name;
  int id;
  std::map<std::string, int> answers;
  std::string status;
  std::vector<std::string> calls;
};

class ThumbnailTest : public DispatcherTest, public testing::WithParamInterface<ThumbnailCase> {};

TEST_P(ThumbnailTest, ReportsTheOutcomeInTheStatusField) {
  const ThumbnailCase& c = GetParam();
  script->answers = c.answers;
  TestCamera& camera = serve();
  window->statusField->setText("before");
  camera.queueRequest(c.id, 3);
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_EQ(script->calls(), c.calls);
  EXPECT_TRUE(waitFor([&] { return statusText() == c.status; })) << statusText();
}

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
  bool recordExists;
  std::map<std::string, int> answers;
  int deleteFailedTransfers;
  bool fileKept;
  bool transferCalled;
};

class TransferTest : public DispatcherTest, public testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, MarksGuardsAndCleansUp) {
  const TransferCase& c = GetParam();
  window->settings.deleteFailedTransfers = c.deleteFailedTransfers;
  script->answers = c.answers;
  const auto record = addRecord("PICT.JPG");
  touch("PICT.JPG");
  const std::uint32_t number =
      c.recordExists ? static_cast<std::uint32_t>(record->recordNumber) : 999999;
  std::atomic<bool> readOnlyDuring{false};
  script->during = [&](TestCamera& camera, const std::string& call) {
    if (call.starts_with("transferImage")) {
      readOnlyDuring = camera.window().imageStore.isReadOnly(*record);
    }
  };
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestTransfer, number);
  ASSERT_TRUE(waitForIdleQueue());

  EXPECT_EQ(occurrences(script->calls(), "transferImage " + std::to_string(number)),
            c.transferCalled ? 1 : 0);
  EXPECT_EQ(exists("PICT.JPG"), c.fileKept);
  EXPECT_EQ(readOnlyDuring.load(), c.recordExists && c.transferCalled);
  EXPECT_FALSE(window->imageStore.isReadOnly(*record));
  const auto thumbnail = window->imageStore.thumbnail(*record);
  const std::array<std::uint8_t, 3> corner{thumbnail[0], thumbnail[1], thumbnail[2]};
  const std::array<std::uint8_t, 3> blue{255, 0, 0};
  const std::array<std::uint8_t, 3> grey{204, 204, 204};
  EXPECT_EQ(corner, c.recordExists ? blue : grey);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferTest,
    testing::Values(
        TransferCase{"Succeeds", true, {}, 1, true, true},
        TransferCase{"FailsAndIsDeleted", true, {{"transferImage", 0}}, 1, false, true},
        TransferCase{"FailsAndIsKept", true, {{"transferImage", 0}}, 0, true, true},
        TransferCase{"MissingRecord", false, {{"transferImage", 0}}, 1, true, true},
        TransferCase{
            "NoPowerAtSpeed", true, {{"speedSetAtPowerUp", 1}, {"powerUp", 0}}, 1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, TransferScriptGetsThePathAsOneUninterpretedArgument) {
  const std::string name = "it's a \"pic\" $(touch pwned);.jpg";
  const auto record = addRecord(name);
  window->settings.scriptAfterTransfer = 1;
  window->settings.scriptAfterTransferName = "/usr/bin/touch %s.done";
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestTransfer, static_cast<std::uint32_t>(record->recordNumber));
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_TRUE(waitFor([&] { return exists(name + ".done"); }));
  EXPECT_FALSE(exists("pwned"));
}

TEST_F(DispatcherTest, DeletingTheLastPictureRunsBothScriptsAndEmptiesTheCount) {
  const auto record = addRecord("LAST.JPG");
  window->settings.scriptAfterDelete = 1;
  window->settings.scriptAfterDeleteName = "/usr/bin/touch %s.deleted";
  window->settings.scriptNoMoreImages = 1;
  window->settings.scriptNoMoreImagesName = "/usr/bin/touch " + path("none-left");
  TestCamera& camera = serve();
  window->countField->setText("1/1");
  window->statusField->setText("before");
  camera.queueRequest(Camera::requestDelete, static_cast<std::uint32_t>(record->recordNumber));
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_TRUE(window->imageStore.empty());
  EXPECT_TRUE(waitFor([&] { return exists("LAST.JPG.deleted") && exists("none-left"); }));
  EXPECT_TRUE(waitFor([&] { return countText().empty() && statusText().empty(); }));
}

TEST_F(DispatcherTest, AFailedDeleteKeepsTheRecordAndSaysSo) {
  const auto first = addRecord("ONE.JPG");
  addRecord("TWO.JPG");
  script->answers = {{"deleteImage", 0}};
  window->settings.scriptAfterDelete = 1;
  window->settings.scriptAfterDeleteName = "/usr/bin/touch %s.deleted";
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestDelete, static_cast<std::uint32_t>(first->recordNumber));
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_EQ(window->imageStore.count(), 2u);
  EXPECT_EQ(script->calls(),
            (std::vector<std::string>{
                "powerUp", "deleteImage " + std::to_string(first->recordNumber), "powerDown"}));
  EXPECT_TRUE(waitFor([&] { return statusText() == "Unable to delete file."; }));
  EXPECT_FALSE(exists("ONE.JPG.deleted"));
}

struct BatchCase {
  const char* name;
  std::uint16_t cameraType;
  std::vector<std::string> kinds;
};

class BatchTest : public DispatcherTest, public testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, ConnectQueuesTheBatchesInOrder) {
  const BatchCase& c = GetParam();
  auto& settings = window->settings;
  settings.cameraType = c.cameraType;
  settings.autoDownloadThumbnails = 1;
  settings.autoDownload4bitThumbnails = 1;
  settings.autoDownload24bitThumbnails = 1;
  settings.autoTransferImages = 1;
  script->pictures = 2;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitFor([&] { return window->imageStore.count() == 2; }));
  ASSERT_TRUE(waitForIdleQueue());

  std::vector<std::string> expected;
  const auto records = window->imageStore.records();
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

struct FoundCase {
  int pictures;
  const char* status;
};

class ConnectedTest : public DispatcherTest, public testing::WithParamInterface<FoundCase> {};

TEST_P(ConnectedTest, ReportsThePicturesAndRemembersTheNumbering) {
  const FoundCase& c = GetParam();
  window->settings.autoTransferImages = 1;
  window->settings.rememberNumbering = 1;
  window->settings.numberingResumesAt = 41;
  script->pictures = c.pictures;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  // The automatic requests clear the status field again after it.
  ASSERT_TRUE(waitForLine(c.status));
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_TRUE(camera.isConnected());
  // The count field is refreshed; its total comes from the window's model.
  EXPECT_TRUE(waitFor([&] {
    return speedText() == "9600" && countText().starts_with("0/") &&
           window->menuItem(1051)->isEnabled();
  }));
  EXPECT_EQ(callsStartingWith({"transferImage"}).size(), static_cast<std::size_t>(c.pictures));
  EXPECT_EQ(window->profile.integer("Connection Settings", "Numbering Resumes At"), 41);
}

INSTANTIATE_TEST_SUITE_P(Counts, ConnectedTest,
                         testing::Values(FoundCase{0, "Connection established.  0 images found."},
                                         FoundCase{1, "Connection established.  1 image found."},
                                         FoundCase{3, "Connection established.  3 images found."}),
                         [](const auto& info) { return std::to_string(info.param.pictures); });

TEST_F(DispatcherTest, ConnectScriptGetsThePictureCountForEveryPlaceholder) {
  window->settings.autoDownloadThumbnails = 0;
  window->settings.scriptAfterConnecting = 1;
  window->settings.scriptAfterConnectingName = "/usr/bin/touch " + path("seen-%i-of-%i");
  script->pictures = 4;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_TRUE(waitFor([&] { return exists("seen-4-of-4"); }));
}

TEST_F(DispatcherTest, AConnectWhosePortWillNotOpenClosesAndSaysSo) {
  window->settings.advancedCOMPortName = path("no-such-port");
  TestCamera& camera = serve();
  window->speedField->setText("old");
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_EQ(script->calls(), (std::vector<std::string>{"openConnection 9600", "speedSetAtPowerUp",
                                                       "closeConnection"}));
  EXPECT_TRUE(waitFor([&] { return statusText() == "Could not establish connection."; }));
  EXPECT_TRUE(inOrder(lines(), {"Error setting up the serial port " + path("no-such-port") + ".",
                                "Closing communication port.", "...ERROR: not connected!",
                                "Error closing serial port", "...ERROR: rc==1",
                                "Could not establish connection."}));
  EXPECT_TRUE(waitFor([&] { return speedText().empty(); }));
  EXPECT_FALSE(camera.isConnected());
}

struct ConnectCase {
  const char* name;
  std::map<std::string, int> answers;
  std::int32_t baudRate;
  std::vector<std::string> calls;
  bool connected;
  std::uint32_t endRate;
};

class ConnectTest : public DispatcherTest, public testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, RunsTheStepsAndUndoesThemOnFailure) {
  const ConnectCase& c = GetParam();
  window->settings.baudRate = c.baudRate;
  window->settings.autoDownloadThumbnails = 0;
  script->answers = c.answers;
  script->pictures = 1;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdleQueue());
  EXPECT_EQ(script->calls(), c.calls);
  EXPECT_EQ(camera.isConnected(), c.connected);
  EXPECT_EQ(camera.rate(), c.endRate);
  EXPECT_EQ(window->imageStore.count(), c.connected ? 1u : 0u);
  if (!c.connected) {
    EXPECT_TRUE(waitFor([&] { return statusText() == "Could not establish connection."; }));
  }
}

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
  window->settings.baudRate = 57600;
  window->settings.autoDownloadThumbnails = 0;
  window->settings.scriptDisconnect = 1;
  window->settings.scriptDisconnectName = "/usr/bin/touch " + path("disconnected");
  script->pictures = 2;
  TestCamera& camera = serve();
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdleQueue());
  ASSERT_TRUE(camera.isConnected());
  ASSERT_EQ(camera.rate(), 57600u);
  ASSERT_TRUE(waitFor([&] { return !speedText().empty() && !countText().empty(); }));

  const std::size_t before = script->calls().size();
  camera.queueRequest(Camera::requestDisconnect, 0);
  ASSERT_TRUE(waitForIdleQueue());
  const auto calls = script->calls();
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
      (std::vector<std::string>{"powerUp", "closeCard", "speedSetAtPowerUp", "setSpeed 9600",
                                "signOff", "closeConnection"}));
  EXPECT_FALSE(camera.isConnected());
  EXPECT_EQ(camera.rate(), 9600u);
  EXPECT_TRUE(window->imageStore.empty());
  EXPECT_TRUE(waitFor([&] {
    return speedText().empty() && countText().empty() && statusText().empty() &&
           window->menuItem(1050)->isEnabled() && exists("disconnected");
  }));
}

}  // namespace
}  // namespace test
