/*
 * Runs a DC210Camera driver against a simulated Kodak camera and checks the return value, the
 * bytes the camera heard, the log and the files left on disk. A test starts the simulator with
 * made-up pictures, sets the connection settings, opens the driver, fills the host's record store
 * by listing or by hand, and then makes the call it is about. Faults are usually given to the
 * simulator after the listing, so that they strike only that call. The simulator has to be started
 * before the driver is opened, because the opening helper uses the pointer to it.
 */
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <ostream>

#include "camera/drivers/DC210Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/KodakSimulator.h"
#include "tests/support/Files.h"
#include "tests/support/HostFixture.h"
#include "tests/support/KodakFrames.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A driver made on the test's thread over a host made for tests, against a
// simulated camera.
class KodakDriver : public test::HostFixture {
 protected:
  // Call this before openDriver(), list() or anything else that goes through camera, which is null
  // until it has run.
  void startCamera(std::vector<sim::Picture> made,
                   const sim::KodakFlavour& flavour = sim::KodakFlavour::dc210()) {
    camera = &startSimulator<sim::KodakSimulator>(flavour);
    camera->setPictures(std::move(made));
  }
  // The settings a driver test starts from (115200 baud, a one-second
  // time-out, nothing automatic), changed by adjust.
  void startProgram(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    // The caller's changes are applied last, so a test can override one of these values as well as
    // set others. An empty adjust is skipped, since calling an empty std::function throws.
    changeSettings([&](ConnectionSettings& settings) {
      settings.baudRate = 115200;
      settings.timeout = 1;
      settings.deleteAfterTransfer = 0;
      if (adjust) adjust(settings);
    });
  }
  static std::vector<sim::Picture> pictures(const std::vector<std::size_t>& sizes) {
    return test::madeUpPictures(sizes);
  }
  std::vector<ImageStore::RecordPtr> records() const { return host->store.records(); }

  // The driver with the port open at 9600, the card open as the dispatcher
  // opens it at connect (unless a test opens it itself) and the transcript
  // cleared.
  enum class Card { open, closed };
  // The checks in here are EXPECT and not ASSERT, because ASSERT returns without a value and
  // cannot be used in a function that returns the driver. A failed opening is therefore recorded
  // while the test runs on. Clearing the transcript at the end drops the 0x96 sent for the card,
  // so a test compares only the bytes of its own calls.
  std::unique_ptr<DC210Camera> openDriver(std::uint16_t cameraType = 6, Card card = Card::open) {
    changeSettings([&](ConnectionSettings& settings) { settings.cameraType = cameraType; });
    auto driver = std::make_unique<DC210Camera>(*host);
    EXPECT_TRUE(driver->openConnection(9600));
    if (card == Card::open) {
      EXPECT_TRUE(driver->openCard());
    }
    camera->clearTranscript();
    return driver;
  }

  // Lists the camera's pictures through the driver.
  void list(DC210Camera& driver) {
    // A failing ASSERT leaves only this helper, not the test that called it. The transcript is
    // cleared so that the listing's commands and packet answers don't show up in later
    // comparisons.
    ASSERT_TRUE(driver.getCameraInfo());
    ASSERT_TRUE(driver.getImageList());
    camera->clearTranscript();
  }

  // Turns a position in the store into the number the driver's calls take. The position is looked
  // up at the moment of the call, so it shifts once a record has been deleted. An index past the
  // end throws from at() and fails the test.
  std::uint32_t recordNumber(std::size_t index) const {
    return static_cast<std::uint32_t>(records().at(index)->recordNumber);
  }

  // Not owned here: startSimulator() hands out a reference and this only keeps its address.
  sim::KodakSimulator* camera = nullptr;
};

using test::concat;

// Gives the whole frame expected on the line for one command; parameters that are left out go as
// zero.
Bytes commandBytes(std::uint8_t command, std::uint8_t p2 = 0, std::uint8_t p3 = 0,
                   std::uint8_t p4 = 0) {
  return test::commandFrame(command, p2, p3, p4);
}

// The data frame naming a picture of the card.
Bytes fileFrame(const std::string& name) {
  // The directory is part of the block, so the expected frame holds the full path on the card and
  // not just the file name.
  return test::dataFrame(test::fileBlock("\\PCCARD\\DCIMAGES\\" + name));
}

