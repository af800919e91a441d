/*
 * Runs the camera driver against a simulated camera and checks each exchange from three sides: the
 * bytes the camera heard, the log lines and status texts of the host, and the records and files
 * left behind. A test starts the simulator, sets the settings, and only then makes the driver. It
 * then calls driver methods directly or sends requests through the queue. Faults given to the
 * simulator turn a good exchange into a bad one, and where they go in decides whether the listing
 * or only a later step suffers. The simulator runs beside the test's thread, so what it has heard
 * or become is mostly waited for, not read once.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "camera/drivers/ProjectOCamera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/JpegCodec.h"
#include "sim/ProjectOSimulator.h"
#include "tests/projecto/ProjectOWire.h"
#include "tests/support/Files.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"

namespace {

using namespace test::projectOWire;
using Clock = std::chrono::steady_clock;

// A driver made on the test's thread over a host made for tests, against a
// simulated camera.
class ProjectODriver : public test::HostFixture {
 protected:
  // Has to come before openDriver, awakeDriver, list, sent and held, which dereference camera
  // without a check.
  void startCamera(std::vector<sim::Picture> made) {
    camera = &startSimulator<sim::ProjectOSimulator>();
    camera->setPictures(std::move(made));
  }
  // One picture for each size in bytes, in the camera's order: pictures({1000, 0, 70000}) is
  // listed as numbers 1, 2 and 3 with those sizes.
  static std::vector<sim::Picture> pictures(const std::vector<std::size_t>& sizes) {
    return test::madeUpPictures(sizes);
  }
  // The settings a driver test starts from (an Olympus at 115200 baud, a
  // one-second time-out, names from the camera numbers, no BREAK: every
  // camera is fresh), changed by adjust. The driver takes them when made.
  void useSettings(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    // adjust runs last, so a test overrides just the settings it is about. With no argument the
    // std::function is empty, tests as false, and the defaults stand.
    changeSettings([&](ConnectionSettings& settings) {
      settings.cameraType = 15;
      settings.baudRate = 115200;
      settings.timeout = 1;
      settings.ignoreBREAK = 1;
      settings.rememberNumbering = 0;
      settings.deleteAfterTransfer = 0;
      if (adjust) adjust(settings);
    });
  }
  // The driver with the port open and the transcript cleared.
  std::unique_ptr<ProjectOCamera> openDriver() {
    auto driver = std::make_unique<ProjectOCamera>(*host);
    // The 9600 passed here does not decide the speed of the line: after this same call
    // ProjectOOpening finds the port set to 19200.
    EXPECT_EQ(driver->openConnection(9600), 1);
    // From here the transcript holds only what the test itself causes, so sent can compare it
    // whole from the first wake-up byte.
    camera->clearTranscript();
    return driver;
  }
  // The same, the camera woken and at 115200.
  std::unique_ptr<ProjectOCamera> awakeDriver() {
    auto driver = openDriver();
    EXPECT_EQ(driver->powerUp(), 1);
    // The camera reaches 115200 only after it has taken the speed packet, so waiting for that
    // keeps the packet's bytes out of the transcript cleared next. A test that uses this helper
    // must therefore leave baudRate at 115200.
    EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 115200; }));
    camera->clearTranscript();
    return driver;
  }
  // A driver connected through the dispatcher (nothing queued after it).
  std::unique_ptr<ProjectOCamera> connectedDriver() {
    // Changed before the driver is made, since it takes its settings then. With either setting on,
    // work queued by the connect would run inside the same serve and mix its bytes and status
    // texts with those under test.
    changeSettings([](ConnectionSettings& settings) {
      settings.autoDownloadThumbnails = 0;
      settings.autoTransferImages = 0;
    });
    auto driver = std::make_unique<ProjectOCamera>(*host);
    EXPECT_TRUE(serve(*driver, Camera::requestConnect));
    EXPECT_TRUE(driver->isConnected());
    return driver;
  }
  // The request queued and served on this thread as the connection thread
  // serves its queue, with whatever it queues itself.
  bool serve(ProjectOCamera& driver, int request, std::uint32_t recordNumber = 0) {
    // True means only that the queue came to rest, not that the request succeeded: a failed
    // transfer or delete also gives true. Tests look at the status, the records or the files for
    // the outcome.
    driver.queueRequest(request, recordNumber);
    return waitForIdle();
  }
  // The camera must be awake already. A failing ASSERT in this helper returns from the helper
  // alone, so the calling test goes on and its later checks may fail as a consequence.
  void list(ProjectOCamera& driver) {
    ASSERT_EQ(driver.getCameraInfo(), 1);
    ASSERT_EQ(driver.getImageList(), 1);
    // The acknowledgement of the last size read may still be on its way.
    ASSERT_TRUE(test::waitFor([&] {
      const auto transcript = camera->transcript();
      return !transcript.empty() && transcript.back() == ack;
    }));
    camera->clearTranscript();
  }
  // Asked of the store anew on each call, so a test sees the list as it is after a delete. The
  // index is the place in the list, not the record number: with #2 of four deleted, index 1 is
  // record 3.
  std::vector<ImageStore::RecordPtr> records() const { return host->store.records(); }
  // Takes a list index counted from 0 and gives the number the camera uses for that picture now.
  // The two numberings part after a delete: with #2 of four gone, index 1 is record 3 but camera
  // number 2. An index past the end throws from at().
  std::uint32_t cameraNumber(std::size_t index) const {
    return host->store.cameraNumber(*records().at(index));
  }
  // The host's bytes become exactly these (the last ones may still be on
  // their way to the camera).
  testing::AssertionResult sent(const Bytes& expected) {
    // Compares everything heard since the last clearTranscript, and succeeds at the first moment
    // it is equal. To show that a step sent nothing, a test makes one more exchange afterwards and
    // compares the whole again.
    if (test::waitFor([&] { return camera->transcript() == expected; }, std::chrono::seconds(5))) {
      return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "sent:";
    for (const auto byte : camera->transcript()) failure << ' ' << std::hex << int(byte);
    return failure;
  }
  // Lines holding these texts, in this order.
  testing::AssertionResult mentionedInOrder(const std::vector<std::string>& fragments) const {
    // Each fragment is looked for from the line after the previous match, and other lines may
    // stand between. A fragment may be any part of a line, which suits messages that carry a
    // varying number.
    const auto all = lines();
    auto at = all.begin();
    for (const auto& fragment : fragments) {
      at = std::find_if(at, all.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
      });
      if (at == all.end()) {
        auto failure = testing::AssertionFailure() << "missing in order: \"" << fragment << "\"";
        for (const auto& line : all) failure << "\n  " << line;
        return failure;
      }
      // One line answers for one fragment. Without this step two fragments could both be found in
      // the same line and their order would prove nothing.
      ++at;
    }
    return testing::AssertionSuccess();
  }
  std::vector<std::string> stagedFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) {
      const std::string name = entry.path().filename().string();
      // The suffix itself has five characters, so a file must have something before it to count.
      // The names come back bare and need path() before they are opened.
      if (name.size() > 5 && name.ends_with(".part")) names.push_back(name);
    }
    return names;
  }

  // The pictures the camera still holds, as letters: made[0] is "A".
  std::string held(const std::vector<sim::Picture>& made) const {
    // Pictures are matched by their bytes, so those of equal size still get their own letters.
    // With made holding four and the first deleted, the result is "BCD". A picture that is not in
    // made shows as '?'. Two entries with identical bytes would both get the earlier letter.
    std::string letters;
    for (const auto& picture : camera->pictures()) {
      const auto at = std::find_if(made.begin(), made.end(),
                                   [&](const sim::Picture& m) { return m.bytes == picture.bytes; });
      letters += at == made.end() ? '?' : static_cast<char>('A' + (at - made.begin()));
    }
    return letters;
  }
  // Each record's number and camera number, in list order.
  std::vector<std::pair<std::int32_t, std::uint32_t>> numbers() const {
    // Record 3 that has become the camera's number 2 appears as {3, 2}. Comparing the whole vector
    // checks in one go which records are left, their order and their renumbering.
    std::vector<std::pair<std::int32_t, std::uint32_t>> all;
    for (const auto& record : records()) {
      all.emplace_back(record->recordNumber, host->store.cameraNumber(*record));
    }
    return all;
  }

  // Refers to the simulator that startSimulator gave by reference; it owns nothing and is null
  // until startCamera has run.
  sim::ProjectOSimulator* camera = nullptr;
};

using Numbers = std::vector<std::pair<std::int32_t, std::uint32_t>>;

// Whether the two bottom rows are the red bar of a transferred picture.
bool barIsRed(const ImageRecord::Thumbnail& thumbnail) {
  // The bitmap is stored from the bottom row up, with blue, green and red for each pixel, so the
  // first two rows of bytes are the lowest two and red is 0, 0, 255. One pixel of another colour
  // is enough for false.
  for (std::size_t i = 0; i < 2 * ImageRecord::thumbnailRowBytes; i += 3) {
    if (thumbnail[i] != 0 || thumbnail[i + 1] != 0 || thumbnail[i + 2] != 255) return false;
  }
  return true;
}

// The line.

struct BreakCase {
  // Also the last part of the test's name through the generator of the suite, so it must be unique
  // in the suite and made of letters, digits and underscores.
  const char* name;
  // Goes straight into the ignoreBREAK setting, so 0 is the case that expects one BREAK and 1 the
  // case that expects none.
  int ignoreBreak;
  int breaks;
  const char* line;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of BreakCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the fixture in a class of its own, so ProjectODriver stays free of one and
// keeps serving the plain TEST_F tests.
class ProjectOOpening : public ProjectODriver, public testing::WithParamInterface<BreakCase> {};

TEST_P(ProjectOOpening, OpensAt19200WithTheBreakAsAsked) {
  startCamera(pictures({100}));
  useSettings([](ConnectionSettings& settings) { settings.ignoreBREAK = GetParam().ignoreBreak; });
  const auto driver = openDriver();
  EXPECT_TRUE(driver->isConnected());
  EXPECT_TRUE(logged("...setting serial port speed to 19200"));
  EXPECT_TRUE(logged(GetParam().line));
  // The BREAK is counted on the simulator's side, so the count may lag behind the return of
  // openDriver.
  EXPECT_TRUE(test::waitFor([&] { return camera->breaks() == GetParam().breaks; }));
  EXPECT_TRUE(logged("...camera connection object type: Project 'O'"));
  // The camera sleeps at 19200 and wakes for the host at that speed.
  EXPECT_EQ(driver->powerUp(), 1);
}

INSTANTIATE_TEST_SUITE_P(Break, ProjectOOpening,
                         testing::Values(BreakCase{"sent", 0, 1, "<< sending BREAK for 500 ms..."},
                                         BreakCase{"ignored", 1, 0,
                                                   "-- ignoring request to send BREAK signal --"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectODriver, TheBreakPutsACameraLeftAwakeAtSpeedBackToSleepAt19200) {
  startCamera(pictures({100}));
  useSettings([](ConnectionSettings& settings) { settings.ignoreBREAK = 0; });
  {
    // The block ends this driver before the next is made. closeConnection sends the camera no
    // power-down, which the two checks after the block confirm: it stays awake at 115200, the
    // state the BREAK has to undo.
    const auto driver = awakeDriver();
    driver->closeConnection();
  }
  EXPECT_TRUE(camera->awake());
  EXPECT_EQ(camera->lineSpeed(), 115200u);
  // ignoreBREAK is 0 here, so this opening sends a BREAK. Without it the camera would listen at
  // 115200 while the new driver wakes it at 19200.
  const auto driver = openDriver();
  EXPECT_TRUE(test::waitFor([&] { return !camera->awake() && camera->lineSpeed() == 19200; }));
  EXPECT_EQ(driver->powerUp(), 1);
}

// Power-up.

TEST_F(ProjectODriver, WakesTheCameraThenMovesItToTheBaudRate) {
  startCamera(pictures({100}));
  useSettings();
  const auto driver = openDriver();
  EXPECT_EQ(driver->powerUp(), 1);
  // The wake-up is a single byte sent at 19200. The packet after it writes 5, the code for 115200,
  // to register 0x11.
  EXPECT_TRUE(sent(concat({{wakeUp}, speed(5)})));
  EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 115200; }));
  EXPECT_TRUE(test::inOrder(
      lines(), {"Talking to camera.", "sending \"power up\" command",
                "found power up signature byte", "setting camera connection speed to 115200",
                "sending command to write word \"5\" to register 0x11",
                "...camera accepted request for new connection speed",
                "...setting serial port speed to 115200", "power up procedure complete"}));
  EXPECT_FALSE(logged("using alternate camera startup sequence"));

  // Awake: nothing is sent again.
  EXPECT_EQ(driver->powerUp(), 1);
  std::uint32_t count = 0;
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
  EXPECT_EQ(count, 1u);
  // The transcript was not cleared in between, so this is all the camera has heard since the
  // opening. The second powerUp would show as extra bytes between speed(5) and the register read.
  EXPECT_TRUE(sent(concat({{wakeUp}, speed(5), readRegister(0x0A), {ack}})));
}

TEST_F(ProjectODriver, AlternateStartupPowersDownFirstThenSetsTheBaudRate) {
  startCamera(pictures({100}));
  useSettings([](ConnectionSettings& settings) { settings.alternateStartup = 1; });
  const auto driver = openDriver();
  EXPECT_EQ(driver->powerUp(), 1);
  // Code 0 is what powerDown sends too. Here speed(5) follows it with no second wake-up byte, and
  // the register read further down shows that the camera answers after this order.
  EXPECT_TRUE(sent(concat({{wakeUp}, speed(0), speed(5)})));
  EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 115200; }));
  EXPECT_TRUE(test::inOrder(
      lines(), {"found power up signature byte", "using alternate camera startup sequence",
                "setting camera connection speed to 19200",
                "setting camera connection speed to 115200", "power up procedure complete"}));
  std::uint32_t count = 0;
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
}

// What the settings ask for, which need not be a speed the camera has; rate is what both ends must
// arrive at.
struct SpeedCase {
  std::int32_t baudRate;
  // The value written to register 0x11 for that speed.
  std::uint8_t code;
  std::uint32_t rate;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.baudRate << " baud"; }

class ProjectOSpeed : public ProjectODriver, public testing::WithParamInterface<SpeedCase> {};

// The camera moves once its 0x06 is out, the port after it; the next packet
// reaches a camera at the new speed.
TEST_P(ProjectOSpeed, CameraAndPortMoveTogether) {
  // Two pictures, so that the count read at the new speed has to come through as 2.
  startCamera(pictures({100, 200}));
  useSettings([](ConnectionSettings& settings) { settings.baudRate = GetParam().baudRate; });
  const auto driver = openDriver();
  EXPECT_EQ(driver->powerUp(), 1);
  EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == GetParam().rate; }))
      << camera->lineSpeed();
  std::uint32_t count = 0;
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
  EXPECT_EQ(count, 2u);
  // The speed packet goes out even for 19200, the speed the line already has: that case expects
  // code 2 like the others expect theirs.
  EXPECT_TRUE(sent(concat({{wakeUp}, speed(GetParam().code), readRegister(0x0A), {ack}})));
  EXPECT_TRUE(logged("setting camera connection speed to " + std::to_string(GetParam().rate)));
}

// The codes 1 to 6 stand for 9600 up to 230400. The last case shows the fallback: 14400 is none of
// these speeds, so code 1 is sent and both ends use 9600. With no name generator the tests are
// told apart by index.
INSTANTIATE_TEST_SUITE_P(Rates, ProjectOSpeed,
                         testing::Values(SpeedCase{9600, 1, 9600}, SpeedCase{19200, 2, 19200},
                                         SpeedCase{38400, 3, 38400}, SpeedCase{57600, 4, 57600},
                                         SpeedCase{115200, 5, 115200}, SpeedCase{230400, 6, 230400},
                                         SpeedCase{14400, 1, 9600}));

class ProjectONoise : public ProjectODriver, public testing::WithParamInterface<std::size_t> {};

TEST_P(ProjectONoise, BytesBeforeTheSignatureAreSkipped) {
  startCamera(pictures({100}));
  sim::ProjectOFaults faults;
  // The noise comes ahead of the signature byte only. The register read after the power-up then
  // shows that none of it is left over to be taken for a reply.
  faults.noiseBeforeSignature = GetParam();
  camera->setFaults(faults);
  useSettings();
  const auto driver = openDriver();
  EXPECT_EQ(driver->powerUp(), 1);
  std::uint32_t count = 0;
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
  EXPECT_EQ(count, 1u);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ProjectONoise, testing::Values(1, 40, 1000, 4000));

// A way to keep the signature from arriving, and the log line that tells which limit ended the
// wait.
struct NoSignatureCase {
  const char* name;
  // Takes the simulator itself, because line faults and camera faults are set through different
  // calls.
  std::function<void(sim::ProjectOSimulator&)> fault;
  const char* reason;
};

void PrintTo(const NoSignatureCase& c, std::ostream* os) { *os << c.name; }

class ProjectONoSignature : public ProjectODriver,
                            public testing::WithParamInterface<NoSignatureCase> {};

TEST_P(ProjectONoSignature, GivesUpWithinItsBound) {
  startCamera(pictures({100}));
  GetParam().fault(*camera);
  useSettings();
  const auto driver = openDriver();
  // steady_clock cannot jump when the system time is changed, so the measured wait is a real one.
  const auto before = Clock::now();
  EXPECT_EQ(driver->powerUp(), 0);
  // The time-out and a second more, and the last read's time-out.
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(6));
  EXPECT_TRUE(mentionedInOrder({"Talking to camera.", "sending \"power up\" command",
                                GetParam().reason, "...ERROR: power up signature byte not found",
                                "Unable to connect to camera."}));
  EXPECT_EQ(host->status(), "Unable to connect to camera.");
  // Not awake: the next power-up tries again.
  EXPECT_EQ(driver->powerUp(), 0);
  // Two calls, two attempts: the failed power-up was not remembered as success, and one powerUp
  // does not repeat the command by itself.
  EXPECT_EQ(countLogged("sending \"power up\" command"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProjectONoSignature,
    testing::Values(NoSignatureCase{"silence",
                                    [](sim::ProjectOSimulator& camera) {
                                      sim::LineFaults silent;
                                      // Not even the first byte gets out, so the one-byte read for
                                      // the signature ends with 0 bytes.
                                      silent.silenceAfter = 0;
                                      camera.setLineFaults(silent);
                                    },
                                    "...WARNING: only 0 bytes of a 1-byte packet were read"},
                    NoSignatureCase{"endlessNoise",
                                    [](sim::ProjectOSimulator& camera) {
                                      sim::ProjectOFaults faults;
                                      faults.endlessNoise = true;
                                      camera.setFaults(faults);
                                    },
                                    "bytes came without the power up signature byte; giving up"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectODriver, ARefusedSpeedWriteFailsThePowerUp) {
  startCamera(pictures({100}));
  sim::ProjectOFaults faults;
  // 0x11 is the speed register. The camera wakes and sends its signature, and only the second half
  // of the power-up is refused.
  faults.refusedRegister = 0x11;
  camera->setFaults(faults);
  useSettings();
  const auto driver = openDriver();
  EXPECT_EQ(driver->powerUp(), 0);
  EXPECT_TRUE(
      test::inOrder(lines(), {"found power up signature byte", "...ERROR: camera replied with 0x15",
                              "...ERROR: power up procedure failed on BAUD RATE setting",
                              "Unable to connect to camera."}));
  // Refusing leaves the camera at its waking speed, where a later attempt can still reach it.
  EXPECT_EQ(camera->lineSpeed(), 19200u);
}

// Power-down.

struct PowerDownCase {
  const char* name;
  // How many requests the host counts as waiting, with the one being served among them: 1 is the
  // last request and lets the camera sleep, while 3 means two more will need it.
  int pending;
  bool purge;
  bool awake;
  // A result of 1 does not say that the command was sent. Staying awake for waiting requests also
  // counts as success, whereas a camera that is not awake gives 0.
  int result;
  bool sends;
};

void PrintTo(const PowerDownCase& c, std::ostream* os) { *os << c.name; }

class ProjectOPowerDown : public ProjectODriver,
                          public testing::WithParamInterface<PowerDownCase> {};

TEST_P(ProjectOPowerDown, SleepsOnlyWhenNoOtherRequestWaits) {
  const PowerDownCase& c = GetParam();
  startCamera(pictures({100}));
  useSettings();
  const auto driver = c.awake ? awakeDriver() : openDriver();
  // Only the count is changed and nothing is queued, so the decision in powerDown rests on this
  // number and on the purge flag.
  host->changePendingCount(c.pending);
  driver->setPurge(c.purge);

  EXPECT_EQ(driver->powerDown(), c.result);
  if (c.sends) {
    EXPECT_TRUE(sent(speed(0)));
    EXPECT_TRUE(test::waitFor([&] { return !camera->awake() && camera->lineSpeed() == 19200; }));
    EXPECT_TRUE(logged("sending \"power down\" command"));
    // Asleep now: the next request wakes it again.
    camera->clearTranscript();
    EXPECT_EQ(driver->powerUp(), 1);
    EXPECT_TRUE(sent(concat({{wakeUp}, speed(5)})));
  } else {
    // Still as it was: the next packet gets through at once.
    std::uint32_t count = 0;
    // readRegister does not wake the camera, so the read doubles as a probe: it succeeds if the
    // camera was left awake and fails if it never was.
    EXPECT_EQ(driver->readRegister(0x0A, count), c.awake ? 1 : 0);
    EXPECT_EQ(camera->awake(), c.awake);
    EXPECT_FALSE(logged("sending \"power down\" command"));
  }
}

// With 3 waiting the camera stays awake, unless a purge is on, because the purge will drop those
// requests. With 1 or 0 counted it is put to sleep. A driver that never powered up sends nothing
// and gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, ProjectOPowerDown,
                         testing::Values(PowerDownCase{"moreWaiting", 3, false, true, 1, false},
                                         PowerDownCase{"moreWaitingButPurging", 3, true, true, 1,
                                                       true},
                                         PowerDownCase{"lastRequest", 1, false, true, 1, true},
                                         PowerDownCase{"noneCounted", 0, false, true, 1, true},
                                         PowerDownCase{"asleepAlready", 1, false, false, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A request served while two more wait leaves the camera awake for them;
// the purge drops them, so they never reach powerDown. Cameras fall asleep
// at 19200 after their idle time: one left believed awake at 115200 would
// fail every later request.
TEST_F(ProjectODriver, AQueueEmptiedByAPurgeLetsTheCameraSleep) {
  const auto made = pictures({3000, 4000, 5000});
  startCamera(made);
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);

  // Served one after the other as the queue would, the first while the
  // other two are counted.
  host->changePendingCount(3);
  // command serves the request at once on this thread, unlike serve, which goes through the queue.
  // The count set by hand stands in for the two requests that would be waiting.
  driver->command(Camera::requestTransfer, 1);
  ASSERT_EQ(fileBytes("00000001.jpg"), made[0].bytes);
  ASSERT_TRUE(camera->awake());
  driver->setPurge(true);
  driver->command(Camera::requestTransfer, 2);
  driver->command(Camera::requestTransfer, 3);
  // Three commands take the count from 3 to 0, the dropped ones included. Once nothing is left the
  // purge ends by itself, so requests made later are served again.
  EXPECT_EQ(host->pendingCount(), 0);
  EXPECT_FALSE(driver->isPurging());
  EXPECT_FALSE(fileExists("00000002.jpg"));

  // Asleep by now whatever the driver did, as after a long idle time.
  camera->setIdleTimeout(std::chrono::milliseconds(0));
  ASSERT_TRUE(test::waitFor([&] { return !camera->awake() && camera->lineSpeed() == 19200; }));
  // The camera slept exactly once, but this sum does not tell by which way: the driver's command,
  // or the idle time-out of zero set above.
  EXPECT_EQ(camera->powerDowns() + camera->idleSleeps(), 1);
  camera->setIdleTimeout(std::nullopt);

  host->changePendingCount(1);
  driver->command(Camera::requestTransfer, 2);
  EXPECT_EQ(fileBytes("00000002.jpg"), made[1].bytes);
  EXPECT_EQ(host->status(), "");
  // Back to sleep by the driver's own command.
  EXPECT_TRUE(test::waitFor([&] { return !camera->awake(); }));
  // Decides what the sum above left open. Of the two sleeps by command one belongs to the transfer
  // just made, so the other was the driver's as well. Had the idle time-out ended the purge, the
  // count here would be 1.
  EXPECT_EQ(camera->powerDowns(), 2);
}

// Registers and actions.

TEST_F(ProjectODriver, ReadsARegisterAndAcknowledgesIt) {
  startCamera(pictures({100, 200, 300}));
  useSettings();
  const auto driver = awakeDriver();
  std::uint32_t count = 0;
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
  EXPECT_EQ(count, 3u);
  // A good reply is answered with the acknowledgement byte. ProjectOBadReply holds the opposite
  // case, where no answer goes out.
  EXPECT_TRUE(sent(concat({readRegister(0x0A), {ack}})));
  EXPECT_TRUE(
      test::inOrder(lines(), {"sending command to read word from register 0x0A", "...word: 3"}));
}

TEST_F(ProjectODriver, Register16KeepsTheLowSixteenBits) {
  auto made = pictures({100});
  startCamera(made);
  sim::ProjectOFaults faults;
  // 70196 is 65536 + 4660, so keeping the low sixteen bits leaves 4660. A size below 65536 would
  // come out the same from both kinds of read and show nothing.
  faults.reportedPictureSize = 70196;
  camera->setFaults(faults);
  useSettings();
  const auto driver = awakeDriver();
  // Register 0x04 selects a picture and 0x0C then gives the size of the selected one, so the order
  // matters.
  ASSERT_EQ(driver->writeRegister(0x04, 1), 1);
  std::uint16_t size = 0;
  EXPECT_EQ(driver->readRegister16(0x0C, size), 1);
  EXPECT_EQ(size, 4660);
}

struct ReplyFaultCase {
  const char* name;
  std::function<void(sim::ProjectOFaults&)> fault;
  const char* line;
};

void PrintTo(const ReplyFaultCase& c, std::ostream* os) { *os << c.name; }

class ProjectOBadReply : public ProjectODriver,
                         public testing::WithParamInterface<ReplyFaultCase> {};

// Nothing goes back to the camera for a reply that is not right, and the
// next exchange is not spoilt by what is left of it.
TEST_P(ProjectOBadReply, FailsWithoutAnswering) {
  startCamera(pictures({100, 200}));
  useSettings();
  const auto driver = awakeDriver();
  sim::ProjectOFaults faults;
  GetParam().fault(faults);
  camera->setFaults(faults);
  // Starts at a value no reply here would give, so the 0 checked below must have been written by
  // the failed read.
  std::uint32_t count = 99;
  EXPECT_EQ(driver->readRegister(0x0A, count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(logged(GetParam().line));

  camera->setFaults({});
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
  EXPECT_EQ(count, 2u);
  // The first read stands alone, without an acknowledgement. The second, with the fault gone, has
  // its own. An answer to the bad reply would show up between the two commands.
  EXPECT_TRUE(sent(concat({readRegister(0x0A), readRegister(0x0A), {ack}})));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProjectOBadReply,
    testing::Values(
        ReplyFaultCase{"wrongSum", [](sim::ProjectOFaults& f) { f.badReplySum = 0x0A; },
                       "ERROR; checksum does not match!"},
        ReplyFaultCase{"twoByteLength",
                       [](sim::ProjectOFaults& f) {
                         // The length stands low byte first, so 02 00 declares two bytes. The
                         // driver turns the reply down on its header and logs the four header
                         // bytes as they came.
                         f.replyHeader = std::array<std::uint8_t, 4>{0x03, 0x00, 0x02, 0x00};
                       },
                       "ERROR; buffer == 0x03, 0x00, 0x02, 0x00"},
        ReplyFaultCase{"refused", [](sim::ProjectOFaults& f) { f.refusedRegister = 0x0A; },
                       "ERROR; buffer == 0x15, 0x00, 0x00, 0x00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectODriver, ARegisterWriteTheCameraRefusesFails) {
  startCamera(pictures({100, 200}));
  useSettings();
  const auto driver = awakeDriver();
  // With two pictures there is no number 3 to select. The write with 2 further down shows that a
  // refusal does not put the exchange out of step.
  EXPECT_EQ(driver->writeRegister(0x04, 3), 0);
  EXPECT_TRUE(test::inOrder(lines(), {"sending command to write word \"3\" to register 0x04",
                                      "wait for a 0x06 response from the camera...",
                                      "...ERROR: camera replied with 0x15"}));
  EXPECT_EQ(driver->writeRegister(0x04, 2), 1);
  // Register writes end with the camera's answer. Unlike a read, neither of them is followed by an
  // acknowledgement from the host.
  EXPECT_TRUE(sent(concat({select(3), select(2)})));
}

struct ActionCase {
  const char* name;
  std::function<void(sim::ProjectOFaults&)> fault;
  // What sendAction gives. It is 1 only after both answers: 0x06 for the command taken and 0x05
  // for the action finished.
  int result;
  const char* line;
  // Counted in the camera, not in the driver's list, because the two can disagree: in "neverDone"
  // the driver reports failure although the picture is gone.
  std::size_t picturesLeft;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class ProjectOAction : public ProjectODriver, public testing::WithParamInterface<ActionCase> {};

TEST_P(ProjectOAction, WaitsForItsAcknowledgementThenItsEnd) {
  startCamera(pictures({100, 200}));
  useSettings();
  const auto driver = awakeDriver();
  sim::ProjectOFaults faults;
  GetParam().fault(faults);
  camera->setFaults(faults);
  // Action 7 deletes the selected picture, so the selection has to come first.
  ASSERT_EQ(driver->writeRegister(0x04, 1), 1);
  EXPECT_EQ(driver->sendAction(7), GetParam().result);
  EXPECT_TRUE(logged("sending action #7"));
  EXPECT_TRUE(logged(GetParam().line));
  EXPECT_TRUE(sent(concat({select(1), action(7)})));
  EXPECT_EQ(camera->pictures().size(), GetParam().picturesLeft);
}

// From two pictures, "done" leaves one. "refused" is turned down with 0x15 before anything happens
// and leaves both. "neverDone" deletes the picture but never sends 0x05, so the driver gives 0
// with one left. The tests of lost deletes build on that last case.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProjectOAction,
    testing::Values(ActionCase{"done", [](sim::ProjectOFaults&) {}, 1,
                               "wait for a 0x05 response from the camera...", 1},
                    ActionCase{"refused", [](sim::ProjectOFaults& f) { f.refusedAction = 7; }, 0,
                               "...ERROR: camera replied with 0x15", 2},
                    ActionCase{"neverDone",
                               [](sim::ProjectOFaults& f) { f.actionNeverDone = true; }, 0,
                               "...WARNING: only 0 bytes of a 1-byte packet were read", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture list.

TEST_F(ProjectODriver, ListsEveryPictureByItsCameraNumber) {
  // The sizes pick out two edges: an empty picture, and 70000, which does not fit in sixteen bits
  // and would be listed as 4464 if it were cut.
  startCamera(pictures({1000, 0, 70000}));
  useSettings();
  const auto driver = awakeDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_TRUE(logged("Retrieving camera information."));
  // The count is read once, and each picture then costs a selection and a size read. Each reply is
  // acknowledged before the next command goes out.
  EXPECT_TRUE(sent(concat({readRegister(0x0A),
                           {ack},
                           select(1),
                           readRegister(0x0C),
                           {ack},
                           select(2),
                           readRegister(0x0C),
                           {ack},
                           select(3),
                           readRegister(0x0C),
                           {ack}})));
  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  // The second picture is listed with 0 bytes and gets the ending .cam instead of .jpg. Its number
  // is used up all the same.
  const char* names[] = {"00000001.jpg", "00000002.cam", "00000003.jpg"};
  const std::uint32_t sizes[] = {1000, 0, 70000};
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]->recordNumber, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(cameraNumber(i), i + 1);
    EXPECT_EQ(host->store.fileName(*list[i]), names[i]);
    EXPECT_EQ(list[i]->size, sizes[i]);
    EXPECT_FALSE(list[i]->onCard);
    EXPECT_TRUE(list[i]->inMemory);
  }
  EXPECT_TRUE(logged("...adding image #3 with a size of 70000"));
}

TEST_F(ProjectODriver, NamesGoOnFromTheRememberedNumber) {
  startCamera(pictures({10, 20}));
  useSettings([](ConnectionSettings& settings) {
    settings.rememberNumbering = 1;
    // The highest number the names reach before they start over. The two pictures become 00999999
    // and 00000000, and the number remembered for the next one is 1.
    settings.numberingResumesAt = 999999;
  });
  const auto driver = awakeDriver();
  list(*driver);
  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(host->store.fileName(*list[0]), "00999999.jpg");
  EXPECT_EQ(host->store.fileName(*list[1]), "00000000.jpg");
  // The record number counts the place in the camera and does not follow the number in the file
  // name.
  EXPECT_EQ(list[1]->recordNumber, 2);
  EXPECT_EQ(host->settings.snapshot().numberingResumesAt, 1);
}

TEST_F(ProjectODriver, APictureThatCannotBeSelectedIsLeftOutAndTheRestKeepTheirNumbers) {
  startCamera(pictures({10, 20, 30}));
  sim::ProjectOFaults faults;
  faults.refusedSelection = 2;
  camera->setFaults(faults);
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  EXPECT_TRUE(logged("ERROR; could not select image #2"));
  const auto list = records();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->recordNumber, 1);
  // The gap at 2 stays. If the second entry were renumbered to 2, a later transfer or delete would
  // select the picture that had been left out.
  EXPECT_EQ(list[1]->recordNumber, 3);
  EXPECT_EQ(cameraNumber(1), 3u);
  EXPECT_EQ(host->store.fileName(*list[1]), "00000003.jpg");
}

TEST_F(ProjectODriver, NoPicturesGiveAnEmptyListWithoutASelect) {
  startCamera({});
  useSettings();
  const auto driver = awakeDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(sent(concat({readRegister(0x0A), {ack}})));
}

// A count the camera cannot back up is not followed to its end.
TEST_F(ProjectODriver, ACountOf65535WithThreePicturesListsThree) {
  startCamera(pictures({10, 20, 30}));
  sim::ProjectOFaults faults;
  // Set before the count is read. Followed to its end, this count would mean 65532 more selections
  // that all fail.
  faults.reportedCount = 65535;
  camera->setFaults(faults);
  useSettings();
  const auto driver = awakeDriver();
  ASSERT_EQ(driver->getCameraInfo(), 1);
  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_EQ(records().size(), 3u);
  // Pictures 4 to 11 are asked for, eight in a row that fail; 12 no more.
  EXPECT_TRUE(
      logged("...ERROR: 8 pictures in a row could not be listed; the count of 65535 is not "
             "believed beyond image #11"));
  EXPECT_EQ(occurrences(camera->transcript(), select(11)), 1);
  EXPECT_EQ(occurrences(camera->transcript(), select(12)), 0);
}

// A fault that changes the listing, with the status texts that must close the connect.
struct ListingCase {
  const char* name;
  std::function<void(sim::ProjectOFaults&)> fault;
  // The connect's status texts, the last one last.
  std::vector<std::string> statuses;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ProjectOListing : public ProjectODriver, public testing::WithParamInterface<ListingCase> {};

// A user told only "N images found" may erase the camera believing every
// picture was fetched: a short list is the connect's last word.
TEST_P(ProjectOListing, TheConnectEndsSayingWhenTheListIsShort) {
  startCamera(pictures({10, 20, 30}));
  sim::ProjectOFaults faults;
  GetParam().fault(faults);
  // The faults go in before connectedDriver because the listing runs inside the connect.
  camera->setFaults(faults);
  useSettings();
  const auto driver = connectedDriver();

  const auto statuses = host->statusTexts();
  const auto& expected = GetParam().statuses;
  // Stops the test before the iterator arithmetic below, which would reach in front of the first
  // element if there were fewer texts than expected.
  ASSERT_GE(statuses.size(), expected.size());
  // Only the tail is compared, so earlier status texts may change freely. The expected texts must
  // be the very last, with none after them.
  EXPECT_EQ(std::vector<std::string>(statuses.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                     statuses.end()),
            expected);
  EXPECT_EQ(host->status(), expected.back());
}

// The shortfall is measured against the count the camera reports. A refused #2 lists 2 of 3, and a
// claimed 65535 lists 3 of 65535. In "whole" the two texts follow each other directly, so no such
// line may come between them.
INSTANTIATE_TEST_SUITE_P(
    Lists, ProjectOListing,
    testing::Values(ListingCase{"whole",
                                [](sim::ProjectOFaults&) {},
                                {"Retrieving camera information.",
                                 "Connection established.  3 images found."}},
                    ListingCase{"onePictureLeftOut",
                                [](sim::ProjectOFaults& f) { f.refusedSelection = 2; },
                                {"Connection established.  2 images found.",
                                 "Only 2 of 3 images could be listed."}},
                    ListingCase{"cutShortByTheBound",
                                [](sim::ProjectOFaults& f) { f.reportedCount = 65535; },
                                {"Connection established.  3 images found.",
                                 "Only 3 of 65535 images could be listed."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Transfers.

class ProjectOTransfer : public ProjectODriver, public testing::WithParamInterface<std::size_t> {};

TEST_P(ProjectOTransfer, WritesThePictureExactlyFromItsPackets) {
  const std::size_t size = GetParam();
  // The picture under test is the second. A transfer that skipped the selection or chose wrongly
  // would bring the 50-byte one.
  const auto made = pictures({50, size});
  startCamera(made);
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);

  EXPECT_EQ(driver->transferImage(2), 1);
  EXPECT_EQ(fileBytes("00000002.jpg"), made[1].bytes);
  // Rounds up to whole packets of 2048 bytes: 2047 and 2048 make one, 2049 makes two, 300000 makes
  // 147. The camera hears one acknowledgement for each.
  const std::size_t packets = (size + 2047) / 2048;
  Bytes expected = concat({select(2), sendPicture()});
  expected.insert(expected.end(), packets, ack);
  EXPECT_TRUE(sent(expected));
  // One progress line at the start of each packet, none at the end: 4096 bytes give lines for 0
  // and 2048 but not for 4096.
  for (std::size_t received = 0; received < size; received += 2048) {
    EXPECT_EQ(countLogged("Transfered " + std::to_string(received) + " of " + std::to_string(size) +
                          " bytes."),
              1)
        << received;
  }
  EXPECT_TRUE(
      logged("...finished reading " + std::to_string(size) + " of " + std::to_string(size)));
  EXPECT_TRUE(test::inOrder(
      lines(), {"Retrieving the image 2 from the camera.", "opening " + path("00000002.jpg"),
                "Finished transfering file.", ""}));
  EXPECT_TRUE(barIsRed(host->store.thumbnail(*records()[1])));
  EXPECT_TRUE(stagedFiles().empty());
  // The last report sets the progress back to nothing, so no finished bar is left standing.
  EXPECT_EQ(host->progress().back(), std::make_pair(0, 0));
}

// The sizes lie on and around the 2048-byte boundary, since a last packet that is exactly full is
// where an error of one would show. 300000 adds a long run of packets.
INSTANTIATE_TEST_SUITE_P(Sizes, ProjectOTransfer,
                         testing::Values(1, 2047, 2048, 2049, 4096, 10000, 300000));

// A picture listed with 0 bytes is never asked for: an empty reply would
// pass for a whole picture. A camera that holds one sends its packets all
// the same.
TEST_F(ProjectODriver, APictureListedEmptyIsNotAskedForAndLeavesNoFile) {
  startCamera(pictures({3000}));
  sim::ProjectOFaults faults;
  // The size is false while the picture really holds 3000 bytes, so a request sent in spite of it
  // would bring data and fill the transcript.
  faults.reportedPictureSize = 0;
  camera->setFaults(faults);
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  ASSERT_EQ(records().front()->size, 0u);
  camera->clearTranscript();

  EXPECT_EQ(driver->transferImage(1), 0);
  EXPECT_TRUE(logged("...ERROR: the camera lists the picture with 0 bytes; it is not asked for"));
  EXPECT_TRUE(logged("Unable to transfer file."));
  EXPECT_FALSE(fileExists("00000001.cam"));
  EXPECT_TRUE(camera->transcript().empty());
}

TEST_F(ProjectODriver, AFileKeptByOverwriteDuplicatesOffCountsAsDoneWithoutTheCamera) {
  startCamera(pictures({500}));
  useSettings([](ConnectionSettings& settings) { settings.overwriteDuplicates = 0; });
  const auto driver = awakeDriver();
  list(*driver);
  // Written after the listing under the very name the record has, so the transfer meets a file
  // already in its place.
  test::writeFile(path("00000001.jpg"), "mine");
  EXPECT_EQ(driver->transferImage(1), 1);
  EXPECT_EQ(host->status(), "Image file already exists.");
  EXPECT_EQ(test::readFile(path("00000001.jpg")), "mine");
  // Nothing was sent: the next packet is the first.
  std::uint32_t count = 0;
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
  EXPECT_TRUE(sent(concat({readRegister(0x0A), {ack}})));
}

// A way to break a transfer, with the log line that must name the cause.
struct TransferFaultCase {
  const char* name;
  std::function<void(sim::ProjectOSimulator&)> fault;
  const char* line;
  // Whether the camera still answers afterwards (it is not gone quiet).
  bool recovers;
};

void PrintTo(const TransferFaultCase& c, std::ostream* os) { *os << c.name; }

class ProjectOTransferFault : public ProjectODriver,
                              public testing::WithParamInterface<TransferFaultCase> {};

// A transfer that fails never leaves a file under the picture's name; what
// arrived stays in its staged file for "Delete Failed Transfers", and the
// next transfer gets its own picture.
TEST_P(ProjectOTransferFault, FailsWithoutAFileUnderThePicturesName) {
  const auto made = pictures({5000, 3000});
  startCamera(made);
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  // Set after the listing, so the list is whole and only the transfer meets the fault.
  GetParam().fault(*camera);

  EXPECT_EQ(driver->transferImage(1), 0);
  EXPECT_EQ(host->status(), "Unable to transfer file.");
  EXPECT_TRUE(mentionedInOrder({GetParam().line}));
  EXPECT_FALSE(fileExists("00000001.jpg"));
  // One staged file in each case, including the refused selection, where no picture byte arrives.
  // A failed thumbnail, by contrast, leaves none.
  EXPECT_EQ(stagedFiles().size(), 1u);
  EXPECT_FALSE(barIsRed(host->store.thumbnail(*records()[0])));
  EXPECT_FALSE(logged("Finished transfering file."));

  if (GetParam().recovers) {
    camera->setFaults({});
    // A different picture is fetched next, so packets left over from the failed one would show as
    // wrong bytes in its file.
    EXPECT_EQ(driver->transferImage(2), 1);
    EXPECT_EQ(fileBytes("00000002.jpg"), made[1].bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProjectOTransferFault,
    testing::Values(
        TransferFaultCase{"wrongSum",
                          [](sim::ProjectOSimulator& camera) {
                            sim::ProjectOFaults faults;
                            // The 5000 bytes travel as 2048, 2048 and 904, so the second packet
                            // fails when part of the picture has already arrived.
                            faults.badSum.packet = 2;
                            camera.setFaults(faults);
                          },
                          "ERROR: checksum does not match (", true},
        TransferFaultCase{"packetLongerThanAnyPacket",
                          [](sim::ProjectOSimulator& camera) {
                            sim::ProjectOFaults faults;
                            // Refused on the declared length alone, whatever the packet really
                            // carries.
                            faults.declaredLength = 4000;
                            camera.setFaults(faults);
                          },
                          "...ERROR: the camera declares a data packet of 4000 bytes; no packet "
                          "holds more than 2048",
                          true},
        TransferFaultCase{"emptyPacket",
                          [](sim::ProjectOSimulator& camera) {
                            sim::ProjectOFaults faults;
                            // An empty packet brings the transfer no nearer to its listed size, so
                            // it counts as an error and not as something to wait through.
                            faults.declaredLength = 0;
                            camera.setFaults(faults);
                          },
                          "...ERROR: the camera sends an empty data packet before the end", true},
        TransferFaultCase{"refusedSelection",
                          [](sim::ProjectOSimulator& camera) {
                            sim::ProjectOFaults faults;
                            faults.refusedSelection = 1;
                            camera.setFaults(faults);
                          },
                          "...ERROR: camera replied with 0x15", true},
        TransferFaultCase{"silence",
                          [](sim::ProjectOSimulator& camera) {
                            sim::LineFaults silent;
                            // Fewer than the picture's 5000 bytes, so the line goes dead in the
                            // middle. This is a line fault, set apart from the camera faults that
                            // the test clears afterwards, and so the case is marked as not
                            // recovering.
                            silent.silenceAfter = 3000;
                            camera.setLineFaults(silent);
                          },
                          "...WARNING: only ", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  // The bytes the picture really has; listed is what the camera claims for it in the size
  // register.
  std::size_t size;
  std::uint32_t listed;
  const char* line;
  // The camera heads its last packet 02 00, as if more followed.
  bool lastMarkedMore = false;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ProjectOListedSize : public ProjectODriver, public testing::WithParamInterface<SizeCase> {};

// The file never holds more than the list said, nor less: the listed size
// is reached exactly with the packet marked last.
TEST_P(ProjectOListedSize, APictureOfAnotherSizeThanListedFails) {
  const SizeCase& c = GetParam();
  startCamera(pictures({c.size}));
  sim::ProjectOFaults faults;
  // Must be set before the listing, because the record takes its size from there and the transfer
  // is measured against it.
  faults.reportedPictureSize = c.listed;
  faults.lastMarkedMore = c.lastMarkedMore;
  camera->setFaults(faults);
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  ASSERT_EQ(records().front()->size, c.listed);

  EXPECT_EQ(driver->transferImage(1), 0);
  EXPECT_TRUE(mentionedInOrder({c.line}));
  EXPECT_FALSE(fileExists("00000001.jpg"));
  const auto staged = stagedFiles();
  ASSERT_EQ(staged.size(), 1u);
  // Bytes beyond the listed size are not written: with 10 listed and 2048 in the first packet, the
  // staged file may hold at most 10.
  EXPECT_LE(std::filesystem::file_size(path(staged[0])), c.listed);
}

// With 4900 listed, two full packets give 4096 and the last 904 make 5000, so 100 are too many.
// With 6144 listed, two packets end at 4096, 2048 short. With 4096 listed of 6000, the sum fits
// after the second packet and only its mark for more to come gives the mismatch away.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ProjectOListedSize,
    testing::Values(
        SizeCase{"longerInTheLastPacket", 5000, 4900,
                 "...ERROR: the camera sends more bytes than it listed (100 too many)"},
        SizeCase{"longerInTheFirstPacket", 2048, 10,
                 "...ERROR: the camera sends more bytes than it listed (2038 too many)"},
        SizeCase{"shorter", 3000, 3001,
                 "...ERROR: the camera ends 1 bytes short of the size it listed"},
        SizeCase{"shorterByAWholePacket", 4096, 6144,
                 "...ERROR: the camera ends 2048 bytes short of the size it listed"},
        // The listed size is reached on the second packet, which is marked
        // as followed by more: the camera holds more than it listed.
        SizeCase{"longerByAWholePacket", 6000, 4096,
                 "...ERROR: the camera has more to send than the bytes it listed"},
        SizeCase{"lastPacketMarkedAsFollowedByMore", 3000, 3000,
                 "...ERROR: the camera has more to send than the bytes it listed", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Thumbnails.

struct ThumbnailCase {
  const char* name;
  int width;
  int height;
  // The value for keepThumbnails. It decides about the file alone, since the bitmap is checked in
  // each case.
  int keep;
};

void PrintTo(const ThumbnailCase& c, std::ostream* os) { *os << c.name; }

class ProjectOThumbnail : public ProjectODriver,
                          public testing::WithParamInterface<ThumbnailCase> {};

TEST_P(ProjectOThumbnail, IsDecodedAndItsFileKeptOnlyWhenAsked) {
  const ThumbnailCase& c = GetParam();
  const auto made = pictures({3000, 4000});
  startCamera(made);
  camera->setThumbnailSize(c.width, c.height);
  useSettings([&](ConnectionSettings& settings) { settings.keepThumbnails = c.keep; });
  const auto driver = awakeDriver();
  list(*driver);
  // The simulator makes the thumbnail from the picture's own bytes, so asking with made[1] gives
  // exactly what picture 2 must deliver.
  const Bytes jpeg = camera->thumbnailOf(made[1].bytes);

  EXPECT_EQ(driver->getColourThumbnail(2), 1);
  // The thumbnail's size is not known from the listing, so register 0x0D is read between the
  // selection and the request. One acknowledgement then follows for each packet of up to 2048
  // bytes.
  EXPECT_TRUE(sent(concat({select(2),
                           readRegister(0x0D),
                           {ack},
                           sendThumbnail(),
                           Bytes((jpeg.size() + 2047) / 2048, ack)})));
  EXPECT_TRUE(test::inOrder(
      lines(), {"Retrieving the thumbnail 2 from the camera.", "opening " + path("t0000002.jpg"),
                "...word: " + std::to_string(jpeg.size()),
                "Transfered 0 of " + std::to_string(jpeg.size()) + " bytes.",
                "Finished transfering thumbnail.", "Creating thumbnail bitmap."}));

  // The picture the camera sent, at 80 x 60, upright in the bitmap.
  const auto decoded = sim::JpegCodec::decode(jpeg, 80, 60);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 80);
  const auto bitmap = host->store.thumbnail(*records()[1]);
  for (int r = 0; r < 60; ++r) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t* in = &decoded->pixels[(r * 80 + x) * 3];
      // The image sits 8 pixels in from the left, and the rows run upwards: its top row r = 0 is
      // bitmap row 65 and its lowest, r = 59, is row 6. The colours are swapped as well, from red,
      // green, blue to blue, green, red.
      const std::uint8_t* out = &bitmap[(65 - r) * ImageRecord::thumbnailRowBytes + (8 + x) * 3];
      ASSERT_EQ(out[0], in[2]) << r << "," << x;
      ASSERT_EQ(out[1], in[1]) << r << "," << x;
      ASSERT_EQ(out[2], in[0]) << r << "," << x;
    }
  }
  EXPECT_EQ(fileExists("t0000002.jpg"), c.keep != 0);
  if (c.keep) {
    EXPECT_EQ(fileBytes("t0000002.jpg"), jpeg);
  }
  // Holds whether or not the file is kept: the staged copy is either put in place or removed.
  EXPECT_TRUE(stagedFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectOThumbnail,
                         testing::Values(ThumbnailCase{"halfSizeKept", 160, 120, 1},
                                         ThumbnailCase{"fullSizeKept", 80, 60, 1},
                                         ThumbnailCase{"halfSizeNotKept", 160, 120, 0},
                                         ThumbnailCase{"fullSizeNotKept", 80, 60, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThumbnailFaultCase {
  const char* name;
  std::function<void(sim::ProjectOSimulator&)> fault;
  // Matched as parts of log lines, in this order.
  std::vector<std::string> lines;
  // Whether the send-thumbnail packet goes out.
  bool asked;
};

void PrintTo(const ThumbnailFaultCase& c, std::ostream* os) { *os << c.name; }

class ProjectOThumbnailFault : public ProjectODriver,
                               public testing::WithParamInterface<ThumbnailFaultCase> {};

// A thumbnail that fails leaves neither a new file nor a new bitmap, and a
// file of that name from before stays as it was, even with "Keep
// Thumbnails".
TEST_P(ProjectOThumbnailFault, LeavesNoFileAndTheBitmapAsItWas) {
  startCamera(pictures({3000}));
  // Set even before the power-up. The listing still passes, because it needs only registers 0x0A,
  // 0x0C and 0x04 and no data packets, while these faults touch the thumbnail's size, its data or
  // register 0x0D.
  GetParam().fault(*camera);
  useSettings([](ConnectionSettings& settings) { settings.keepThumbnails = 1; });
  const auto driver = awakeDriver();
  list(*driver);
  test::writeFile(path("t0000001.jpg"), "from before");
  // A copy taken before the request, so the later comparison would notice a bitmap that was
  // cleared or only partly drawn.
  const auto before = host->store.thumbnail(*records()[0]);

  EXPECT_EQ(driver->getColourThumbnail(1), 0);
  EXPECT_TRUE(mentionedInOrder(GetParam().lines));
  EXPECT_EQ(test::readFile(path("t0000001.jpg")), "from before");
  EXPECT_TRUE(stagedFiles().empty());
  EXPECT_TRUE(host->store.thumbnail(*records()[0]) == before);
  EXPECT_EQ(occurrences(camera->transcript(), sendThumbnail()), GetParam().asked ? 1 : 0);
}

// The bad sizes are turned down before the request: 0, and 0xFFFFFFFF, which is 4294967295. The
// 320x240 thumbnail passes that check and arrives whole, then fails when it is decoded, and even
// then the older file must not be replaced.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProjectOThumbnailFault,
    testing::Values(
        ThumbnailFaultCase{
            "unsupportedSize",
            [](sim::ProjectOSimulator& camera) { camera.setThumbnailSize(320, 240); },
            {"Finished transfering thumbnail.", "Unsuported thumbnail image size (320x240)."},
            true},
        ThumbnailFaultCase{"sizeZero",
                           [](sim::ProjectOSimulator& camera) {
                             sim::ProjectOFaults faults;
                             faults.reportedThumbnailSize = 0;
                             camera.setFaults(faults);
                           },
                           {"...ERROR: the camera gives the thumbnail a size of 0 bytes; it is "
                            "not asked for it",
                            "Unable to transfer thumbnail."},
                           false},
        ThumbnailFaultCase{"sizeOfFourGigabytes",
                           [](sim::ProjectOSimulator& camera) {
                             sim::ProjectOFaults faults;
                             faults.reportedThumbnailSize = 0xFFFFFFFF;
                             camera.setFaults(faults);
                           },
                           {"...ERROR: the camera gives the thumbnail a size of 4294967295 bytes; "
                            "it is not asked for it",
                            "Unable to transfer thumbnail."},
                           false},
        ThumbnailFaultCase{"wrongSum",
                           [](sim::ProjectOSimulator& camera) {
                             sim::ProjectOFaults faults;
                             faults.badSum.packet = 1;
                             camera.setFaults(faults);
                           },
                           {"ERROR: checksum does not match (", "Unable to transfer thumbnail."},
                           true},
        ThumbnailFaultCase{
            "refusedSizeRead",
            [](sim::ProjectOSimulator& camera) {
              sim::ProjectOFaults faults;
              faults.refusedRegister = 0x0D;
              camera.setFaults(faults);
            },
            {"ERROR; buffer == 0x15, 0x00, 0x00, 0x00", "Unable to transfer thumbnail."},
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// Declared ahead because the case struct names the fixture in its function's signature, while the
// fixture needs the finished struct as its parameter type.
class ProjectOThumbnailName;

struct KeptThumbnailCase {
  const char* name;
  // After the list of two pictures: makes "t0000001.jpg" something that
  // must stay; gives what it holds, or none when it is free.
  std::function<std::optional<Bytes>(ProjectOThumbnailName&, ProjectOCamera&,
                                     const std::vector<sim::Picture>&)>
      prepare;
  // Null in the "free" case, where prepare gives no content and this text is never used.
  const char* whose;  // the end of the line that tells why it stays
};

void PrintTo(const KeptThumbnailCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make these inherited members public, because the prepare functions are
// not members and could not reach them otherwise.
class ProjectOThumbnailName : public ProjectODriver,
                              public testing::WithParamInterface<KeptThumbnailCase> {
 public:
  using ProjectODriver::fileBytes;
  using ProjectODriver::host;
  using ProjectODriver::path;
};

// Thumbnail 1 is kept as "t0000001.jpg" only where no picture's file is or
// may be (a picture of the list renamed to it, or one that was and has gone),
// nor one of the program's: the thumbnail is still shown.
TEST_P(ProjectOThumbnailName, IsKeptOnlyUnderANameOfItsOwn) {
  const auto made = pictures({3000, 4000});
  startCamera(made);
  useSettings([](ConnectionSettings& settings) { settings.keepThumbnails = 1; });
  const auto driver = awakeDriver();
  list(*driver);
  // Runs after the listing because it needs the records. An empty result means the name is free
  // and the thumbnail is expected there.
  const auto staying = GetParam().prepare(*this, *driver, made);

  EXPECT_EQ(driver->getColourThumbnail(1), 1);
  // The bitmap must be filled in each case: a name that is taken costs only the file, and the
  // request still counts as done.
  EXPECT_FALSE(host->store.thumbnail(*records()[0]) == *ImageRecord::emptyThumbnail());
  if (staying) {
    EXPECT_EQ(fileBytes("t0000001.jpg"), *staying);
    EXPECT_TRUE(logged("...ERROR: \"" + path("t0000001.jpg") + "\" " + GetParam().whose));
  } else {
    EXPECT_EQ(fileBytes("t0000001.jpg"), camera->thumbnailOf(made[0].bytes));
  }
  EXPECT_TRUE(stagedFiles().empty());
}

// The second picture renamed to the first one's thumbnail and transferred.
std::optional<Bytes> renamedAndTransferred(ProjectOThumbnailName& test, ProjectOCamera& driver,
                                           const std::vector<sim::Picture>& made) {
  // Index 1 is the second picture. It is renamed before the transfer, so its own file is written
  // under the name that thumbnail 1 would use.
  const auto second = test.host->store.records().at(1);
  EXPECT_EQ(test.host->store.rename(*second, "t0000001.jpg"), ImageStore::Rename::done);
  EXPECT_EQ(driver.transferImage(2), 1);
  EXPECT_EQ(test.fileBytes("t0000001.jpg"), made[1].bytes);
  return made[1].bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProjectOThumbnailName,
    testing::Values(
        KeptThumbnailCase{"free",
                          [](ProjectOThumbnailName&, ProjectOCamera&,
                             const std::vector<sim::Picture>&) { return std::optional<Bytes>(); },
                          nullptr},
        KeptThumbnailCase{"aPictureRenamedToIt", renamedAndTransferred,
                          "is the file name of a picture; it is left as it is"},
        KeptThumbnailCase{"aPictureRenamedToItAndDeleted",
                          [](ProjectOThumbnailName& test, ProjectOCamera& driver,
                             const std::vector<sim::Picture>& made) {
                            const auto bytes = renamedAndTransferred(test, driver, made);
                            // The delete takes the picture from the camera and from the list, but
                            // its file stays on the disk as perhaps the last copy. The name must
                            // therefore stay protected without a record behind it.
                            EXPECT_EQ(driver.deleteImage(2), 1);
                            EXPECT_EQ(test.host->store.count(), 1u);
                            return bytes;
                          },
                          "is the file name of a picture; it is left as it is"},
        KeptThumbnailCase{
            "aFileOfTheProgram",
            [](ProjectOThumbnailName& test, ProjectOCamera&, const std::vector<sim::Picture>&) {
              // A profile of that name ("/I=T0000001.JPG").
              test.host->store.setReservedNames({"PHOVA.LOG", "T0000001.JPG"});
              test::writeFile(test.path("t0000001.jpg"), "[Connection Settings]");
              return std::optional<Bytes>(test.fileBytes("t0000001.jpg"));
            },
            "is a file of this program; it is left as it is"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadPacketCase {
  const char* name;
  // The data packet sent with a wrong sum.
  std::size_t packet;
  // Takes the driver, so pictures and thumbnails go through the same test. Each case gives the
  // failing call's result.
  std::function<int(ProjectOCamera&)> request;
  // Everything the camera hears, the answer to that packet last.
  Bytes heard;
};

void PrintTo(const BadPacketCase& c, std::ostream* os) { *os << c.name; }

class ProjectOBadPacket : public ProjectODriver,
                          public testing::WithParamInterface<BadPacketCase> {};

// The camera hears 0x11 for the packet whose sum is wrong, and with it the
// reply ends: it sends nothing more and answers the next command.
TEST_P(ProjectOBadPacket, IsAnswered0x11) {
  startCamera(pictures({5000}));
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  sim::ProjectOFaults faults;
  faults.badSum.packet = GetParam().packet;
  camera->setFaults(faults);

  EXPECT_EQ(GetParam().request(*driver), 0);
  EXPECT_TRUE(mentionedInOrder({"ERROR: checksum does not match ("}));
  // The transcript goes on from the clear at the end of list, so this also shows that no repeat of
  // the request followed the 0x11.
  EXPECT_TRUE(sent(GetParam().heard));
  std::uint32_t count = 0;
  EXPECT_EQ(driver->readRegister(0x0A, count), 1);
  EXPECT_EQ(count, 1u);
  // The camera never waited in vain for an answer from the host, so the good read above was not
  // helped by the camera giving up first.
  EXPECT_EQ(camera->hostTimeOuts(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ProjectOBadPacket,
    testing::Values(BadPacketCase{"secondPacketOfAPicture", 2,
                                  [](ProjectOCamera& driver) { return driver.transferImage(1); },
                                  concat({select(1), sendPicture(), {ack}, {bad}})},
                    BadPacketCase{
                        "firstPacketOfAThumbnail", 1,
                        [](ProjectOCamera& driver) { return driver.getColourThumbnail(1); },
                        concat({select(1), readRegister(0x0D), {ack}, sendThumbnail(), {bad}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectODriver, ARequestForARecordNoLongerListedTouchesNothing) {
  startCamera(pictures({3000}));
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  EXPECT_EQ(driver->getColourThumbnail(7), 0);
  EXPECT_EQ(host->status(), "Unable to transfer thumbnail.");
  EXPECT_EQ(driver->transferImage(7), 0);
  EXPECT_EQ(host->status(), "Unable to transfer file.");
  EXPECT_EQ(driver->deleteImage(7), 0);
  // One warning for each of the three requests: the record is looked up before anything is opened
  // or sent.
  EXPECT_EQ(countLogged("WARNING: could not find object number 7"), 3);
  EXPECT_FALSE(logged("opening " + path("t0000007.jpg")));
  EXPECT_TRUE(camera->transcript().empty());
}

TEST_F(ProjectODriver, GreyThumbnailsAreRefusedWithoutTheCamera) {
  startCamera(pictures({3000}));
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  EXPECT_EQ(driver->getGrayscaleThumbnail(1), 0);
  EXPECT_TRUE(logged("WARNING; grayscale thumbnail function not supported"));
  EXPECT_TRUE(camera->transcript().empty());
}

// Deletes.

TEST_F(ProjectODriver, DeletingNumbersTheLaterPicturesDownAsTheCameraDoes) {
  const auto made = pictures({1000, 2000, 3000, 4000});
  startCamera(made);
  useSettings([](ConnectionSettings& settings) { settings.keepThumbnails = 1; });
  const auto driver = awakeDriver();
  list(*driver);

  EXPECT_EQ(driver->deleteImage(2), 1);
  EXPECT_TRUE(logged("Deleting image #2 from the camera."));
  // Before the delete action the size of the selected picture is read, to be compared with the
  // size in the list.
  EXPECT_TRUE(sent(concat({select(2), readRegister(0x0C), {ack}, action(7)})));
  const auto left = camera->pictures();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[1].bytes, made[2].bytes);

  const auto list = records();
  ASSERT_EQ(list.size(), 3u);
  // With #2 gone, records 3 and 4 keep their numbers but stand for the camera's pictures 2 and 3.
  const std::int32_t recordNumbers[] = {1, 3, 4};
  const std::uint32_t cameraNumbers[] = {1, 2, 3};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]->recordNumber, recordNumbers[i]);
    EXPECT_EQ(cameraNumber(i), cameraNumbers[i]);
  }

  // The former picture 4 is camera number 3 now; its record keeps its number.
  camera->clearTranscript();
  // Requests name the record number. It is turned into the camera's current number 3, which is
  // what the transcript shows as selected.
  EXPECT_EQ(driver->transferImage(4), 1);
  EXPECT_EQ(fileBytes("00000004.jpg"), made[3].bytes);
  EXPECT_EQ(occurrences(camera->transcript(), select(3)), 1);
  EXPECT_EQ(driver->getColourThumbnail(4), 1);
  EXPECT_EQ(fileBytes("t0000004.jpg"), camera->thumbnailOf(made[3].bytes));
}

struct DeleteFaultCase {
  const char* name;
  std::function<void(sim::ProjectOFaults&)> fault;
  const char* line;
};

void PrintTo(const DeleteFaultCase& c, std::ostream* os) { *os << c.name; }

class ProjectODeleteFault : public ProjectODriver,
                            public testing::WithParamInterface<DeleteFaultCase> {};

TEST_P(ProjectODeleteFault, KeepsTheRecordAndItsNumbers) {
  const auto made = pictures({1000, 2000, 3000});
  startCamera(made);
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  sim::ProjectOFaults faults;
  GetParam().fault(faults);
  // Set after the listing, so the list holds the true sizes and a false size appears only when the
  // delete checks it.
  camera->setFaults(faults);

  EXPECT_EQ(driver->deleteImage(2), 0);
  EXPECT_TRUE(logged(GetParam().line));
  ASSERT_EQ(records().size(), 3u);
  // The later numbers move down only once a delete is known to have happened. Moving them after a
  // refusal would point record 3 at picture 2.
  EXPECT_EQ(cameraNumber(1), 2u);
  EXPECT_EQ(cameraNumber(2), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProjectODeleteFault,
    testing::Values(
        DeleteFaultCase{"refusedAction", [](sim::ProjectOFaults& f) { f.refusedAction = 7; },
                        "...ERROR: camera replied with 0x15"},
        DeleteFaultCase{"refusedSelection", [](sim::ProjectOFaults& f) { f.refusedSelection = 2; },
                        "...ERROR: camera replied with 0x15"},
        // The camera's numbers are not the list's any more: the picture it
        // would delete is another.
        DeleteFaultCase{"anotherPictureSelected",
                        [](sim::ProjectOFaults& f) { f.reportedPictureSize = 3000; },
                        "...ERROR: image #2 in the camera has 3000 bytes, not the 2000 of the "
                        "list; it is not deleted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectODriver, ADeleteWhoseSizeCheckFailsSendsNoAction) {
  startCamera(pictures({1000, 2000}));
  useSettings();
  const auto driver = awakeDriver();
  list(*driver);
  sim::ProjectOFaults faults;
  faults.reportedPictureSize = 1;
  camera->setFaults(faults);
  EXPECT_EQ(driver->deleteImage(1), 0);
  EXPECT_EQ(camera->pictures().size(), 2u);
  // The exchange ends after the size read: 1 is not the 1000 of the list, so the action is never
  // sent.
  EXPECT_TRUE(sent(concat({select(1), readRegister(0x0C), {ack}})));
}

// A delete whose "done" is lost: the camera has deleted the picture and
// closed its numbers up, the list has not. Four pictures of one size, C
// failed to transfer: left at that, the next delete of #2 would select the
// camera's number 2, now C, find its 6000 bytes (a match) and delete C,
// which is on no disk. The camera's count settles it.
TEST_F(ProjectODriver, ADeleteWhoseDoneIsLostIsSettledByTheCameraCount) {
  const auto made = pictures({6000, 6000, 6000, 6000});
  startCamera(made);
  useSettings();
  const auto driver = connectedDriver();

  sim::ProjectOFaults faults;
  // The 6000 bytes come in three packets. The second is spoilt, so the third picture now exists
  // only in the camera.
  faults.badSum.packet = 2;
  camera->setFaults(faults);
  ASSERT_TRUE(serve(*driver, Camera::requestTransfer, 3));
  ASSERT_EQ(host->status(), "Unable to transfer file.");
  ASSERT_FALSE(fileExists("00000003.jpg"));

  // Empties the struct first. Otherwise the wrong sum would stay on and spoil the later exchanges
  // too.
  faults = {};
  faults.actionNeverDone = true;
  camera->setFaults(faults);
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 1));
  EXPECT_TRUE(mentionedInOrder(
      {"Deleting image #1 from the camera.", "wait for a 0x05 response from the camera...",
       "...the camera took the delete of image #1 but did not say it was done; reading its "
       "picture count",
       "sending command to read word from register 0x0A",
       "...the camera holds 3 pictures, one fewer than before: image #1 was deleted"}));
  EXPECT_EQ(host->status(), "");
  EXPECT_EQ(held(made), "BCD");
  // The list has followed the camera: record 2 now stands for its first picture, 3 for its second
  // and 4 for its third.
  EXPECT_EQ(numbers(), (Numbers{{2, 1}, {3, 2}, {4, 3}}));

  // From here on as if nothing had happened.
  camera->setFaults({});
  // Record 2 now selects the camera's number 1, which is B. With the old numbering it would have
  // taken C.
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 2));
  EXPECT_EQ(held(made), "CD");
  ASSERT_TRUE(serve(*driver, Camera::requestTransfer, 3));
  EXPECT_EQ(fileBytes("00000003.jpg"), made[2].bytes);
  ASSERT_TRUE(serve(*driver, Camera::requestTransfer, 4));
  EXPECT_EQ(fileBytes("00000004.jpg"), made[3].bytes);
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 3));
  EXPECT_EQ(held(made), "D");
  EXPECT_EQ(numbers(), (Numbers{{4, 1}}));
  EXPECT_EQ(countLogged("Unable to delete file."), 0);
}

// Pictures of 1000, 2000 and 2000 bytes; the delete of #2 loses its "done".
// The user deletes #2 once more: left at that, it would select the camera's
// number 2, now the third picture, whose size matches.
TEST_F(ProjectODriver, ASecondDeleteAfterALostDoneDeletesNoOtherPicture) {
  const auto made = pictures({1000, 2000, 2000});
  startCamera(made);
  useSettings();
  const auto driver = connectedDriver();

  sim::ProjectOFaults faults;
  faults.actionNeverDone = true;
  camera->setFaults(faults);
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 2));
  EXPECT_EQ(held(made), "AC");
  EXPECT_EQ(numbers(), (Numbers{{1, 1}, {3, 2}}));

  camera->setFaults({});
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 2));
  // The first delete removed record 2 from the list, so this one finds no record and fails without
  // choosing a picture.
  EXPECT_EQ(host->status(), "Unable to delete file.");
  EXPECT_EQ(held(made), "AC");

  ASSERT_TRUE(serve(*driver, Camera::requestTransfer, 3));
  EXPECT_EQ(fileBytes("00000003.jpg"), made[2].bytes);
  ASSERT_TRUE(serve(*driver, Camera::requestTransfer, 1));
  EXPECT_EQ(fileBytes("00000001.jpg"), made[0].bytes);
  // Record 3 stands for the camera's number 2 by now, and that picture has the 2000 bytes the list
  // gives for it.
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 3));
  EXPECT_EQ(held(made), "A");
  EXPECT_EQ(numbers(), (Numbers{{1, 1}}));
}

// A "done" that comes only as the driver asks for the count spoils that
// reply; the count read once more settles it.
TEST_F(ProjectODriver, ADoneThatComesLateIsSettledByTheCountReadAgain) {
  const auto made = pictures({1000, 2000, 2000});
  startCamera(made);
  useSettings();
  const auto driver = connectedDriver();

  sim::ProjectOFaults faults;
  faults.actionDoneLate = true;
  camera->setFaults(faults);
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 2));
  // The late 0x05 lands in front of the count's reply and shifts it by one: the header 03 00 04 is
  // read as 05 03 00 04. The driver turns it down, and the second read starts clean.
  EXPECT_TRUE(mentionedInOrder({"ERROR; buffer == 0x05, 0x03, 0x00, 0x04",
                                "...the camera holds 2 pictures, one fewer than before: image #2 "
                                "was deleted"}));
  EXPECT_EQ(host->status(), "");
  EXPECT_EQ(held(made), "AC");
  EXPECT_EQ(numbers(), (Numbers{{1, 1}, {3, 2}}));

  camera->setFaults({});
  ASSERT_TRUE(serve(*driver, Camera::requestTransfer, 3));
  EXPECT_EQ(fileBytes("00000003.jpg"), made[2].bytes);
}

// A reason why the count settles nothing, and the line that reports it.
struct UnsettledCase {
  const char* name;
  std::function<void(sim::ProjectOFaults&)> fault;
  const char* line;
};

void PrintTo(const UnsettledCase& c, std::ostream* os) { *os << c.name; }

class ProjectOUnsettledDelete : public ProjectODriver,
                                public testing::WithParamInterface<UnsettledCase> {};

// Put last, after the plain failure, so that it is the text left in the status. Each picture
// request refused afterwards repeats it.
const std::string outOfStep =
    "The picture list may no longer match the camera: disconnect and connect again.";

// When the count cannot tell whether the picture went, no picture request
// reaches the camera until the list is read again: any of them might act on
// another picture than its record's.
TEST_P(ProjectOUnsettledDelete, RefusesEveryPictureRequestUntilTheListIsReadAgain) {
  const auto made = pictures({1000, 2000, 2000});
  startCamera(made);
  useSettings([](ConnectionSettings& settings) { settings.keepThumbnails = 1; });
  const auto driver = connectedDriver();

  sim::ProjectOFaults faults;
  faults.actionNeverDone = true;
  // The case adds its fault to the lost "done" in the same struct, so both are in force during the
  // delete.
  GetParam().fault(faults);
  camera->setFaults(faults);
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 2));
  EXPECT_TRUE(mentionedInOrder({GetParam().line, "Unable to delete file.", outOfStep}));
  EXPECT_EQ(host->status(), outOfStep);
  // The list stays as it was, with three entries, although the camera holds two pictures. The
  // driver does not guess which numbers still hold.
  EXPECT_EQ(numbers(), (Numbers{{1, 1}, {2, 2}, {3, 3}}));

  camera->setFaults({});
  camera->clearTranscript();
  // Taken before the refused requests. An unchanged count, together with the empty transcript,
  // shows that the camera was not even woken for them.
  const int wakeUps = camera->wakeUps();
  for (const int request : {Camera::requestTransfer, Camera::requestColourThumbnail,
                            Camera::requestGrayscaleThumbnail, Camera::requestDelete}) {
    SCOPED_TRACE(request);
    // Cleared before each request, because the comparison below wants the warning to be the one
    // and only status text of that request.
    host->clearLines();
    ASSERT_TRUE(serve(*driver, request, 3));
    EXPECT_EQ(host->statusTexts(), std::vector<std::string>{outOfStep});
  }
  EXPECT_TRUE(camera->transcript().empty());
  EXPECT_EQ(camera->wakeUps(), wakeUps);
  EXPECT_FALSE(fileExists("00000003.jpg"));
  EXPECT_FALSE(fileExists("t0000003.jpg"));
  EXPECT_EQ(records().size(), 3u);
  EXPECT_EQ(held(made), "AC");

  // A new connection reads the list again, and all is as it should be.
  ASSERT_TRUE(serve(*driver, Camera::requestDisconnect));
  ASSERT_TRUE(serve(*driver, Camera::requestConnect));
  EXPECT_EQ(host->status(), "Connection established.  2 images found.");
  // After the new listing record 2 is the former third picture, so made[2] now arrives under the
  // name 00000002.jpg.
  ASSERT_TRUE(serve(*driver, Camera::requestTransfer, 2));
  EXPECT_EQ(fileBytes("00000002.jpg"), made[2].bytes);
  ASSERT_TRUE(serve(*driver, Camera::requestDelete, 2));
  EXPECT_EQ(held(made), "A");
}

// One picture fewer than the 3 before would settle the delete. A refused register 0x0A gives no
// number at all, and a count of 3 contradicts the two pictures really left, so in neither case may
// the driver take the delete as done or as not done.
INSTANTIATE_TEST_SUITE_P(
    Counts, ProjectOUnsettledDelete,
    testing::Values(UnsettledCase{"unreadable",
                                  [](sim::ProjectOFaults& f) { f.refusedRegister = 0x0A; },
                                  "...ERROR: the picture count could not be read; it is not "
                                  "known whether image #2 was deleted"},
                    UnsettledCase{"unchanged", [](sim::ProjectOFaults& f) { f.reportedCount = 3; },
                                  "...ERROR: the camera counts 3 pictures, not one fewer than "
                                  "the 3 before; it is not known whether image #2 was deleted"}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection thread's deletion cancels the driver's port from thread 1.
class CancellableProjectOCamera : public ProjectOCamera {
 public:
  using ProjectOCamera::ProjectOCamera;
  // The port is reachable only from the driver and classes derived from it; this lets the test
  // cancel it from another thread than the one using it.
  void cancelPort() { port.cancel(); }
};

// The pause between listing steps ends as the port's reads do when the
// driver is to go, whatever "Pause Between Commands" says.
TEST_F(ProjectODriver, AClosingDriverCutsTheListingPauseShort) {
  startCamera(pictures({1000}));
  // Far longer than the test is ready to wait, so only the cancel can bring the listing back in
  // time.
  useSettings([](ConnectionSettings& settings) { settings.pauseBetweenCommands = 60000; });
  CancellableProjectOCamera driver(*host);
  ASSERT_EQ(driver.openConnection(9600), 1);
  // -1 means still running. Atomic because the listing thread writes it while this one polls.
  std::atomic<int> result{-1};
  std::thread listing([&] { result = driver.getCameraInfo(); });
  // Kept for later and not asserted here: an ASSERT would leave the function with the thread still
  // joinable, and destroying a joinable std::thread ends the program.
  const bool pausing = waitForLine("(pause for 60000)", std::chrono::seconds(20));
  // Sent even if the pause was never seen, so that the join below does not have to sit out the
  // full pause.
  driver.cancelPort();
  const bool prompt = test::waitFor([&] { return result != -1; }, std::chrono::seconds(20));
  // The thread uses driver and result by reference, so it has to be finished before either goes
  // out of scope.
  listing.join();
  ASSERT_TRUE(pausing);
  EXPECT_TRUE(prompt) << "the listing waited for the pause";
  // A listing cut short reports failure, so the caller does not go on as if the count had been
  // read.
  EXPECT_EQ(result, 0);
}

}  // namespace
