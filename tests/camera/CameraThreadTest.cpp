/*
 * Runs the camera connection thread with a scripted test driver or a simulated camera, and checks
 * how it starts, serves requests and ends. The settings are changed before the thread starts,
 * since its start-up lines and its driver depend on them; the test then waits for a log line or a
 * flag before it goes on. The script is shared by both sides: through it a test blocks or hooks
 * driver calls, and reads the recorded calls once the driver is gone. Several tests delete the
 * thread in the middle of a request, a read, a list or a pause, and check that it ends in order or
 * in time.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/CameraThread.h"
#include "platform/Exception.h"
#include "sim/DigitaSimulator.h"
#include "sim/KodakSimulator.h"
#include "sim/PtyLink.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

class CameraThreadTest : public HostFixture {
 protected:
  // Shared with the driver, so that its recorded calls and the destroyed flag can still be read
  // after the driver has been deleted.
  std::shared_ptr<TestCamera::Script> script = std::make_shared<TestCamera::Script>();
};

// One start of the thread: lines must appear in this order, and those in absent must not appear at
// all.
struct StartCase {
  const char* name;
  int useHighestPriority;
  std::int16_t queueSizeIncrease;
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTest : public CameraThreadTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, LogsItsPriorityQueueAndDriver) {
  const StartCase& c = GetParam();
  changeSettings(
      [&](ConnectionSettings& settings) { settings.useHighestPriority = c.useHighestPriority; });
  changeSettings(
      [&](ConnectionSettings& settings) { settings.queueSizeIncrease = c.queueSizeIncrease; });
  changeSettings([&](ConnectionSettings& settings) { settings.cameraType = 6; });
  serveTestCamera(script);
  // The message loop line is the last of the start-up lines, so once it is there the ones before
  // it can be compared without a race.
  ASSERT_TRUE(waitFor([&] {
    return occurrences(after(lines(), "-> camera connection thread created"),
                       "-> running connection thread message loop") == 1;
  }));
  const auto logged = after(lines(), "-> camera connection thread created");
  std::vector<std::string> expected = c.lines;
  expected.insert(expected.end(), {"-> creating camera connection object window",
                                   "-> selected camera type is DC200/DC210/DC215",
                                   "-> starting Camera::Camera with \"Kodak DC210\"",
                                   "-> running connection thread message loop"});
  EXPECT_TRUE(inOrder(logged, expected));
  for (const auto& line : c.absent) EXPECT_EQ(occurrences(logged, line), 0) << line;
}

// The queue starts at 10 and only a positive increase is added: 100 gives 110 and 1 gives 11,
// while 0 and -5 leave 10 and must not log an increase line.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartTest,
    testing::Values(StartCase{"TimeCritical",
                              0,
                              100,
                              {"-> increase priority for connection thread",
                               "-> increase the message queue size by 100",
                               "-> thread message queue size is 110"},
                              {"-> increase connection thread priority to highest level possible"}},
                    StartCase{"ForegroundServer",
                              1,
                              1,
                              {"-> increase connection thread priority to highest level possible",
                               "-> increase the message queue size by 1",
                               "-> thread message queue size is 11"},
                              {"-> increase priority for connection thread"}},
                    StartCase{"NoIncrease",
                              0,
                              0,
                              {"-> thread message queue size is 10"},
                              {"-> increase the message queue size by 0"}},
                    StartCase{"NegativeIncrease",
                              0,
                              -5,
                              {"-> thread message queue size is 10"},
                              {"-> increase the message queue size by -5"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModelCase {
  std::uint16_t type;
  const char* selected;
  // cameraTypeName() of the driver serving the type.
  const char* driver;
};

// The family line of each served type and the driver it gets.
TEST_F(CameraThreadTest, EachTypeGetsItsFamilysDriver) {
  // These strings have names because the cases keep only their c_str() pointers, so they must live
  // until the loop is done.
  const std::string dc210 = "-> selected camera type is DC200/DC210/DC215";
  const std::string digita = "-> selected camera type is \"Digita\"";
  const std::string projectO = "-> selected camera type is \"Project 'O'\"";
  const std::vector<ModelCase> cases{
      {4, "-> selected camera type is DC120", "Kodak DC120"},
      {5, dc210.c_str(), "Kodak DC210"},
      {6, dc210.c_str(), "Kodak DC210"},
      {7, dc210.c_str(), "Kodak DC210"},
      {3, "-> selected camera type is DC25", "Kodak DC25"},
      {1, digita.c_str(), "Digita"},
      {8, digita.c_str(), "Digita"},
      {10, digita.c_str(), "Digita"},
      {11, digita.c_str(), "Digita"},
      {13, digita.c_str(), "Digita"},
      {0, projectO.c_str(), "Project 'O'"},
      {18, projectO.c_str(), "Project 'O'"},
  };
  // The log keeps growing over the rounds. Each round therefore looks only behind the latest
  // "created" line, as an earlier round has left the same loop line further up.
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.type);
    changeSettings([&](ConnectionSettings& settings) { settings.cameraType = c.type; });
    startCameraThread();
    const std::string last = "-> running connection thread message loop";
    ASSERT_TRUE(waitFor([&] {
      return occurrences(after(lines(), "-> camera connection thread created"), last) == 1;
    }));
    const auto logged = after(lines(), "-> camera connection thread created");
    EXPECT_TRUE(inOrder(logged, {"-> creating camera connection object window", c.selected, last}));
    ASSERT_NE(camera(), nullptr);
    EXPECT_STREQ(camera()->cameraTypeName(), c.driver);
  }
  EXPECT_TRUE(host->boxes().empty());
}

class UnsupportedTypeTest : public CameraThreadTest,
                            public testing::WithParamInterface<std::uint16_t> {};

// Every listed model has a driver; a type outside the list is refused.
TEST_P(UnsupportedTypeTest, SaysSoAndClosesTheMainWindow) {
  const std::uint16_t type = GetParam();
  changeSettings([&](ConnectionSettings& settings) { settings.cameraType = type; });
  startCameraThread();
  ASSERT_TRUE(waitFor([&] { return !host->boxes().empty(); }));
  const TestHost::Box box = host->boxes().front();
  EXPECT_EQ(box.request.title, "PHOVA Camera Service Thread Error");
  EXPECT_EQ(box.request.text, "Camera type not supported.");
  EXPECT_EQ(box.request.icon, platform::MessageBoxRequest::Icon::error);
  EXPECT_EQ(box.request.buttons, platform::MessageBoxRequest::Buttons::ok);
  EXPECT_TRUE(box.closeAfter);
  EXPECT_EQ(camera(), nullptr);
  const auto logged = after(lines(), "-> creating camera connection object window");
  EXPECT_EQ(
      occurrences(logged, "ERROR: camera type \"" + std::to_string(type) + "\" not supported"), 1);
  // rfind with position 0 matches only at the start of a line, so this is a prefix test: no family
  // may have been announced for a type that is refused.
  EXPECT_TRUE(std::none_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.rfind("-> selected camera type is", 0) == 0;
  }));
  EXPECT_EQ(occurrences(logged, "-> running connection thread message loop"), 0);
}

// 19 lies just above 18, the highest type served above, and 65535 is the largest value the 16-bit
// type can hold.
INSTANTIATE_TEST_SUITE_P(Types, UnsupportedTypeTest, testing::Values<std::uint16_t>(19, 20, 65535));

TEST_F(CameraThreadTest, DeletingAnIdleThreadDestroysTheDriverOnItsOwnThread) {
  serveTestCamera(script);
  ASSERT_TRUE(waitFor([&] {
    return occurrences(after(lines(), "-> camera connection thread created"),
                       "-> running connection thread message loop") == 1;
  }));
  deleteCameraThread();
  EXPECT_TRUE(script->destroyed());
  EXPECT_NE(script->driverThread(), std::this_thread::get_id());
  // The whole list is compared, not just its order: the driver is closed and destroyed before the
  // loop ends, and the thread object goes last.
  EXPECT_EQ(after(lines(), "-> running connection thread message loop"),
            (std::vector<std::string>{"=> closing the camera connection object window",
                                      "=> destructing camera connection object window",
                                      "=> NOTE: camera connection thread message loop is ending!",
                                      "=> destructing camera connection thread"}));
}

// For a thread other than thread 1, which is busy deleting.
bool waitOffThread1(const std::function<bool()>& condition) {
  // The deadline turns a condition that does not come true into false, so that the caller can go
  // on and release the driver instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One request is held inside the driver while two more wait behind it. The deletion must let the
// first finish, including its power-down, and throw the other two away.
TEST_F(CameraThreadTest, DeletionWaitsForTheRunningRequestAndDropsTheRest) {
  script->blockIn = "getColourThumbnail";
  // powerUp comes just before the blocked call and powerDown just after it, so these two lines
  // mark the beginning and the end of the request in the log.
  script->during = [](TestCamera& camera, const std::string& call) {
    if (call == "powerUp") camera.log(std::nullopt, "test: blocked");
    if (call == "powerDown") camera.log(std::nullopt, "test: request ended");
  };
  TestCamera& camera = serveTestCamera(script);
  camera.queueRequest(Camera::requestColourThumbnail, 1);
  ASSERT_TRUE(waitFor([&] { return script->isBlocked(); }));
  camera.queueRequest(Camera::requestColourThumbnail, 2);
  camera.queueRequest(Camera::requestTransfer, 3);
  // The running request still counts: one in the driver plus two waiting make 3.
  ASSERT_EQ(host->pendingCount(), 3);

  bool sawClosing = false;
  // deleteCameraThread does not return while the driver is blocked, so another thread has to
  // release it. It waits for the closing line first, which proves that the deletion began while
  // the request was still running.
  std::thread releaser([&] {
    sawClosing = waitOffThread1([this] {
      return occurrences(after(lines(), "test: blocked"),
                         "=> closing the camera connection object window") == 1;
    });
    script->release();
  });
  deleteCameraThread();
  // Joining comes before sawClosing is read: the flag is a plain bool written by the other thread.
  releaser.join();

  EXPECT_TRUE(sawClosing);
  EXPECT_TRUE(inOrder(after(lines(), "test: blocked"),
                      {"=> closing the camera connection object window", "test: request ended",
                       "=> destructing camera connection object window",
                       "=> destructing camera connection thread"}));
  EXPECT_EQ(script->calls(), (std::vector<std::string>{"powerUp", "getColourThumbnail 1",
                                                       "powerDown", "destroyed"}));
  // The requests that never ran are off the count.
  EXPECT_EQ(host->pendingCount(), 0);
}

// Quitting while a camera keeps a read waiting: the read gives up at once,
// not after the time-out.
TEST_F(CameraThreadTest, DeletionCutsARunningReadShort) {
  // Nothing answers on the other end of this line, so the read is left waiting until it times out
  // or is cut short.
  sim::PtyLink line;
  useDevice(line.devicePath());
  // The time-out of 120 seconds is twice the limit of 60 checked below, so a read that runs its
  // full length cannot pass.
  changeSettings([](ConnectionSettings& settings) {
    settings.timeout = 120;
    settings.pauseAfterBaudChange = 0;
  });
  std::atomic<bool> reading{false};
  script->during = [&](TestCamera& camera, const std::string& call) {
    if (!call.starts_with("getColourThumbnail")) return;
    std::array<std::uint8_t, 64> buffer{};
    // Set before the read, since the call itself blocks. The deletion may thus arrive just before
    // the read starts, and has to cut it short in that case as well.
    reading = true;
    camera.readPort(buffer.data(), buffer.size());
  };
  TestCamera& camera = serveTestCamera(script);
  camera.queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdle());
  camera.queueRequest(Camera::requestColourThumbnail, 0);
  ASSERT_TRUE(waitFor([&] { return reading.load(); }));
  const auto started = std::chrono::steady_clock::now();
  deleteCameraThread();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
      << "the read ran into its two-minute time-out";
  EXPECT_TRUE(script->destroyed());
}

// 65,535 pictures of one name, from each family that lists names: a quit
// while the list is being taken in ends the connection thread soon, and not
// after the minutes a name search per picture over the whole list took.
class LongList : public CameraThreadTest {
 public:
  // Public, so that the lambdas of the case list, which are no members of the fixture, can start a
  // simulator through it.
  template <class Simulator, class... Arguments>
  Simulator& start(Arguments&&... arguments) {
    return startSimulator<Simulator>(std::forward<Arguments>(arguments)...);
  }
};

struct LongListCase {
  const char* name;
  std::uint16_t cameraType;
  std::function<void(LongList&, std::vector<sim::Picture>)> startCamera;
};

void PrintTo(const LongListCase& c, std::ostream* os) { *os << c.name; }

class LongListTest : public LongList, public testing::WithParamInterface<LongListCase> {};

TEST_P(LongListTest, EndsSoonWhenTheThreadIsDeleted) {
  // 65535 is the largest number that fits 16 bits; one byte for each picture keeps the memory
  // small.
  std::vector<sim::Picture> pictures(65535);
  for (auto& picture : pictures) {
    picture.name = "PIC.JPG";
    picture.bytes = {0x42};
  }
  GetParam().startCamera(*this, std::move(pictures));
  changeSettings([&](ConnectionSettings& settings) {
    settings.cameraType = GetParam().cameraType;
    settings.baudRate = 115200;
    // A list this long takes the simulated camera a while to make.
    settings.timeout = 10;
  });
  // With the log closed the detail lines are dropped, which spares the test a huge log. The waits
  // below therefore look at the driver and the store, not at lines.
  host->listening = false;
  startCameraThread();
  ASSERT_TRUE(waitFor([&] { return camera() != nullptr; }));
  camera()->queueRequest(Camera::requestConnect, 0);
  // Over a thousand packets and their answers before the first record: long
  // under a sanitizer on a busy machine, and bounded only against a fault.
  ASSERT_TRUE(waitFor([&] { return host->store.count() > 0; }, std::chrono::seconds(180)));

  // The first record is in while the rest of the list can still be on its way, so the clock
  // measures how fast the work stops.
  const auto started = std::chrono::steady_clock::now();
  deleteCameraThread();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
      << "the list went on after the thread was asked to end";
  // The connect request was cut off in the middle and must be taken off the count too.
  EXPECT_EQ(host->pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Families, LongListTest,
    testing::Values(LongListCase{"Digita", 1,
                                 [](LongList& test, std::vector<sim::Picture> pictures) {
                                   test.start<sim::DigitaSimulator>().setPictures(
                                       std::move(pictures));
                                 }},
                    LongListCase{"DC120", 4,
                                 [](LongList& test, std::vector<sim::Picture> pictures) {
                                   for (auto& picture : pictures) {
                                     picture.name = "PIC.KDC";
                                     picture.inMemory = true;
                                   }
                                   test.start<sim::KodakSimulator>(sim::KodakFlavour::dc120())
                                       .setPictures(std::move(pictures));
                                 }},
                    LongListCase{"DC240", 9,
                                 [](LongList& test, std::vector<sim::Picture> pictures) {
                                   for (auto& picture : pictures) picture.folder = "100DC240";
                                   auto& camera =
                                       test.start<sim::KodakSimulator>(sim::KodakFlavour::dc240());
                                   camera.setFolders({"100DC240"});
                                   camera.setPictures(std::move(pictures));
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Quitting, or a new camera type, while the queue pauses for "Pause Between
// Commands": the pause gives up at once, as a read does, whatever its
// length.
struct PauseCase {
  const char* name;
  // Queues what makes the dispatcher pause.
  std::function<void(TestCamera&, TestCamera::Script&)> queue;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class PauseTest : public CameraThreadTest, public testing::WithParamInterface<PauseCase> {};

TEST_P(PauseTest, DeletionCutsThePauseShort) {
  sim::PtyLink line;
  useDevice(line.devicePath());
  changeSettings([](ConnectionSettings& settings) {
    // The pause of 60000 milliseconds is three times the 20 seconds allowed below. With automatic
    // transfers on and one picture in the camera, connecting alone leads to a batch; automatic
    // thumbnails are off, so that the batch consists of transfers.
    settings.pauseBetweenCommands = 60000;
    settings.pauseAfterBaudChange = 0;
    settings.autoDownloadThumbnails = 0;
    settings.autoTransferImages = 1;
  });
  script->pictures = 1;
  TestCamera& camera = serveTestCamera(script);
  // An ASSERT inside the lambda leaves only the lambda, so its failure has to be passed on here to
  // stop the test.
  ASSERT_NO_FATAL_FAILURE(GetParam().queue(camera, *script));
  // The deletion must not start before the pause has begun, or it would meet a queue that is not
  // pausing.
  ASSERT_TRUE(waitForLine("(pause for 60000)", std::chrono::seconds(20)));

  std::atomic<bool> deleted{false};
  // Deleting on a second thread leaves this one free to watch the time, so a pause that is not cut
  // short is reported as a failure of its own.
  std::thread deleting([&] {
    deleteCameraThread();
    deleted = true;
  });
  // Far below the minute the pause would last.
  const bool prompt = waitFor([&] { return deleted.load(); }, std::chrono::seconds(20));
  // Joined whether or not the deletion was prompt: destroying a joinable std::thread would end the
  // whole program.
  deleting.join();
  EXPECT_TRUE(prompt) << "the deletion waited for the pause";
  EXPECT_TRUE(script->destroyed());
}

INSTANTIATE_TEST_SUITE_P(Pauses, PauseTest,
                         testing::Values(
                             // A second request is queued while the first runs: once the first is
                             // done, one still waits, and the dispatcher pauses.
                             PauseCase{"BetweenRequests",
                                       [](TestCamera& camera, TestCamera::Script& script) {
                                         // Blocking the first request guarantees that the second
                                         // is in the queue before the first is done; otherwise the
                                         // queue could run empty and no pause would come.
                                         script.blockIn = "getColourThumbnail";
                                         camera.queueRequest(Camera::requestColourThumbnail, 0);
                                         ASSERT_TRUE(waitFor([&] { return script.isBlocked(); }));
                                         camera.queueRequest(1004, 0);
                                         script.release();
                                       }},
                             // The pause before the automatic transfers after connecting.
                             PauseCase{"BeforeABatch",
                                       [](TestCamera& camera, TestCamera::Script&) {
                                         camera.queueRequest(Camera::requestConnect, 0);
                                       }}),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                           return info.param.name;
                         });

struct EscapeCase {
  const char* name;
  std::function<void()> raise;
  std::vector<std::string> detail;
  std::string text;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeTest : public CameraThreadTest, public testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, AnExceptionOutOfARequestIsShownAndEndsTheService) {
  const EscapeCase& c = GetParam();
  script->during = [&c](TestCamera&, const std::string& call) {
    if (call.starts_with("getColourThumbnail")) c.raise();
  };
  TestCamera& camera = serveTestCamera(script);
  camera.queueRequest(Camera::requestColourThumbnail, 1);
  camera.queueRequest(Camera::requestTransfer, 2);
  ASSERT_TRUE(waitFor([&] { return !host->boxes().empty(); }));
  const TestHost::Box box = host->boxes().front();
  EXPECT_EQ(box.request.title, "PHOVA Camera Service Thread Exception Error");
  EXPECT_EQ(box.request.text, c.text);
  EXPECT_EQ(box.request.icon, platform::MessageBoxRequest::Icon::error);
  EXPECT_FALSE(box.closeAfter) << "the main window stays";
  // The box and the log lines need not arrive together, so the last expected line is awaited
  // before the comparison.
  EXPECT_TRUE(waitForLine(c.detail.back()));
  EXPECT_EQ(after(lines(), "-> running connection thread message loop"), c.detail)
      << "one line each, no line break in a line";

  // Nothing more is served; deleting still ends the driver.
  camera.queueRequest(Camera::requestTransfer, 3);
  deleteCameraThread();
  // No powerDown follows the thumbnail call, because the exception skipped the rest of the
  // request, and neither transfer left a trace.
  EXPECT_EQ(script->calls(),
            (std::vector<std::string>{"powerUp", "getColourThumbnail 1", "destroyed"}));
  // Three requests were queued: one failed, one was waiting and one came after the end. The count
  // has to lose all three.
  EXPECT_EQ(host->pendingCount(), 0);
}

// The second case throws an int, which carries no message of its own, so a fixed text is expected
// in the log and in the box.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EscapeTest,
    testing::Values(
        EscapeCase{"Platform",
                   [] {
                     // Two texts are given, and only the one added last may show up, in the log
                     // and in the box alike.
                     platform::Exception error("first text");
                     error.addText("the disk is full");
                     throw error;
                   },
                   {"-> PHOVA Camera Service Thread Exception Error:", "the disk is full"},
                   "the disk is full"},
        EscapeCase{"Other",
                   [] { throw 42; },
                   {"-> PHOVA Camera Service Thread Exception Error:  unknown exception"},
                   "Unknown exception."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