// asked is what the driver is told, sent is the frame expected on the line and rate is the speed
// both ends must have afterwards. asked and rate differ where the driver falls back to another
// speed.
struct SpeedCase {
  std::uint32_t asked;
  Bytes sent;
  std::uint32_t rate;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.asked << " baud"; }

// Takes its set-up from KodakDriver, so every speed case gets a fresh simulator and driver.
class KodakSpeed : public KodakDriver, public testing::WithParamInterface<SpeedCase> {};

TEST_P(KodakSpeed, SendsTheBcdCodeAndMovesCameraAndPort) {
  startCamera(pictures({}));
  startProgram();
  const auto driver = openDriver();

  EXPECT_EQ(driver->setSpeed(GetParam().asked), 1);
  EXPECT_EQ(camera->transcript(), GetParam().sent);
  // The camera moves to the new speed just after its answer has gone out.
  EXPECT_TRUE(test::waitFor([&] { return camera->lineSpeed() == GetParam().rate; }))
      << camera->lineSpeed();
  // The log has to name the speed really used: asking for 14400 must log 9600.
  EXPECT_TRUE(
      logged("Setting camera connection speed to " + std::to_string(GetParam().rate) + "."));
  // Both ends agree: the next command gets through.
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

// The two parameter bytes hold the first four decimal digits of the speed, two to a byte: 19200
// gives 0x19 0x20 and 115200 gives 0x11 0x52. A speed without a code of its own, here 14400 and 0,
// falls back to 9600 and is still reported as a success.
INSTANTIATE_TEST_SUITE_P(Rates, KodakSpeed,
                         testing::Values(SpeedCase{9600, commandBytes(0x41, 0x96, 0x00), 9600},
                                         SpeedCase{19200, commandBytes(0x41, 0x19, 0x20), 19200},
                                         SpeedCase{38400, commandBytes(0x41, 0x38, 0x40), 38400},
                                         SpeedCase{57600, commandBytes(0x41, 0x57, 0x60), 57600},
                                         SpeedCase{115200, commandBytes(0x41, 0x11, 0x52), 115200},
                                         SpeedCase{230400, commandBytes(0x41, 0x23, 0x04), 230400},
                                         SpeedCase{14400, commandBytes(0x41, 0x96, 0x00), 9600},
                                         SpeedCase{0, commandBytes(0x41, 0x96, 0x00), 9600}));

TEST_F(KodakDriver, PurgesWhatTheCameraSaysAsTheLineOpens) {
  startCamera(pictures({100}));
  sim::LineFaults noise;
  // Must be set before the driver is opened, because this noise arrives at the opening. Left in
  // the input, those 40 bytes would stand in front of the camera's first answer.
  noise.noiseOnOpen = 40;
  camera->setLineFaults(noise);
  startProgram();
  const auto started = std::chrono::steady_clock::now();
  // Only a lower bound is checked below, so a slow machine cannot fail the test, while a shortened
  // BREAK or pause does.
  const auto driver = openDriver();
  // BREAK (300 ms on, 300 ms off) and the wake-up pause of 500 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1100));
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

TEST_F(KodakDriver, FailsACommandTheCameraAnswersWithAnotherByte) {
  startCamera(pictures({100}));
  sim::KodakFaults faults;
  // 0x7F is the command getCameraInfo() sends. The card's opening command is another one, so
  // openDriver() still succeeds with the fault already in place.
  faults.refusedCommand = 0x7F;
  faults.refusal = 0x00;
  camera->setFaults(faults);
  startProgram();
  const auto driver = openDriver();

  EXPECT_EQ(driver->getCameraInfo(), 0);
  EXPECT_TRUE(logged("...ERROR: camera replied with 0x00"));
  // One frame only: a refused command is not repeated as long as no earlier reply was given up.
  EXPECT_EQ(camera->transcript(), commandBytes(0x7F));
}

TEST_F(KodakDriver, WritesOnlyFiftyEightByteBlocks) {
  startCamera(pictures({}));
  startProgram();
  const auto driver = openDriver();
  // The buffer really has 58 bytes and only the length passed is one short, so it is the length
  // check that refuses the call. The empty transcript shows that no part of the block went out.
  const std::array<std::uint8_t, 58> block{};

  EXPECT_EQ(driver->writePacket(block.data(), 57), 0);
  EXPECT_TRUE(logged("...ERROR: only 58-byte buffers are acceptable"));
  EXPECT_TRUE(camera->transcript().empty());
}

// A packet of 514 carries 512 bytes of the picture between a control byte and a checksum. 1000
// bytes therefore take two packets, 512 and 488, and the camera hears 0xD2 once for each. The
// status line is written before a packet is read, which is why the counts are 0 and 512 and never
// 1000.
TEST_F(KodakDriver, TransfersInPacketsOf514WithAStatusLinePerPacket) {
  const auto made = pictures({1000});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  // The expected frame is built by a test helper, so its last byte is pinned to a literal before
  // the frame serves as the measure for the driver.
  ASSERT_EQ(fileFrame("DCP00001.JPG").back(), 0x5D) << "the checksum of this block";
  EXPECT_EQ(camera->transcript(),
            concat({commandBytes(0x9A), fileFrame("DCP00001.JPG"), {0xD2, 0xD2}}));
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
  EXPECT_EQ(countLogged("Transfered 0 of 1000 bytes."), 1);
  EXPECT_EQ(countLogged("Transfered 512 of 1000 bytes."), 1);
  EXPECT_TRUE(logged("...finished reading 1000 of 1000"));
  EXPECT_TRUE(logged("filename == \"\\PCCARD\\DCIMAGES\\DCP00001.JPG\""));
}

TEST_F(KodakDriver, TransfersAnEmptyPictureWithoutAPacket) {
  startCamera(pictures({0}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // The listing has already logged packets of its own, so the count is taken here and compared
  // afterwards instead of being expected to be zero.
  const int packetsRead = countLogged("...reading packet");

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  // The command and the file name still go out; what is missing is a 0xD2, since there is no
  // packet to acknowledge.
  EXPECT_EQ(camera->transcript(), concat({commandBytes(0x9A), fileFrame("DCP00001.JPG")}));
  EXPECT_TRUE(fileExists("DCP00001.JPG"));
  // A picture of no bytes still has to leave a file, an empty one, and the transfer counts as
  // done.
  EXPECT_TRUE(fileBytes("DCP00001.JPG").empty());
  EXPECT_EQ(countLogged("...reading packet"), packetsRead);
}

TEST_F(KodakDriver, FailsATransferWhoseFileIsNotWrittenWhole) {
  startCamera(pictures({3000}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  // Files may grow to 1000 bytes while the transfer runs.
  rlimit limit{};
  // The limit holds for the whole process, so the old values are kept to be put back.
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit before = limit;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  limit.rlim_cur = 1000;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the driver can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  const int result = driver->transferImage(recordNumber(0));
  // Limit and handler are restored before the first check, so nothing else in the process runs
  // into the 1000 bytes, whatever the checks find.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logged("Unable to save the file."));
  EXPECT_TRUE(logged("...ERROR: wrote 1000 of 3000 bytes"));
  EXPECT_TRUE(logged("Unable to transfer file."));
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists("DCP00001.JPG")) << "a cut-off file never carries the name";
}

// A full disk: the write fails, nothing carries the picture's name, and the
// transfer says so (a small file system of its own, where one can be had).
TEST_F(KodakDriver, AFullDiskFailsTheTransferAndLeavesNoPicture) {
  const std::string small = path("small");
  std::filesystem::create_directory(small);
  // Mounting needs rights that an ordinary user lacks, so a refusal skips the test and does not
  // fail it. The 64k are far too small for the picture of 200000 bytes below.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno) << ")";
  }
  startCamera(pictures({200000}));
  // The directory is given with its closing slash, as the file name is put right behind it.
  startProgram([&](ConnectionSettings& settings) { settings.directory = small + "/"; });
  const auto driver = openDriver();
  list(*driver);
  const int result = driver->transferImage(recordNumber(0));
  // Looked up before the file system is unmounted, because its files vanish from the path with it.
  // No check that could leave the test early stands between the transfer and the unmounting.
  const bool pictureThere = std::filesystem::exists(small + "/DCP00001.JPG");
  ::umount2(small.c_str(), MNT_DETACH);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logged("Unable to save the file."));
  EXPECT_TRUE(logged("Unable to transfer file."));
  EXPECT_FALSE(pictureThere);
}

// What stands under the picture's name is never followed, waited on or
// replaced unless it is a plain file; the camera is not even asked.
TEST_F(KodakDriver, ANameHoldingALinkOrAFifoIsLeftAloneAndNothingIsAsked) {
  startCamera(pictures({800}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // The link's target is given known content, so that a write through the link would show.
  test::writeFile(path("elsewhere"), "precious");
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("DCP00001.JPG").c_str()), 0);
  camera->clearTranscript();

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_TRUE(logged("Unable to create the file."));
  EXPECT_TRUE(logged("...ERROR: \"" + path("DCP00001.JPG") +
                     "\" is not a plain file; it is left as it is"));
  EXPECT_EQ(test::readFile(path("elsewhere")), "precious");
  EXPECT_TRUE(camera->transcript().empty());

  // This removes the link itself and not the file it points to, which frees the name for the FIFO.
  std::filesystem::remove(path("DCP00001.JPG"));
  // Opening a FIFO for writing blocks until somebody reads from it. A driver that simply opened
  // the name would hang here, so the call coming back at all is part of what is tested.
  ASSERT_EQ(::mkfifo(path("DCP00001.JPG").c_str(), 0666), 0);
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_TRUE(camera->transcript().empty());
}

TEST_F(KodakDriver, AFileThatCannotBeCreatedFailsTheTransfer) {
  startCamera(pictures({800}));
  // The directory is never created, so creating a file in it fails with error 2, the one named in
  // the log line below.
  startProgram([this](ConnectionSettings& settings) { settings.directory = path("missing/"); });
  const auto driver = openDriver();
  list(*driver);
  camera->clearTranscript();

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_TRUE(logged("Unable to create the file."));
  EXPECT_TRUE(logged("...ERROR: DosOpen() returned rc==2 (No such file or directory)"));
  EXPECT_TRUE(logged("Unable to transfer file."));
  // A failed creation must not be taken for a file that is already there, because that case can
  // count as a success.
  EXPECT_FALSE(logged("Image file already exists."));
  EXPECT_TRUE(camera->transcript().empty());
}

// Only a file kept by "Overwrite Duplicates" off counts as done.
TEST_F(KodakDriver, AnExistingFileIsKeptWithoutOverwriteAndTheTransferCountsAsDone) {
  startCamera(pictures({800}));
  startProgram([](ConnectionSettings& settings) { settings.overwriteDuplicates = 0; });
  const auto driver = openDriver();
  list(*driver);
  // The content differs from the picture's, so an overwritten file would be noticed.
  test::writeFile(path("DCP00001.JPG"), "mine");
  camera->clearTranscript();

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_TRUE(logged("Image file already exists."));
  EXPECT_EQ(test::readFile(path("DCP00001.JPG")), "mine");
  EXPECT_TRUE(camera->transcript().empty());
}

// A list that promises more bytes than the picture has: the reply ends short
// of the size, and nothing carries the picture's name.
TEST_F(KodakDriver, APictureShorterThanItsListedSizeFails) {
  startCamera(pictures({600}));
  startProgram();
  const auto driver = openDriver();
  // The record is added by hand because the listing would give the true size of 600. 0x80000000 is
  // 2147483648 bytes, one more than a signed 32-bit number can hold.
  host->store.add(std::make_shared<ImageRecord>("\\PCCARD\\DCIMAGES\\", "DCP00001.JPG", 0x80000000u,
                                                0, 0, true, false));

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_TRUE(logged("Unable to transfer file."));
  EXPECT_FALSE(logged("Finished transfering file."));
  EXPECT_FALSE(fileExists("DCP00001.JPG"));
}

TEST_F(KodakDriver, TwoPicturesOfOneNameLandInTwoFiles) {
  auto made = pictures({700, 900});
  // The names are made equal before the simulator gets the pictures, so the card itself holds the
  // duplicate and the listing must keep two records for it.
  made[1].name = made[0].name;
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  ASSERT_EQ(records().size(), 2u);
  // The second record gets its own name on the host from the store; without it the second transfer
  // would land on the first file.
  EXPECT_EQ(host->store.fileName(*records()[1]), "DCP00001~2.JPG");

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(driver->transferImage(recordNumber(1)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
  EXPECT_TRUE(fileExists("DCP00001~2.JPG"));
}

TEST_F(KodakDriver, UsesAPacketWithAnOddControlByteAfterAWarning) {
  const auto made = pictures({3000});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  sim::KodakFaults faults;
  // Set after the listing, whose packets would otherwise meet the fault too. The picture takes six
  // packets (five of 512 bytes and one of 440), and a single warning shows that the others were
  // read as usual.
  faults.wrongControlByte.packet = 2;
  faults.controlByte = 0x02;
  camera->setFaults(faults);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
  EXPECT_EQ(countLogged("...WARNING: packet control byte is 0x02 instead of 0x01"), 1);
}

// A packet is read at most five times. Each of the first four failures asks for it again with
// 0xE3, and the fifth ends the transfer without asking, so five readings go with four requests.
TEST_F(KodakDriver, GivesUpOnAPacketThatFailsItsChecksumFiveTimes) {
  const auto made = pictures({3000});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  sim::KodakFaults faults;
  faults.badChecksum = {3, true};
  camera->setFaults(faults);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  EXPECT_EQ(countLogged("...packet failed checksum; requesting again..."), 4);
  EXPECT_TRUE(logged("...ERROR: packet failed its checksum 5 times; giving up"));
  EXPECT_TRUE(logged("Unable to transfer file."));
  const auto transcript = camera->transcript();
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), 0xE3), 4);

  // The camera still waits in the reply given up; the driver finds its way
  // back before the next command.
  camera->setFaults({});
  EXPECT_EQ(driver->getCameraInfo(), 1);
  EXPECT_TRUE(
      logged("...the camera may still be in the reply given up; waiting for the line to go quiet"));
  // The same picture must now come through whole, which shows that neither the line nor the failed
  // attempt's file stands in the way of a new transfer.
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
}

// Stray bytes after a reply are no answer to the next command.
TEST_F(KodakDriver, StrayBytesOnTheLineAreDroppedBeforeEachCommand) {
  const auto made = pictures({700, 800, 900});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  // The information is fetched before the fault is set, so the first stray bytes come after the
  // picture list.
  ASSERT_EQ(driver->getCameraInfo(), 1);
  sim::KodakFaults faults;
  faults.strayBytesAfterReply = 5;
  camera->setFaults(faults);
  ASSERT_EQ(driver->getImageList(), 1);
  // The bytes are compared for each picture, since a stray byte taken into a reply would shift
  // everything behind it.
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(driver->transferImage(recordNumber(i)), 1) << i;
    EXPECT_EQ(fileBytes(made[i].name), made[i].bytes) << i;
  }
  EXPECT_EQ(countLogged("purging 5 characters in the input queue:"), 1);
}

// Noise that reaches the line after the purge, before the camera's 0xD1, is
// no answer: the wait goes on, and the camera, which took the command, gets
// what it waits for next.
TEST_F(KodakDriver, LineNoiseBeforeAnAcceptanceIsSkippedAndEveryTransferGetsThrough) {
  const auto made = pictures({700, 800, 900, 1000, 1100, 1200, 1300, 1400});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // Given only after the listing, so that the noise counted below comes from the eight transfers
  // alone.
  sim::KodakFaults faults;
  faults.noiseBeforeAcceptance = 5;
  camera->setFaults(faults);

  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(driver->transferImage(recordNumber(i)), 1) << i;
    EXPECT_EQ(fileBytes(made[i].name), made[i].bytes) << i;
  }
  // This local name hides the fixture's logged() for the rest of the test, so the lines are
  // searched directly.
  const auto logged = lines();
  const auto noise = std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
    return line.find(" is no answer of the camera; taken for line noise") != std::string::npos;
  });
  // Five bytes before each acceptance: one command a transfer.
  EXPECT_EQ(noise, 5 * 8);
  EXPECT_FALSE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
    // rfind with position 0 matches only at the start of the line.
    return line.rfind("...ERROR: camera replied with", 0) == 0;
  }));
}

