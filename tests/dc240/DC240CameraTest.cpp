/*
 * Checks a camera driver against a simulated camera from three sides: the bytes the camera hears,
 * the records and files that end up on the host, and the log lines. A test first starts the
 * simulator, then sets the program's settings, then opens the driver. Where it needs pictures it
 * walks the directories next, because the record numbers that transfers, thumbnails and deletions
 * take come from that walk. Misbehaviour comes from a script of canned replies, set before the
 * scripted camera starts, or from faults set on the simulator. The transcript is cleared between
 * steps, so a comparison covers just the step under test.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "camera/drivers/DC240Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/JpegCodec.h"
#include "sim/KodakDC240Flavour.h"
#include "sim/KodakSimulator.h"
#include "tests/dc240/DC240Card.h"
#include "tests/support/Files.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"

namespace {

using namespace dc240test;
using namespace std::chrono_literals;

// The driver, with a look at what waits on its port.
class ProbedDC240 : public DC240Camera {
 public:
  using DC240Camera::DC240Camera;
  // Must count without reading: the speed test polls this until a late byte has arrived and then
  // expects the driver itself to purge that same byte. The count starts at zero, so a query that
  // stores nothing reads as an empty queue.
  std::uint16_t waiting() {
    std::uint16_t count = 0;
    port.inputQueueCount(count);
    return count;
  }
};

// A DC240 driver made on the test's thread over a host made for tests,
// against a simulated DC240 (or DC280).
class DC240Driver : public test::HostFixture {
 public:
  using HostFixture::changeSettings;
  using HostFixture::fileBytes;
  using HostFixture::host;
  using HostFixture::path;

 protected:
  // The base fixture goes down first, while this test's script is still in place; setScript() with
  // no argument then puts the default back, so that the next test does not inherit these replies.
  void TearDown() override {
    HostFixture::TearDown();
    setScript();
  }
  // The pictures bring their own folder names with them; folders adds directories that may hold no
  // picture at all, such as 102DC240.
  void startCamera(std::vector<sim::Picture> made,
                   const sim::KodakFlavour& flavour = sim::KodakFlavour::dc240(),
                   std::vector<std::string> folders = {}) {
    camera = &startSimulator<sim::KodakSimulator>(flavour);
    camera->setFolders(std::move(folders));
    camera->setPictures(std::move(made));
  }
  // 115200 baud, a one-second time-out, nothing automatic, a DC240; then
  // adjust.
  void startProgram(const std::function<void(ConnectionSettings&)>& adjust = {}) {
    changeSettings([&](ConnectionSettings& settings) {
      settings.cameraType = 9;
      settings.baudRate = 115200;
      settings.timeout = 1;
      settings.deleteAfterTransfer = 0;
      // Runs last so that a test can override the values set above. An empty std::function throws
      // when called, hence the check.
      if (adjust) adjust(settings);
    });
  }
  // The driver with the port open at 9600, the card open and the
  // transcript cleared.
  std::unique_ptr<ProbedDC240> openDriver() {
    // These are EXPECTs because an ASSERT needs a function that returns void. A failed open is
    // therefore recorded, but the test goes on with the driver it gets.
    auto driver = std::make_unique<ProbedDC240>(*host);
    EXPECT_TRUE(driver->openConnection(9600));
    EXPECT_TRUE(driver->openCard());
    camera->clearTranscript();
    return driver;
  }
  void list(DC240Camera& driver) {
    // A failed ASSERT leaves this helper and not the calling test, which is why tests that index
    // the records check their number first or go through at().
    ASSERT_EQ(driver.getImageList(), 1);
    camera->clearTranscript();
  }
  std::vector<ImageStore::RecordPtr> records() const { return host->store.records(); }
  // Turns a position in the store into the number the driver's calls take. Positions can shift
  // after a deletion, and at() throws when the walk found fewer pictures than the test expects.
  std::uint32_t recordNumber(std::size_t index) const {
    return static_cast<std::uint32_t>(records().at(index)->recordNumber);
  }
  std::vector<std::string> cameraNames() const {
    std::vector<std::string> names;
    for (const auto& record : records())
      names.push_back(record->cameraPath + record->cameraFileName);
    // Plain joining is enough because the path ends in a backslash: "\PCCARD\DCIM\100DC240\" and
    // "DCP00001.JPG" give the full name the camera uses.
    return names;
  }
  // Whether a staged file was left anywhere in the folder.
  bool stagedFileLeft() const {
    // The iterator does not descend, so this looks at the transfer folder itself and not at
    // folders below it.
    for (const auto& file : std::filesystem::directory_iterator(dir.path().toStdString())) {
      if (file.path().extension() == ".part") return true;
    }
    return false;
  }

  // Null until startCamera has run, which is why that call comes before openDriver and list. It
  // points at the simulator that startSimulator hands back by reference, and is not an owner.
  sim::KodakSimulator* camera = nullptr;
};

// Five pictures in a tree: two in 100DC240, one in 101DC240, one in a DC280's
// folder, one in a folder of some other kind; and an empty 102DC240.
std::vector<sim::Picture> tree() {
  // Sizes and folders pair up by position. The sizes differ, so comparing them shows whether a
  // record got another picture's entry. The three pictures a DC240 walk finds come first, which
  // lets tests use one index for both lists.
  return inFolders(test::madeUpPictures({700, 800, 900, 1000, 1100}),
                   {"100DC240", "100DC240", "101DC240", "100DC280", "MISC"});
}
const std::vector<std::string> emptyFolder{"102DC240"};

// The byte the host sends back for a packet it accepts. Transcripts hold what the camera heard, so
// this appears once per packet received.
const Bytes good{0xD2};

TEST_F(DC240Driver, ReadsTheCameraInformationThenSetsTheHostPacketSize) {
  startCamera(tree(), sim::KodakFlavour::dc240(), emptyFolder);
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->getCameraInfo(), 1);
  // The information arrives in one packet, hence one acknowledgement. The packet size command
  // follows it and brings no packet back, so nothing comes after its bytes.
  EXPECT_EQ(camera->transcript(), concat({commandBytes(0x7F), good, commandBytes(0x2A, 2, 2)}));
  // The camera counts five pictures on the card although a DC240 walk of the same tree finds
  // three: this number covers folders the walk passes over.
  EXPECT_TRUE(test::inOrder(
      lines(), {"Retrieving camera information.", "...camera type: 5", "...battery status: 0",
                "...picture size: 1", "...file type: 3", "...images on card: 5",
                "...card status: 0b00001000", "Setting host packet buffer size."}));
  EXPECT_STREQ(driver->cameraTypeName(), "Kodak DC240");
}

TEST_F(DC240Driver, WalksTheMatchingSubDirectoriesWithTheseFrames) {
  const auto made = tree();
  startCamera(made, sim::KodakFlavour::dc240(), emptyFolder);
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->getImageList(), 1);
  // A full listing is two exchanges with the same pattern: 0x99 with argument 1 asks how many
  // entries match, plain 0x99 asks for the entries. These lists are short enough for one packet,
  // so each exchange has one acknowledgement.
  const auto listing = [](const std::string& pattern) {
    return concat({commandBytes(0x99, 1), blockFrame(pattern), good, commandBytes(0x99),
                   blockFrame(pattern), good});
  };
  // The folder names are read in full before the first folder is entered. 102DC240 gets the count
  // exchange alone: with zero matches there is no list to ask for.
  EXPECT_EQ(camera->transcript(),
            concat({listing("\\DCIM\\???DC240"), listing("\\DCIM\\100DC240\\*.JPG"),
                    listing("\\DCIM\\101DC240\\*.JPG"), commandBytes(0x99, 1),
                    blockFrame("\\DCIM\\102DC240\\*.JPG"), good}));
  EXPECT_EQ(cameraNames(), (std::vector<std::string>{"\\PCCARD\\DCIM\\100DC240\\DCP00001.JPG",
                                                     "\\PCCARD\\DCIM\\100DC240\\DCP00002.JPG",
                                                     "\\PCCARD\\DCIM\\101DC240\\DCP00003.JPG"}));
  const auto list = records();
  // The made-up pictures carry dates that step with their index: for i = 2 the record must show
  // day 3 and hour 11. An entry decoded at the wrong offset would break that step.
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]->size, made[i].bytes.size());
    EXPECT_EQ(list[i]->year, 2001);
    EXPECT_EQ(list[i]->day, static_cast<int>(i + 1));
    EXPECT_EQ(list[i]->hour, static_cast<int>(9 + i));
    EXPECT_TRUE(list[i]->onCard);
    EXPECT_FALSE(list[i]->inMemory);
  }
  EXPECT_TRUE(test::inOrder(
      lines(),
      {"Reading directory information.",
       "Looking for the number of entries that match \"\\DCIM\\???DC240\"", "-> 3 entries match",
       "Looking for the number of entries that match \"\\DCIM\\100DC240\\*.JPG\"",
       "-> 2 entries match", "-> DCP00001.JPG", "-> DCP00002.JPG",
       "Looking for the number of entries that match \"\\DCIM\\102DC240\\*.JPG\"",
       "-> 0 entries match"}));
  EXPECT_FALSE(logged("note: using raw directory path; this may cause strange results"));
}

struct WalkCase {
  const char* name;
  // The value for the settings. 12 also turns the simulator into a DC280, while the 9 used
  // elsewhere leaves it a DC240.
  std::uint16_t cameraType;
  bool rawPath;
  std::vector<std::string> pictureFolders;
  std::vector<std::string> found;  // the camera paths of the records, in order
};

// GoogleTest finds this overload by argument lookup and prints the case's name on failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class DC240Walk : public DC240Driver, public testing::WithParamInterface<WalkCase> {};

TEST_P(DC240Walk, FindsThePicturesOfTheModelsFolders) {
  const auto& c = GetParam();
  // One picture per folder, so the list of record paths is also the list of folders walked.
  auto made =
      inFolders(test::madeUpPictures(std::vector<std::size_t>(c.pictureFolders.size(), 500)),
                c.pictureFolders);
  // The copy has the content of a real picture, so just its name and its lack of a folder set it
  // apart. It is taken from the front, so a case has to name at least one folder.
  made.push_back(made.front());
  made.back().name = "NOTES.TXT";
  // A file beside the folders: only the raw path walks it, and finds nothing.
  made.back().folder = "";
  startCamera(made, c.cameraType == 12 ? sim::KodakFlavour::dc280() : sim::KodakFlavour::dc240(),
              emptyFolder);
  startProgram([&](ConnectionSettings& settings) {
    settings.cameraType = c.cameraType;
    settings.useRawPath = c.rawPath ? 1 : 0;
  });
  const auto driver = openDriver();

  ASSERT_EQ(driver->getImageList(), 1);
  std::vector<std::string> paths;
  for (const auto& record : records()) paths.push_back(record->cameraPath);
  EXPECT_EQ(paths, c.found);
  // Checks both directions: the note has to be there with the raw path and has to be absent
  // without it.
  EXPECT_EQ(logged("note: using raw directory path; this may cause strange results"), c.rawPath);
  // The driver gives this name for type 12 as well; the camera type changes the folders that are
  // walked, not the name.
  EXPECT_STREQ(driver->cameraTypeName(), "Kodak DC240");
}

// Over the same four folders, type 9 finds two, type 12 finds one and the raw path finds all four.
// A card without a matching folder still gives result 1, with no records. The raw case shows "MISC
// " because the path is built from the eight-character name field as stored; names such as
// 100DC240 fill that field and need no blanks.
INSTANTIATE_TEST_SUITE_P(
    Cards, DC240Walk,
    testing::Values(WalkCase{"Dc240",
                             9,
                             false,
                             {"100DC240", "100DC280", "101DC240", "MISC"},
                             {"\\PCCARD\\DCIM\\100DC240\\", "\\PCCARD\\DCIM\\101DC240\\"}},
                    WalkCase{"Dc280",
                             12,
                             false,
                             {"100DC240", "100DC280", "101DC240", "MISC"},
                             {"\\PCCARD\\DCIM\\100DC280\\"}},
                    WalkCase{"Dc240WithoutItsFolders", 9, false, {"100DC280", "MISC"}, {}},
                    // Every entry of "\DCIM\", whatever its kind, in the camera's order.
                    WalkCase{"RawPath",
                             9,
                             true,
                             {"100DC240", "100DC280", "101DC240", "MISC"},
                             {"\\PCCARD\\DCIM\\100DC240\\", "\\PCCARD\\DCIM\\100DC280\\",
                              "\\PCCARD\\DCIM\\101DC240\\", "\\PCCARD\\DCIM\\MISC    \\"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC240Driver, APictureKeepsItsNameAsStoredBlanksAndAll) {
  auto made = inFolders(test::madeUpPictures({600}), {"100DC240"});
  // Six characters in a name field of eight: the stored form has two blanks before the dot. The
  // record, and the file on the host, must keep them.
  made[0].name = "DCP001.JPG";
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0]->cameraFileName, "DCP001  .JPG");
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP001  .JPG"), made[0].bytes);
}

// The replies a listing of \DCIM\ with these folders gets.
void scriptRoot(Script& script, const std::vector<Bytes>& folders) {
  // The count is taken from the list, so the two agree. The reply holds 16 bits, hence the cast; a
  // case that wants them to disagree fills the maps itself.
  script.counts["\\DCIM\\???DC240"] = countReply(static_cast<std::uint16_t>(folders.size()));
  script.lists["\\DCIM\\???DC240"] = listReply(folders);
}

// The count is given apart from the entries, so that a case can announce more than it sends, such
// as 5 for two entries.
void scriptFolder(Script& script, const std::string& folder, std::uint16_t count,
                  const std::vector<Bytes>& entries) {
  const std::string pattern = "\\DCIM\\" + folder + "\\*.JPG";
  script.counts[pattern] = countReply(count);
  script.lists[pattern] = listReply(entries);
}

TEST_F(DC240Driver, ADirectoryWhoseCountCannotBeReadIsEmptyAndTheWalkGoesOn) {
  const auto made = inFolders(test::madeUpPictures({600}), {"101DC240"});
  Script script;
  scriptRoot(script, {entry("100DC240", ""), entry("101DC240", "")});
  // The count for the first folder gets no answer. The second folder shows whether the driver gets
  // past that and goes on walking.
  script.silent.insert("\\DCIM\\100DC240\\*.JPG");
  // The 600 must be the real size of the picture, because the transfer below is refused when the
  // directory entry and the file information disagree.
  scriptFolder(script, "101DC240", 1, {entry("DCP00001", "JPG", 600)});
  setScript(script);
  startCamera(made, scriptedDC240());
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_EQ(cameraNames(), std::vector<std::string>{"\\PCCARD\\DCIM\\101DC240\\DCP00001.JPG"});
  // A count that could not be read must not be reported as a count of zero, even though the folder
  // contributes no records in either case.
  EXPECT_FALSE(logged("-> 0 entries match"));
  // The camera is still in step.
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
}

struct HostileCase {
  const char* name;
  Script script;
  int result;
  // What the store holds afterwards, even on result 0: a walk that is given up can leave the
  // records of the folders it had finished.
  std::vector<std::string> found;
  const char* line;  // logged; none when empty
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class DC240HostileListing : public DC240Driver, public testing::WithParamInterface<HostileCase> {};

TEST_P(DC240HostileListing, ReadsNothingPastItsReplyAndStopsAtItsBounds) {
  const auto& c = GetParam();
  setScript(c.script);
  // The simulator gets no pictures of its own; what the driver sees of the card comes from the
  // script.
  startCamera({}, scriptedDC240());
  startProgram();
  const auto driver = openDriver();

  EXPECT_EQ(driver->getImageList(), c.result);
  EXPECT_EQ(cameraNames(), c.found);
  // Tests the first character, so a case without a line passes an empty string and not a null
  // pointer.
  if (*c.line) {
    EXPECT_TRUE(logged(c.line));
  }
}

// A script takes several statements to fill, which an initialiser list has no room for. The case
// is built with an empty script first and write then fills it in place.
HostileCase hostile(const char* name, const std::function<void(Script&)>& write, int result,
                    std::vector<std::string> found, const char* line = "") {
  HostileCase c{name, {}, result, std::move(found), line};
  write(c.script);
  return c;
}

const std::vector<Bytes> twoPictures{entry("DCP00001", "JPG", 10), entry("DCP00002", "JPG", 20)};
const std::vector<std::string> twoFound{"\\PCCARD\\DCIM\\100DC240\\DCP00001.JPG",
                                        "\\PCCARD\\DCIM\\100DC240\\DCP00002.JPG"};

// The cases differ in where the walk stops. A list that ends early within its packet is a success
// with what it holds; a list missing whole packets is a failure without records; a bound that is
// passed is a failure with a log line, and keeps what was found before it.
INSTANTIATE_TEST_SUITE_P(
    Cameras, DC240HostileListing,
    testing::Values(
        // The rest of the one packet is its fill, which lists nothing.
        hostile(
            "CountLargerThanTheListInOnePacket",
            [](Script& s) {
              scriptRoot(s, {entry("100DC240", "")});
              // Five announced entries still fit into the one packet the camera sends, so the
              // transfer completes and two of the five slots hold pictures.
              scriptFolder(s, "100DC240", 5, twoPictures);
            },
            1, twoFound),
        hostile("CountLargerThanTheListOverPackets",
                [](Script& s) {
                  scriptRoot(s, {entry("100DC240", "")});
                  // Twenty announced entries need more packets than the two pictures fill. The
                  // driver waits for data that does not come and the walk fails, so not even these
                  // two become records.
                  scriptFolder(s, "100DC240", 20, twoPictures);
                },
                0, {}),
        hostile(
            "TooManyFolders",
            [](Script& s) {
              // One more than the 999 allowed. The bound is applied to the count, so a list with a
              // single entry is enough here.
              s.counts["\\DCIM\\???DC240"] = countReply(1000);
              s.lists["\\DCIM\\???DC240"] = listReply({entry("100DC240", "")});
            },
            0, {}, "...ERROR: the camera lists 1000 sub-directories; at most 999 are walked"),
        hostile(
            "TooManyPictures",
            [](Script& s) {
              scriptRoot(s, {entry("100DC240", ""), entry("101DC240", "")});
              scriptFolder(s, "100DC240", 2, twoPictures);
              // Neither count passes the bound alone: the 2 pictures already found and these 65534
              // make 65536, one more than 65535. The two found in the first folder stay in the
              // store although the walk returns 0.
              scriptFolder(s, "101DC240", 65534, twoPictures);
            },
            0, twoFound,
            "...ERROR: the camera lists more than 65535 pictures; the list is given up")),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC240Driver, SkipsEveryEntryThatNamesNoDirectoryAndWalksTheRestOnce) {
  Script script;
  // Six of the seven names must be skipped: the two dot entries, one with a backslash, one with
  // wildcards, one with a control character and one with a colon. A name with wildcards put into a
  // pattern would match other folders, and their pictures would be listed twice.
  scriptRoot(script, {entry(".", ""), entry("..", ""), entry("A\\B", ""), entry("???DC240", ""),
                      entry("X\x01", ""), entry("C:", ""), entry("100DC240", "")});
  scriptFolder(script, "100DC240", 2, twoPictures);
  setScript(script);
  startCamera({}, scriptedDC240());
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->getImageList(), 1);
  EXPECT_EQ(cameraNames(), twoFound);
  const auto transcript = camera->transcript();
  EXPECT_EQ(occurrences(transcript, commandBytes(0x99, 1)), 2);
  EXPECT_EQ(occurrences(transcript, blockFrame("\\DCIM\\100DC240\\*.JPG")), 2);
  const auto all = lines();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& line) {
                            return line.ends_with(
                                "names no directory that can be walked; it is "
                                "skipped");
                          }),
            6);
  // The log quotes the name as stored: "A\B" padded to eight characters, a dot, then three blanks
  // for the empty extension.
  EXPECT_TRUE(
      logged("...WARNING: the entry \"A\\B     .   \" names no directory that can be walked; it is "
             "skipped"));
}

// Names the camera gives its pictures become file names inside the transfer
// folder, for the pictures and their thumbnails alike.
TEST_F(DC240Driver, HostilePictureNamesStayInsideTheTransferFolder) {
  auto made = inFolders(test::madeUpPictures({300, 400, 500, 600}),
                        {"100DC240", "100DC240", "100DC240", "100DC240"});
  // Between them the four names try a backslash path, a slash path, a drive letter and control
  // characters. The records must still lead to the right pictures on the camera, as the transfers
  // below have to bring the right bytes.
  made[0].name = "\\ETC\\X.JPG";
  made[1].name = "/TMP/Y.JPG";
  made[2].name = "C:Z.JPG";
  made[3].name = "A\x01\x1B.JPG";
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  ASSERT_EQ(records().size(), 4u);

  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(driver->transferImage(recordNumber(i)), 1) << i;
    EXPECT_EQ(driver->getColourThumbnail(recordNumber(i)), 1) << i;
  }
  // Each character that cannot stay becomes one underscore, so lengths do not change: "\ETC\X"
  // turns into "_ETC_X", six characters, and keeps its two blanks of padding. The thumbnail takes
  // the same name with "T_" before it.
  const std::vector<std::string> expected{"_ETC_X  .JPG", "_TMP_Y  .JPG", "C_Z     .JPG",
                                          "A__     .JPG"};
  // Put into both sets, so the comparison holds whether or not this file has been written by now.
  std::set<std::string> wanted{"PHOVA.INI"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fileBytes(expected[i]), made[i].bytes) << expected[i];
    EXPECT_EQ(fileBytes("T_" + expected[i]), sim::jpegThumbnail(made[i].bytes)) << expected[i];
    wanted.insert(expected[i]);
    wanted.insert("T_" + expected[i]);
  }
  std::set<std::string> present;
  // Listing the whole folder catches stray files and folders that a check of the expected names
  // would miss. A file written elsewhere shows up as a name missing from this set.
  for (const auto& file : std::filesystem::directory_iterator(dir.path().toStdString())) {
    EXPECT_TRUE(file.is_regular_file()) << file.path();
    present.insert(file.path().filename().string());
  }
  present.insert("PHOVA.INI");
  EXPECT_EQ(present, wanted);
}

struct SpeedCase {
  const char* name;
  // Measured against the host's pause of 200 ms: with 100 ms the byte comes while setSpeed is
  // still waiting, with 500 ms it comes after setSpeed has returned.
  std::chrono::milliseconds settling;
  bool waitsOnTheLine;  // still there when setSpeed is done
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class DC240SpeedChange : public DC240Driver, public testing::WithParamInterface<SpeedCase> {};

// The camera says 0x00 at the new speed once it hears there; whenever that
// comes, it is dropped and never taken for the next command's answer.
TEST_P(DC240SpeedChange, TheCompletionByteIsNoAnswerToTheNextCommand) {
  sim::KodakFlavour flavour = sim::KodakFlavour::dc240();
  flavour.settlingTime = GetParam().settling;
  startCamera(inFolders(test::madeUpPictures({500}), {"100DC240"}), flavour);
  camera->setPacing(true);
  startProgram();
  const auto driver = openDriver();

  ASSERT_EQ(driver->setSpeed(115200), 1);
  // setSpeed can return before the camera has changed over, so the test waits for the camera's own
  // speed. Sending a command earlier would test a camera that cannot hear it yet.
  ASSERT_TRUE(test::waitFor([&] { return camera->lineSpeed() == 115200u; }));
  if (GetParam().waitsOnTheLine) {
    ASSERT_TRUE(test::waitFor([&] { return driver->waiting() == 1; }));
  }
  // Marks the end of the log so far, so that the purge can be tied to the command that follows and
  // not to something before it.
  const auto before = lines().size();
  EXPECT_EQ(driver->getCameraInfo(), 1);
  EXPECT_EQ(driver->getImageList(), 1);
  EXPECT_EQ(records().size(), 1u);
  // This is the line that would appear if the late 0x00 were read as the answer to a command.
  EXPECT_FALSE(logged("...ERROR: camera replied with 0x00"));

  const auto all = lines();
  const std::vector<std::string> dropped{"purging 1 characters in the input queue:", ">> 0x00"};
  EXPECT_TRUE(test::inOrder(all, dropped));
  if (GetParam().waitsOnTheLine) {
    // Dropped before the next command went out.
    const std::vector<std::string> since(all.begin() + static_cast<std::ptrdiff_t>(before),
                                         all.end());
    // The purge has to fall between announcing the command and writing its eight bytes. After the
    // write it could throw away the start of the real answer.
    EXPECT_TRUE(test::inOrder(
        since, {"sending command 0x7F", dropped[0], dropped[1], "...writing 8 bytes"}));
  }
}

// The host waits 200 ms after the change ("Pause After Baud Change").
INSTANTIATE_TEST_SUITE_P(Settling, DC240SpeedChange,
                         testing::Values(SpeedCase{"WithinTheHostsPause", 100ms, false},
                                         SpeedCase{"AfterTheHostsPause", 500ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC240Driver, TheThumbnailLandsWholeInItsTFileAndIsDecoded) {
  const auto made = inFolders(test::madeUpPictures({800, 900}), {"100DC240", "101DC240"});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // An earlier thumbnail under the picture's own "T_" name may be replaced, unlike the files of
  // other owners tested further down.
  test::writeFile(path("T_DCP00002.JPG"), "an older thumbnail");

  const Bytes thumbnail = sim::jpegThumbnail(made[1].bytes);
  // More than one packet is needed here, or the test would say nothing about joining packets
  // together.
  ASSERT_GT(thumbnail.size(), 512u);
  EXPECT_EQ(driver->getColourThumbnail(recordNumber(1)), 1);
  const std::string name = "\\PCCARD\\DCIM\\101DC240\\DCP00002.JPG";
  // Rounds up to whole packets: 1300 bytes give (1300 + 511) / 512 = 3. The camera must hear one
  // acknowledgement for each of them.
  const std::size_t packets = (thumbnail.size() + 511) / 512;
  // The file information is asked for first, with 0x91, because it gives the size that decides
  // whether the thumbnail is requested with 0x93 at all.
  EXPECT_EQ(camera->transcript(),
            concat({commandBytes(0x91), blockFrame(name), good, commandBytes(0x93, 0, 0, 2),
                    blockFrame(name), Bytes(packets, 0xD2)}));
  EXPECT_EQ(fileBytes("T_DCP00002.JPG"), thumbnail);
  EXPECT_FALSE(fileExists("T_DCP00001.JPG"));
  // Guards the next comparison: if the expected bitmap were blank, a thumbnail that was never
  // drawn would pass it.
  ASSERT_FALSE(untouched(expectedBitmap(thumbnail)));
  EXPECT_TRUE(host->store.thumbnail(*records()[1]) == expectedBitmap(thumbnail));
  EXPECT_TRUE(untouched(host->store.thumbnail(*records()[0])));
  EXPECT_TRUE(test::inOrder(
      lines(),
      {"Retrieving colour thumbnail for image " + std::to_string(recordNumber(1)) + ".",
       "filename == \"" + name + "\"", "type    == 5",
       "tSize   == " + std::to_string(thumbnail.size()), "tHeight == 120", "tWidth  == 160",
       "Finished transfering thumbnail.", "Creating thumbnail bitmap."}));
  EXPECT_FALSE(stagedFileLeft());
}

struct BadThumbnailCase {
  const char* name;
  // Builds the thumbnail from the picture's bytes, so a case can start from a valid one and spoil
  // it.
  std::function<Bytes(const Bytes& picture)> thumbnail;
  int result;
  const char* line;
};

void PrintTo(const BadThumbnailCase& c, std::ostream* os) { *os << c.name; }

class DC240BadThumbnail : public DC240Driver,
                          public testing::WithParamInterface<BadThumbnailCase> {};

TEST_P(DC240BadThumbnail, IsKeptAndFailsCleanly) {
  auto made = inFolders(test::madeUpPictures({700}), {"100DC240"});
  // Given to the simulator as the thumbnail to send, in place of the one derived from the picture.
  made[0].thumbnail = GetParam().thumbnail(made[0].bytes);
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);

  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), GetParam().result);
  // Receiving and decoding are separate steps: the file is complete and kept even when its content
  // cannot be shown.
  EXPECT_EQ(fileBytes("T_DCP00001.JPG"), made[0].thumbnail);
  EXPECT_TRUE(test::inOrder(lines(), {"Finished transfering thumbnail.", GetParam().line}));
  if (GetParam().result == 0) {
    EXPECT_TRUE(untouched(host->store.thumbnail(*records()[0])));
  } else {
    EXPECT_FALSE(logged("Failed to load thumbnail."));
  }
  // The camera is still in step.
  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
}

// A JPEG that decodes is still refused when it is not 160x120, whether smaller or larger. The
// truncated one keeps its header and so its size, and counts as a success.
INSTANTIATE_TEST_SUITE_P(
    Thumbnails, DC240BadThumbnail,
    testing::Values(
        BadThumbnailCase{"NotAJpeg", [](const Bytes&) { return Bytes(3000, 0x47); }, 0,
                         "Failed to load thumbnail."},
        BadThumbnailCase{"Small", [](const Bytes& p) { return sim::jpegThumbnail(p, 80, 60); }, 0,
                         "Unsuported thumbnail image size (80x60)."},
        BadThumbnailCase{"Large", [](const Bytes& p) { return sim::jpegThumbnail(p, 640, 480); }, 0,
                         "Unsuported thumbnail image size (640x480)."},
        // The library's warning fills in what is missing.
        BadThumbnailCase{"Truncated",
                         [](const Bytes& p) {
                           // Cut in the middle of the picture's data.
                           Bytes whole = sim::jpegThumbnail(p);
                           // The JPEG marker that starts the compressed data. Cutting after it
                           // leaves the headers whole, so the decoder gets far enough to fill in
                           // the rest.
                           const Bytes scan{0xFF, 0xDA};
                           const auto start = static_cast<std::size_t>(
                               std::search(whole.begin(), whole.end(), scan.begin(), scan.end()) -
                               whole.begin());
                           // Keeps half of what follows the marker: with the marker at 600 in a
                           // file of 1000 bytes, 800 remain. Without a marker, start would equal
                           // the size and nothing would be cut.
                           whole.resize(start + (whole.size() - start) / 2);
                           return whole;
                         },
                         1, "Creating thumbnail bitmap."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ThumbnailSizeCase {
  const char* name;
  std::uint32_t size;
  // What the camera really sends, which need not match the size it announces.
  Bytes sent;
  bool asked;  // the thumbnail is asked for
  const char* line;
};

void PrintTo(const ThumbnailSizeCase& c, std::ostream* os) { *os << c.name; }

class DC240ThumbnailSize : public DC240Driver,
                           public testing::WithParamInterface<ThumbnailSizeCase> {};

TEST_P(DC240ThumbnailSize, NeitherAllocatesNorWaitsBeyondItsBound) {
  const auto& c = GetParam();
  Script script;
  scriptRoot(script, {entry("100DC240", "")});
  scriptFolder(script, "100DC240", 1, {entry("DCP00001", "JPG", 500)});
  script.thumbnailSize = c.size;
  script.thumbnail = c.sent;
  setScript(script);
  startCamera(inFolders(test::madeUpPictures({500}), {"100DC240"}), scriptedDC240(true));
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  // Stands in for a thumbnail from an earlier session. It has to survive the refusals as well as
  // the transfer that breaks off.
  test::writeFile(path("T_DCP00001.JPG"), "a good thumbnail of before");

  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  EXPECT_TRUE(logged(c.line));
  // A size out of range is refused before 0x93 goes out. When the size is acceptable the request
  // is made once and not repeated after the failure.
  EXPECT_EQ(occurrences(camera->transcript(), commandBytes(0x93, 0, 0, 2)), c.asked ? 1 : 0);
  EXPECT_EQ(test::readFile(path("T_DCP00001.JPG")), "a good thumbnail of before");
  EXPECT_TRUE(untouched(host->store.thumbnail(*records()[0])));
  EXPECT_FALSE(stagedFileLeft());
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

// 1048577 is the first size over the limit of 1048576. The largest 32-bit value also covers
// overflow: adding 511 to it in 32 bits to round up to packets wraps to 510, so a limit applied
// after such a sum would let it through. The last case announces 6000 bytes and sends 3000, so the
// wait for the rest has to end by itself.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DC240ThumbnailSize,
    testing::Values(
        ThumbnailSizeCase{
            "None",
            0,
            {},
            false,
            "...ERROR: the camera gives the thumbnail a size of 0 bytes; it is not asked for it"},
        ThumbnailSizeCase{"Largest",
                          0xFFFFFFFFu,
                          {},
                          false,
                          "...ERROR: a thumbnail of 4294967295 bytes is more than the 1048576 a "
                          "thumbnail may have"},
        ThumbnailSizeCase{"JustTooLarge",
                          1048577,
                          {},
                          false,
                          "...ERROR: a thumbnail of 1048577 bytes is more than the 1048576 a "
                          "thumbnail may have"},
        ThumbnailSizeCase{"ShorterThanItsSize", 6000, Bytes(3000, 0x11), true,
                          "Unable to transfer thumbnail."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC240Driver, AThumbnailCutOffLeavesTheOldFileAsItWas) {
  const auto made = inFolders(test::madeUpPictures({700}), {"100DC240"});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  test::writeFile(path("T_DCP00001.JPG"), "the thumbnail of before");
  sim::KodakFaults faults;
  // Set after list, so that the fault strikes the thumbnail transfer and not the directory walk.
  faults.badChecksum = {2, true};
  camera->setFaults(faults);

  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  EXPECT_TRUE(logged("Unable to transfer thumbnail."));
  EXPECT_FALSE(logged("Finished transfering thumbnail."));
  // The data goes to a ".part" file and takes the final name once it is whole, so a broken
  // transfer has nothing to undo in the old file. The staged file must be removed as well.
  EXPECT_EQ(test::readFile(path("T_DCP00001.JPG")), "the thumbnail of before");
  EXPECT_FALSE(stagedFileLeft());
}

struct BesideCase {
  const char* name;
  // After the list of two pictures: makes "T_DCP00001.JPG" something that
  // must stay; gives what it holds, or none when it is free.
  std::function<std::optional<Bytes>(DC240Driver&, DC240Camera&, const std::vector<sim::Picture>&)>
      prepare;
  // Null in the free case, which returns before this is read.
  const char* whose;  // the end of the line that tells why it stays
};

void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.name; }

class DC240ThumbnailName : public DC240Driver, public testing::WithParamInterface<BesideCase> {};

// The thumbnail of the first picture is "T_DCP00001.JPG": never over the
// file of another picture (one of the list, or one that was and has gone),
// nor over one of the program's own, and the camera is not asked for it.
TEST_P(DC240ThumbnailName, NeverReplacesAFileThatIsNotItsOwn) {
  const auto made = inFolders(test::madeUpPictures({700, 800}), {"100DC240", "100DC240"});
  startCamera(made);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  const auto staying = GetParam().prepare(*this, *driver, made);
  // Some of the preparations transfer or delete pictures; their bytes must not count towards the
  // request looked for below.
  camera->clearTranscript();

  const std::string thumbnail = "T_DCP00001.JPG";
  // The control case: with the name free the same call succeeds, which shows that the refusals
  // come from the prepared file.
  if (!staying) {
    EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 1);
    EXPECT_EQ(fileBytes(thumbnail), sim::jpegThumbnail(made[0].bytes));
    return;
  }
  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  EXPECT_TRUE(test::inOrder(lines(), {"Thumbnail file could not be opened.",
                                      "...ERROR: \"" + path(thumbnail) + "\" " + GetParam().whose,
                                      "Unable to transfer thumbnail."}));
  EXPECT_EQ(fileBytes(thumbnail), *staying);
  EXPECT_EQ(occurrences(camera->transcript(), commandBytes(0x93, 0, 0, 2)), 0);
  EXPECT_FALSE(stagedFileLeft());
}

// The second picture renamed to the first one's thumbnail and transferred.
std::optional<Bytes> renamedAndTransferred(DC240Driver& test, DC240Camera& driver,
                                           const std::vector<sim::Picture>& made) {
  // The pictures are listed in the order they were made, so position 1 belongs to made[1].
  // Renaming before the transfer is what makes the picture's own file take the name the first
  // thumbnail wants.
  const auto second = test.host->store.records().at(1);
  EXPECT_EQ(test.host->store.rename(*second, "T_DCP00001.JPG"), ImageStore::Rename::done);
  EXPECT_EQ(driver.transferImage(static_cast<std::uint32_t>(second->recordNumber)), 1);
  return made[1].bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DC240ThumbnailName,
    testing::Values(
        BesideCase{"free",
                   [](DC240Driver&, DC240Camera&, const std::vector<sim::Picture>&) {
                     return std::optional<Bytes>();
                   },
                   nullptr},
        BesideCase{"anotherPicture", renamedAndTransferred,
                   "is the file name of a picture; it is left as it is"},
        BesideCase{
            "aPictureDeletedSince",
            [](DC240Driver& test, DC240Camera& driver, const std::vector<sim::Picture>& made) {
              const auto bytes = renamedAndTransferred(test, driver, made);
              const auto second = test.host->store.records().at(1);
              // Removes the picture from the camera and its record from the store, but its file
              // stays on the host. A check against the current records alone would find the name
              // free and overwrite it.
              EXPECT_EQ(driver.deleteImage(static_cast<std::uint32_t>(second->recordNumber)), 1);
              EXPECT_EQ(test.host->store.count(), 1u);
              return bytes;
            },
            "is the file name of a picture; it is left as it is"},
        BesideCase{"aFileOfTheProgram",
                   [](DC240Driver& test, DC240Camera&, const std::vector<sim::Picture>&) {
                     // A profile of that name ("/I=T_DCP00001.JPG").
                     test.host->store.setReservedNames({"PHOVA.LOG", "T_DCP00001.JPG"});
                     test::writeFile(test.path("T_DCP00001.JPG"), "[Connection Settings]");
                     return std::optional<Bytes>(test.fileBytes("T_DCP00001.JPG"));
                   },
                   "is a file of this program; it is left as it is"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnwritableCase {
  const char* name;
  // Before the driver is made.
  std::function<void(DC240Driver&)> prepare;
  // A function, because the path in the message depends on the test's folder and is not known when
  // the cases are built.
  std::function<std::string(const DC240Driver&)> detail;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class DC240UnwritableThumbnail : public DC240Driver,
                                 public testing::WithParamInterface<UnwritableCase> {};

TEST_P(DC240UnwritableThumbnail, AsksTheCameraForNothing) {
  startCamera(inFolders(test::madeUpPictures({700}), {"100DC240"}));
  startProgram();
  // Comes after startProgram, since one case changes a setting that has to be in force when the
  // driver opens its file.
  GetParam().prepare(*this);
  const auto driver = openDriver();
  list(*driver);

  EXPECT_EQ(driver->getColourThumbnail(recordNumber(0)), 0);
  EXPECT_TRUE(test::inOrder(lines(), {"Thumbnail file could not be opened.",
                                      GetParam().detail(*this), "Unable to transfer thumbnail."}));
  // The file is opened before the thumbnail is requested, so a failure to open leaves no packets
  // on the line for the next command to trip over.
  EXPECT_EQ(occurrences(camera->transcript(), commandBytes(0x93, 0, 0, 2)), 0);
  EXPECT_EQ(driver->getCameraInfo(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DC240UnwritableThumbnail,
    testing::Values(UnwritableCase{"Fifo",
                                   [](DC240Driver& test) {
                                     // Opening a FIFO for writing blocks until a reader appears,
                                     // so a driver that did not look at the file type first would
                                     // hang here. A failed ASSERT leaves just this lambda.
                                     ASSERT_EQ(::mkfifo(test.path("T_DCP00001.JPG").c_str(), 0666),
                                               0);
                                   },
                                   [](const DC240Driver& test) {
                                     return "...ERROR: \"" + test.path("T_DCP00001.JPG") +
                                            "\" is not a plain file; it is left as it is";
                                   }},
                    UnwritableCase{"MissingFolder",
                                   [](DC240Driver& test) {
                                     test.changeSettings([&](ConnectionSettings& settings) {
                                       settings.directory = test.path("missing/");
                                     });
                                   },
                                   [](const DC240Driver&) {
                                     return std::string("...ERROR: DosOpen() returned rc==2");
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DC240Driver, TransfersAndDeletesPicturesOfOneNameInTwoFolders) {
  auto same = inFolders(test::madeUpPictures({700, 900}), {"100DC240", "101DC240"});
  same[1].name = same[0].name;
  startCamera(same);
  startProgram();
  const auto driver = openDriver();
  list(*driver);
  ASSERT_EQ(records().size(), 2u);
  // The host keeps both files in one folder, so the second picture of the same name gets "~2"
  // before its extension while its name on the camera stays as it was.
  EXPECT_EQ(host->store.fileName(*records()[1]), "DCP00001~2.JPG");

  EXPECT_EQ(driver->transferImage(recordNumber(0)), 1);
  EXPECT_EQ(driver->transferImage(recordNumber(1)), 1);
  EXPECT_EQ(fileBytes("DCP00001.JPG"), same[0].bytes);
  EXPECT_EQ(fileBytes("DCP00001~2.JPG"), same[1].bytes);
  camera->clearTranscript();

  EXPECT_EQ(driver->deleteImage(recordNumber(1)), 1);
  // The deletion names the picture by its folder and name on the camera, not as "DCP00001~2.JPG".
  // With the host name the camera would find nothing, and without the folder it could not tell the
  // two apart.
  EXPECT_EQ(camera->transcript(),
            concat({commandBytes(0x9D), blockFrame("\\PCCARD\\DCIM\\101DC240\\DCP00001.JPG")}));
  // Asks the simulator itself, to be sure that the picture in the other folder is the one that is
  // left.
  const auto left = camera->pictures();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].folder, "100DC240");
  EXPECT_EQ(records().size(), 1u);
}

// The directory entry and the file information each give the picture's
// size; the picture is asked for only when they agree. A listing short by
// less than a packet would otherwise keep a cut-off file.
struct EntrySizeCase {
  const char* name;
  std::uint32_t listed;  // the picture holds 3000 bytes
  int result;
};

void PrintTo(const EntrySizeCase& c, std::ostream* os) { *os << c.name; }

class DC240EntrySize : public DC240Driver, public testing::WithParamInterface<EntrySizeCase> {};

TEST_P(DC240EntrySize, MustAgreeWithTheFileInformation) {
  const EntrySizeCase& c = GetParam();
  const auto made = inFolders(test::madeUpPictures({3000}), {"100DC240"});
  startCamera(made);
  startProgram();
  sim::KodakFaults faults;
  // Changes the size in the directory entry; the file information still says 3000. It has to be
  // set before list, because the record takes its size from the walk.
  faults.listedSize = c.listed;
  camera->setFaults(faults);
  const auto driver = openDriver();
  list(*driver);
  ASSERT_EQ(records().size(), 1u);
  ASSERT_EQ(records()[0]->size, c.listed);

  EXPECT_EQ(driver->transferImage(recordNumber(0)), c.result);
  const std::string block = "\\PCCARD\\DCIM\\100DC240\\DCP00001.JPG";
  if (c.result == 1) {
    EXPECT_EQ(fileBytes("DCP00001.JPG"), made[0].bytes);
    const Bytes heard = camera->transcript();
    const Bytes asked = concat({commandBytes(0x91), blockFrame(block)});
    // If the information request was not heard, this gives the end, the search from there finds
    // nothing and the check fails. So it proves the order of the two requests as well as their
    // presence.
    const auto information = std::search(heard.begin(), heard.end(), asked.begin(), asked.end());
    const Bytes picture = commandBytes(0x9A);
    EXPECT_NE(std::search(information, heard.end(), picture.begin(), picture.end()), heard.end());
  } else {
    EXPECT_TRUE(
        logged("...ERROR: the file information gives the picture 3000 bytes, its "
               "directory entry " +
               std::to_string(c.listed)));
    EXPECT_TRUE(logged("Unable to transfer file."));
    EXPECT_FALSE(fileExists("DCP00001.JPG"));
    EXPECT_EQ(occurrences(camera->transcript(), commandBytes(0x9A)), 0);
  }
}

// In packets of 512 bytes, 2900, 3000 and 3050 bytes each need six, so the number of packets
// cannot reveal the difference and the sizes themselves must be compared. A listed size of 0 is
// treated as a disagreement too, not as unknown.
INSTANTIATE_TEST_SUITE_P(Listings, DC240EntrySize,
                         testing::Values(EntrySizeCase{"agreeing", 3000, 1},
                                         EntrySizeCase{"shortWithinTheLastPacket", 2900, 0},
                                         EntrySizeCase{"longWithinTheLastPacket", 3050, 0},
                                         EntrySizeCase{"empty", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