// After a reply given up, a command the camera does not take is sent once
// more, and no more.
TEST_F(KodakDriver, ACommandNotTakenAfterAReplyGivenUpIsSentOnceMore) {
  startCamera(pictures({3000}));
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  sim::KodakFaults faults;
  // The first transfer has to fail on its checksums, because a second sending is allowed only
  // after a reply given up.
  faults.badChecksum = {1, true};
  camera->setFaults(faults);
  ASSERT_EQ(driver->transferImage(recordNumber(0)), 0);

  // Resetting removes the checksum fault, so from here on the refusal of 0x7F is the only thing
  // that goes wrong.
  faults = {};
  faults.refusedCommand = 0x7F;
  faults.refusal = 0xE1;
  camera->setFaults(faults);
  camera->clearTranscript();
  EXPECT_EQ(driver->getCameraInfo(), 0);
  const Bytes information = commandBytes(0x7F);
  const Bytes heard = camera->transcript();
  int frames = 0;
  // Counts whole frames in the transcript. After a match the search goes on behind that frame, so
  // no byte is counted twice, and it stops when search returns the end.
  for (auto at = heard.begin();
       (at = std::search(at, heard.end(), information.begin(), information.end())) != heard.end();
       at += static_cast<std::ptrdiff_t>(information.size())) {
    ++frames;
  }
  // The first sending and one repetition. A third frame would mean that the driver keeps trying
  // against a camera that goes on refusing.
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(countLogged("...the camera did not take the command; sending it again"), 1);
}

// Sizes past the bar's signed 32-bit counts: the bar still runs from 0 to
// the listed size, one packet of 512 bytes a step.
class HugeListedSize : public KodakDriver, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(HugeListedSize, ShowsItsProgressWithinTheBarsCounts) {
  const std::uint32_t listed = GetParam();
  // 2000 bytes are three packets of 512 and one of 464, far less than the listed size, so the
  // transfer runs out of data and returns 0.
  startCamera(pictures({2000}));
  startProgram();
  const auto driver = openDriver();
  host->store.add(std::make_shared<ImageRecord>("\\PCCARD\\DCIMAGES\\", "DCP00001.JPG", listed, 0,
                                                0, true, false));

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 0);
  const auto shown = host->progress();
  // Before each of the four packets and the fifth that never comes, then
  // the bar emptied.
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown.back(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  for (std::size_t k = 0; k < 5; ++k) {
    const auto [current, total] = shown[k];
    SCOPED_TRACE(k);
    // Asserted because the checks below divide by it. A size merely cast to a signed 32-bit number
    // would be negative here: 0x80000000 becomes -2147483648 and 0xFFFFFFFF becomes -1.
    ASSERT_GT(total, 0);
    EXPECT_GE(current, 0);
    EXPECT_LE(current, total);
    // The bar may count in a coarser unit than bytes, so the share is compared and not the
    // numbers: before packet k it is 512 * k / listed. Rounding to whole counts may move it by one
    // unit of the bar, which is the 1.0 / total allowed.
    EXPECT_NEAR(static_cast<double>(current) / total, 512.0 * static_cast<double>(k) / listed,
                1.0 / total);
  }
}

// The smallest size that no longer fits the signed count, and the largest that the parameter's 32
// bits can hold.
INSTANTIATE_TEST_SUITE_P(Sizes, HugeListedSize, testing::Values(0x80000000u, 0xFFFFFFFFu));

// rejections is how often the simulator is told to turn the block down; the other fields are what
// the driver must do about it. A rejection is answered with a new sending until five frames have
// gone out.
struct RejectedBlockCase {
  int rejections;
  int frames;   // data frames written
  int resends;  // "resending" lines
  int result;
};

void PrintTo(const RejectedBlockCase& c, std::ostream* os) { *os << c.rejections << " rejections"; }

class RejectedBlock : public KodakDriver, public testing::WithParamInterface<RejectedBlockCase> {};

TEST_P(RejectedBlock, IsSentAgainAtMostFourTimes) {
  const auto made = pictures({700});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  sim::KodakFaults faults;
  // Set after the listing and just before the transfer, whose file name travels in the block to be
  // rejected.
  faults.rejectedBlocks = GetParam().rejections;
  camera->setFaults(faults);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), GetParam().result);
  const auto transcript = camera->transcript();
  const auto frame = fileFrame("DCP00001.JPG");
  int frames = 0;
  // Looks for the complete file name frame, so the command frame before it is not counted.
  for (auto at = transcript.begin();
       (at = std::search(at, transcript.end(), frame.begin(), frame.end())) != transcript.end();
       at += static_cast<std::ptrdiff_t>(frame.size())) {
    ++frames;
  }
  EXPECT_EQ(frames, GetParam().frames);
  EXPECT_EQ(countLogged("...checksum error; resending packet..."), GetParam().resends);
  // On success the picture must also be intact; otherwise the log has to tell why the driver
  // stopped.
  if (GetParam().result) {
    EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
  } else {
    EXPECT_TRUE(logged("...ERROR: camera rejected the packet 5 times; giving up"));
  }
}

// Two rejections need three frames and then succeed. With ten the driver stops at the fifth frame,
// after four resendings, and the remaining rejections are never used.
INSTANTIATE_TEST_SUITE_P(Answers, RejectedBlock,
                         testing::Values(RejectedBlockCase{2, 3, 2, 1},
                                         RejectedBlockCase{10, 5, 4, 0}));

TEST_F(KodakDriver, FailsADataFrameTheCameraAnswersWithAnotherByte) {
  startCamera(pictures({100}));
  startProgram();
  const auto driver = openDriver();
  // A picture the camera does not have: it answers the file block 0xE2.
  host->store.add(std::make_shared<ImageRecord>("\\PCCARD\\DCIMAGES\\", "DCP00009.JPG", 100, 0, 0,
                                                true, false));

  EXPECT_EQ(driver->deleteImage(recordNumber(0)), 0);
  EXPECT_EQ(camera->transcript(), concat({commandBytes(0x9D), fileFrame("DCP00009.JPG")}));
  EXPECT_TRUE(logged("...ERROR: camera replied with 0xE2"));
  // The record stays because the picture was not deleted; records go only with a deletion the
  // camera has accepted.
  EXPECT_EQ(records().size(), 1u);
}

// The size is one that readPackets() must refuse for this camera type.
struct PacketSizeCase {
  std::uint16_t cameraType;
  std::size_t packetSize;
};

void PrintTo(const PacketSizeCase& c, std::ostream* os) {
  *os << "type " << c.cameraType << ", " << c.packetSize << "-byte packets";
}

class IllegalPacketSize : public KodakDriver, public testing::WithParamInterface<PacketSizeCase> {};

TEST_P(IllegalPacketSize, IsRefusedWithoutReading) {
  startCamera(pictures({}));
  startProgram();
  const auto driver = openDriver(GetParam().cameraType);
  std::array<std::uint8_t, 256> reply{};

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver->readPackets(reply.data(), reply.size(), GetParam().packetSize), 0);
  // The settings give a time-out of one second and the camera has nothing to send, so a driver
  // that tried to read would still be waiting after half a second.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_TRUE(logged("ERROR: illegal packet size specified"));
  EXPECT_FALSE(logged("...reading packet"));
}

// What is allowed depends on the type: 1026 is refused for types 4 and 9, and 513, one less than
// the 514 of a picture packet, for type 6.
INSTANTIATE_TEST_SUITE_P(Types, IllegalPacketSize,
                         testing::Values(PacketSizeCase{4, 1026}, PacketSizeCase{6, 513},
                                         PacketSizeCase{9, 1026}));

TEST_F(KodakDriver, RefusesAThumbnailItsTypeCannotReadBeforeSendingAnything) {
  startCamera(pictures({500}));
  startProgram();
  const auto driver = openDriver(9);
  // The card is never listed here, so the record is put in by hand; the calls then have a picture
  // to refer to and fail on the packet size.
  host->store.add(std::make_shared<ImageRecord>("\\PCCARD\\DCIMAGES\\", "DCP00001.JPG", 500, 0, 0,
                                                true, false));

  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  EXPECT_EQ(driver->getGrayscaleThumbnail(recordNumber(0)), 0);
  // The size must be checked before the command goes out, since a camera that had taken it would
  // start a reply nobody reads.
  EXPECT_TRUE(camera->transcript().empty());
  EXPECT_TRUE(logged("ERROR: illegal packet size specified"));
}

TEST_F(KodakDriver, OpensAndClosesTheCardOnce) {
  startCamera(pictures({}));
  startProgram();
  // The card is left closed, so that the opening command falls into this test's transcript.
  const auto driver = openDriver(6, Card::closed);

  EXPECT_EQ(driver->openCard(), 1);
  EXPECT_TRUE(camera->cardOpen());
  EXPECT_EQ(driver->closeCard(), 1);
  EXPECT_FALSE(camera->cardOpen());
  // Closing a card that is already closed succeeds without a command, which is why the transcript
  // below has a single 0x97.
  EXPECT_EQ(driver->closeCard(), 1);
  EXPECT_TRUE(logged("...ATA card is not opened, bypassing close command"));
  EXPECT_EQ(camera->transcript(), concat({commandBytes(0x96), commandBytes(0x97)}));
}

// cardCommand tells whether 0x96 is still expected on the line although the setting asks to ignore
// the card.
struct IgnoreCardCase {
  std::uint16_t cameraType;
  bool cardCommand;
};

void PrintTo(const IgnoreCardCase& c, std::ostream* os) { *os << "type " << c.cameraType; }

class IgnoreMemoryCard : public KodakDriver, public testing::WithParamInterface<IgnoreCardCase> {};

TEST_P(IgnoreMemoryCard, BypassesTheCardOnlyWhereTheTypeHonoursIt) {
  startCamera(pictures({}));
  startProgram([](ConnectionSettings& settings) { settings.ignoreMemoryCard = 1; });
  const auto driver = openDriver(GetParam().cameraType, Card::closed);

  // Succeeds in both cases, so a caller cannot tell from the result whether the card was opened or
  // bypassed.
  EXPECT_EQ(driver->openCard(), 1);
  EXPECT_EQ(camera->transcript(), GetParam().cardCommand ? commandBytes(0x96) : Bytes{});
  // The message and the command exclude each other: the bypass is logged exactly when nothing is
  // sent.
  EXPECT_EQ(logged("...ignore flag has been set, bypassing ATA card"), !GetParam().cardCommand);
}

// Of these types only 4 follows the setting; 6 and 9 open the card regardless.
INSTANTIATE_TEST_SUITE_P(Types, IgnoreMemoryCard,
                         testing::Values(IgnoreCardCase{4, false}, IgnoreCardCase{6, true},
                                         IgnoreCardCase{9, true}));

TEST_F(KodakDriver, ListsThirtyPicturesFromThreePacketsOf258) {
  std::vector<std::size_t> sizes(30);
  // The sizes run from 100 to 129, all different, so the size of the last record shows that it was
  // paired with the right name.
  std::iota(sizes.begin(), sizes.end(), 100);
  startCamera(pictures(sizes));
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->getCameraInfo(), 1);
  // The camera says type 6 and a card in its slot (0x01).
  EXPECT_TRUE(logged("...images on card: 30"));
  EXPECT_TRUE(logged("...camera type: 6"));
  EXPECT_TRUE(logged("...card status: 0b00000001"));
  camera->clearTranscript();

  ASSERT_EQ(driver->getImageList(), 1);
  // One 0xD2 for each of the three packets; a missing or surplus one would mean that the driver
  // got the length of the list wrong.
  EXPECT_EQ(camera->transcript(), concat({commandBytes(0x4A), {0xD2, 0xD2, 0xD2}}));
  const auto list = records();
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list[29]->cameraFileName, "DCP00030.JPG");
  EXPECT_EQ(list[29]->sizeText, "129");
  EXPECT_EQ(list[1]->recordNumber, list[0]->recordNumber + 1);
}

TEST_F(KodakDriver, ListsAnEmptyCardFromOnePacket) {
  startCamera(pictures({}));
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->getCameraInfo(), 1);
  camera->clearTranscript();
  ASSERT_EQ(driver->getImageList(), 1);
  // Unlike a picture of no bytes, a list of no pictures still comes as a packet that has to be
  // read and acknowledged.
  EXPECT_EQ(camera->transcript(), concat({commandBytes(0x4A), {0xD2}}));
  EXPECT_TRUE(records().empty());
}

TEST_F(KodakDriver, DeletesExactlyThePictureAndItsRecord) {
  const auto made = pictures({100, 200, 300});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // Taken before the deletion, to compare the numbers that remain and to have the deleted one at
  // hand for the second attempt.
  const auto before = records();

  EXPECT_EQ(driver->deleteImage(recordNumber(1)), 1);
  EXPECT_EQ(camera->transcript(), concat({commandBytes(0x9D), fileFrame("DCP00002.JPG")}));
  const auto after = records();
  ASSERT_EQ(after.size(), 2u);
  // The remaining records keep their numbers. Were they renumbered, a number held from before
  // would point to another picture, and a delete could hit the wrong one.
  EXPECT_EQ(after[0]->recordNumber, before[0]->recordNumber);
  EXPECT_EQ(after[1]->recordNumber, before[2]->recordNumber);
  const auto left = camera->pictures();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].name, "DCP00001.JPG");
  EXPECT_EQ(left[1].name, "DCP00003.JPG");

  camera->clearTranscript();
  // A number without a record fails before anything is sent, so deleting the same picture twice
  // cannot reach the camera.
  EXPECT_EQ(driver->deleteImage(static_cast<std::uint32_t>(before[1]->recordNumber)), 0);
  EXPECT_TRUE(camera->transcript().empty());
}

}  // namespace
