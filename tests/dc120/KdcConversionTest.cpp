/*
 * Runs the DC120 driver's conversion of .kdc files into .jpg files and checks the bytes, the log,
 * the progress reports and the thread's priority. A shared fixture writes a source into its own
 * folder, converts it on the test's thread and then looks at what the folder holds. Tables of
 * cases cover good and damaged sources, lengths around block ends, file names, a .jpg name already
 * taken and the ways out of the conversion. Some tests lower the process's file size limit to make
 * a write fail. Expected bytes come from the test helpers, which swap pairs one at a time.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "camera/drivers/DC120Camera.h"
#include "camera/drivers/DC120Protocol.h"
#include "pictures/ImageRecord.h"
#include "platform/System.h"
#include "sim/JpegCodec.h"
#include "tests/dc120/Dc120Pictures.h"
#include "tests/support/Files.h"
#include "tests/support/HostFixture.h"

namespace {

using test::Bytes;

// Where the JPEG stream begins: its swapped marker is at 15680 and 15681, the picture data from
// 15682 on.
constexpr std::size_t header = 15680;

// On Linux a thread id here gives the nice value of that one thread. A lower value is a higher
// priority: below 0 is raised, 0 is regular.
int threadNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// A host that notes the thread's priority at every progress report: the
// conversion reports while it copies, and last of all (0, 0).
class PriorityHost : public test::TestHost {
 public:
  using TestHost::TestHost;
  // The value is that of the calling thread, so it tells the conversion's priority because the
  // conversion reports from the thread it runs on. The lock is let go before the base class is
  // called.
  void setProgress(std::int32_t current, std::int32_t total) override {
    {
      const std::lock_guard guard(lock);
      nices.push_back(threadNice());
    }
    TestHost::setProgress(current, total);
  }
  // Returns a copy, so that the caller can go through it without holding the lock.
  std::vector<int> seen() const {
    const std::lock_guard guard(lock);
    return nices;
  }

 private:
  mutable std::mutex lock;
  std::vector<int> nices;
};

// The test's thread raised as the connection thread raises itself, and put
// back as it was afterwards.
class RaisedThread {
 public:
  // Raising may be refused to an ordinary process; raised() then is false and the test can skip
  // itself.
  explicit RaisedThread(bool highest)
      : before_(threadNice()),
        raised_(platform::setThreadPriority(highest ? platform::PriorityClass::foregroundServer
                                                    : platform::PriorityClass::timeCritical,
                                            31) == 0) {}
  ~RaisedThread() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), before_); }
  bool raised() const { return raised_; }

 private:
  // Has to stay declared before raised_: members are initialised in this order, and setting
  // raised_ already changes the priority that before_ is to remember.
  const int before_;
  const bool raised_;
};

// A ".kdc" as far as the conversion looks at it: a header with the
// compression kind at byte 707, then the bytes that follow it.
Bytes kdcFile(const Bytes& afterHeader, std::uint8_t compression = 7) {
  // The header is all zeros but for byte 707, so a test built on this shows that the conversion
  // asks for nothing else in it.
  Bytes bytes(header + afterHeader.size(), 0);
  bytes[707] = compression;
  std::copy(afterHeader.begin(), afterHeader.end(), bytes.begin() + header);
  return bytes;
}

// The same count and seed give the same bytes on every run.
Bytes randomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// expectedJpeg drops the marker it is given, so what remains is the JFIF start alone, 20 bytes.
const Bytes jfif = test::expectedJpeg({0xFF, 0xD8});

// The stream's start-of-image marker FF D8 as a ".kdc" holds it, swapped.
const Bytes soi{0xD8, 0xFF};

// times pairs 11 22 after the marker: 96 bytes for 47, the shortest stream a
// JPEG picture can be (its start and end markers, a quantisation table, a
// frame and a scan header of one component each: 2 + 69 + 13 + 10 + 2); and
// what the ".jpg" holds after its JFIF start, each pair put back.
Bytes pairsStream(std::size_t times) {
  Bytes stream = soi;
  for (std::size_t i = 0; i < times; ++i) stream.insert(stream.end(), {0x11, 0x22});
  return stream;
}
// The counterpart of pairsStream without the marker, which the JFIF start already brings along.
Bytes pairsRestoredTimes(std::size_t times) {
  Bytes restored;
  for (std::size_t i = 0; i < times; ++i) restored.insert(restored.end(), {0x22, 0x11});
  return restored;
}
// Globals of one file are initialised in the order they stand: soi must come before this line,
// since pairsStream reads it, and jfif before the next.
const Bytes shortest = pairsStream(47);
const Bytes shortestJpeg = concat(jfif, pairsRestoredTimes(47));

// The conversion on files in the fixture's folder, by a DC120 driver made on
// the test's thread; no camera is needed.
class KdcConversion : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // Puts a PriorityHost in the place of the fixture's host; the cast in priorityHost() holds
    // only because of this.
    host = std::make_unique<PriorityHost>(path("PHOVA.INI"));
    changeSettings([this](ConnectionSettings& settings) { settings.directory = path(""); });
  }
  PriorityHost& priorityHost() { return static_cast<PriorityHost&>(*host); }

  // Writes the file and converts it, as a transfer of size bytes would.
  void convert(const std::string& name, const Bytes& bytes) {
    test::writeBytes(path(name), bytes);
    // A new driver for each conversion, so that only the host and the folder carry anything over
    // to the checks.
    DC120Camera driver(*host);
    driver.convertKdcToJpg(path(name), static_cast<std::uint32_t>(bytes.size()));
  }
  // Every file of the folder but the profile.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString())) {
      const std::string name = entry.path().filename().string();
      if (name != "PHOVA.INI") names.push_back(name);
    }
    // A directory is listed in no particular order; sorting lets the tests compare whole lists.
    // Capitals sort before small letters, so DCP00001.KDC comes before DCP00001.jpg.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A source and what has to become of it. Where jpeg is empty, line must not be null, since the
// test makes a string of it.
struct Outcome {
  const char* name;
  Bytes source;
  std::optional<Bytes> jpeg;  // none: no ".jpg" at all
  const char* line;           // the line that tells why, if none ("@" for the path)
  // True for streams whose marker is found and which then turn out too short: the copy has been
  // announced by then, and its .jpg has to go again.
  bool copies = false;        // the copy begins all the same
};

// GoogleTest finds this by argument lookup and prints the name in a failure, instead of the bytes
// of the whole struct.
void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

class KdcConversionOutcome : public KdcConversion, public testing::WithParamInterface<Outcome> {};

TEST_P(KdcConversionOutcome, IsTheStreamPutBackInOrderOrNoJpegAtAll) {
  convert("DCP00001.KDC", GetParam().source);

  EXPECT_TRUE(logged("converting " + path("DCP00001.KDC")));
  if (GetParam().jpeg) {
    EXPECT_EQ(fileBytes("DCP00001.jpg"), *GetParam().jpeg);
    EXPECT_TRUE(logged("Converting .KDC file to .JPG."));
  } else {
    std::string line = GetParam().line;
    // The folder is known only at run time, so the table writes "@" and the path is put in here.
    if (const auto at = line.find('@'); at != std::string::npos) {
      line.replace(at, 1, path("DCP00001.KDC"));
    }
    EXPECT_TRUE(logged(line)) << line;
    // Checked both ways: the announcement must be there if the copy begins, and must be missing if
    // the source is refused before it.
    EXPECT_EQ(logged("Converting .KDC file to .JPG."), GetParam().copies);
  }
  // The whole folder is compared, so a leftover under another name would show as well.
  const std::vector<std::string> expected =
      GetParam().jpeg ? std::vector<std::string>{"DCP00001.KDC", "DCP00001.jpg"}
                      : std::vector<std::string>{"DCP00001.KDC"};
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(fileBytes("DCP00001.KDC"), GetParam().source) << "the .kdc stays as it was";
  // Failed conversions too have to end with the report (0, 0), which clears the progress.
  ASSERT_FALSE(host->progress().empty());
  EXPECT_EQ(host->progress().back(), std::make_pair(0, 0));
}

// The lengths sit right at the limits. pairsStream(47) has 2 + 94 = 96 bytes and is converted; 46
// pairs and a single byte make 95 and are too short; 97 bytes lose the one without a partner. The
// file shorter than the header is filled with 7, so byte 707 reads as the right compression and
// only the length can be at fault. In the same way the case with compression 6 has a good stream,
// and the unswapped marker is followed by enough picture data.
INSTANTIATE_TEST_SUITE_P(
    Sources, KdcConversionOutcome,
    testing::Values(
        Outcome{"shortestStream", kdcFile(shortest), shortestJpeg, nullptr},
        Outcome{"oddStreamLosesItsLastByte", kdcFile(concat(shortest, {0x33})), shortestJpeg,
                nullptr},
        Outcome{"oneByteTooShort", kdcFile(concat(pairsStream(46), {0x11})), std::nullopt,
                "...ERROR: the JPEG stream of \"@\" holds 95 bytes, fewer than any JPEG "
                "picture; the .jpg is not kept",
                true},
        Outcome{"sixStreamBytes", kdcFile({0xD8, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
                std::nullopt,
                "...ERROR: the JPEG stream of \"@\" holds 8 bytes, fewer than any JPEG "
                "picture; the .jpg is not kept",
                true},
        // The header and the stream's marker, and no picture.
        Outcome{"noPictureData", kdcFile(soi), std::nullopt,
                "...ERROR: the JPEG stream of \"@\" holds 2 bytes, fewer than any JPEG "
                "picture; the .jpg is not kept",
                true},
        Outcome{"headerOnly", kdcFile({}), std::nullopt,
                "...ERROR: \"@\" holds no JPEG start-of-image marker after its header; no .jpg "
                "is made"},
        Outcome{"headerAndOneByte", kdcFile({0xD8}), std::nullopt,
                "...ERROR: \"@\" holds no JPEG start-of-image marker after its header; no .jpg "
                "is made"},
        Outcome{"garbageStrip", kdcFile(Bytes(3000, 0x47)), std::nullopt,
                "...ERROR: \"@\" holds no JPEG start-of-image marker after its header; no .jpg "
                "is made"},
        Outcome{"markerNotSwapped", kdcFile(concat({0xFF, 0xD8}, pairsRestoredTimes(47))),
                std::nullopt,
                "...ERROR: \"@\" holds no JPEG start-of-image marker after its header; no .jpg "
                "is made"},
        Outcome{"shorterThanTheHeader", Bytes(header - 1, 7), std::nullopt,
                "ERROR: could not read header from source file"},
        Outcome{"empty", {}, std::nullopt, "ERROR: could not read header from source file"},
        Outcome{"compressionSix", kdcFile(shortest, 6), std::nullopt,
                "ERROR; unrecognized .KDC compression"}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy goes in blocks; what comes out is what two bytes at a time give,
// wherever a block ends.
class KdcConversionBlocks : public KdcConversion,
                            public testing::WithParamInterface<std::size_t> {};

TEST_P(KdcConversionBlocks, GiveTheBytesOfAPairwiseCopy) {
  // The parameter is the length of the stream with its marker, hence 2 less in random bytes. It is
  // the seed too, so that each length gets other bytes.
  const Bytes source =
      kdcFile(concat(soi, randomBytes(GetParam() - 2, static_cast<std::uint32_t>(GetParam()))));
  convert("BLOCKS.KDC", source);
  // Two bytes past the header, because the JFIF start already holds the marker.
  EXPECT_EQ(fileBytes("BLOCKS.jpg"), concat(jfif, test::pairsRestored(source, header + 2)));
}

// Lengths around 15680 and its multiples, odd and even, where a copy in blocks could split or lose
// a pair. The marker counts: 15682 leaves exactly 15680 bytes after it, and 3 * 15680 + 2 leaves
// three times as many.
INSTANTIATE_TEST_SUITE_P(AfterTheHeader, KdcConversionBlocks,
                         testing::Values(96, 97, 15679, 15680, 15681, 15682, 15683, 31361,
                                         3 * 15680 + 2, 300001));

TEST_F(KdcConversion, MakesTheJpegTheCameraCompressedIntoADecodablePicture) {
  // One picture; where it lies in the camera makes no difference to a conversion from the folder.
  const auto samples = test::kdcSamples({false});
  convert("DCP00001.KDC", samples.pictures[0].bytes);

  const Bytes jpeg = fileBytes("DCP00001.jpg");
  // The made-up streams elsewhere in these tests are no pictures. Here the bytes are compared
  // first, then a decoder has to accept them at the full size.
  EXPECT_EQ(jpeg, test::expectedJpeg(samples.streams[0]));
  const auto picture = sim::JpegCodec::decode(jpeg);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 848);
  EXPECT_EQ(picture->height, 488);
}

struct CaseOfName {
  const char* kdc;
  const char* jpeg;
};

void PrintTo(const CaseOfName& c, std::ostream* os) { *os << c.kdc; }

class KdcConversionName : public KdcConversion, public testing::WithParamInterface<CaseOfName> {};

// The transferred file is read by its own name, whatever its case; the
// ".jpg" is its base and ".jpg", as a file system that keeps case writes it.
TEST_P(KdcConversionName, ReadsTheFileByItsOwnNameAndWritesBasePlusDotJpg) {
  convert(GetParam().kdc, kdcFile(shortest));
  std::vector<std::string> both{GetParam().kdc, GetParam().jpeg};
  // files() is sorted, and which of the two names comes first depends on their case.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(files(), both);
  EXPECT_EQ(fileBytes(GetParam().jpeg), shortestJpeg);
}

// The last case shows that any extension of three characters will do: "holiday.raw" is read as a
// .kdc because its contents are.
INSTANTIATE_TEST_SUITE_P(Cases, KdcConversionName,
                         testing::Values(CaseOfName{"DCP00001.KDC", "DCP00001.jpg"},
                                         CaseOfName{"pic.kdc", "pic.jpg"},
                                         CaseOfName{"Pic.Kdc", "Pic.jpg"},
                                         CaseOfName{"holiday.raw", "holiday.jpg"}));

TEST_F(KdcConversion, ANameWithoutAThreeCharacterExtensionIsNotConverted) {
  // The contents are good, so the name alone is the reason for the refusal. There is no extension
  // to replace by ".jpg", and no .jpg is made.
  convert("photo", kdcFile(shortest));
  EXPECT_TRUE(
      logged("ERROR: the file name of \"" + path("photo") + "\" has no three-character extension"));
  EXPECT_EQ(files(), std::vector<std::string>{"photo"});
}

// The step gets the base fixture, since the class of the test is declared only further down. The
// steps cast it back, which is right because the test passes itself.
struct BesideCase {
  const char* name;
  // Before the conversion of "DCP00001.KDC": makes "DCP00001.jpg" something
  // that must stay, or not.
  std::function<void(KdcConversion&)> prepare;
  const char* whose;  // the end of the line that tells why it stays; none: free
};

void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.name; }

// Makes two protected members public, so that addPicture and the steps in the table, which are not
// members, can reach them.
class KdcConversionBeside : public KdcConversion, public testing::WithParamInterface<BesideCase> {
 public:
  using KdcConversion::host;
  using KdcConversion::path;
};

// The ".jpg" never goes over the file of a picture (one of the list, or one
// of a list before), nor over one of the program's own, even where
// duplicates are overwritten.
TEST_P(KdcConversionBeside, NeverWritesOverAFileThatIsNotItsOwn) {
  // With duplicates overwritten, nothing but the guard for other files can keep the .jpg; the
  // "free" case shows that it is replaced otherwise.
  changeSettings([](ConnectionSettings& settings) { settings.overwriteDuplicates = 1; });
  // Known contents, so that a file written over or cut to nothing is noticed. It has to be there
  // before the step and the conversion run.
  test::writeFile(path("DCP00001.jpg"), "mine");
  GetParam().prepare(*this);
  convert("DCP00001.KDC", kdcFile(shortest));
  if (!GetParam().whose) {
    EXPECT_EQ(fileBytes("DCP00001.jpg"), shortestJpeg);
    return;
  }
  EXPECT_TRUE(logged("...ERROR: \"" + path("DCP00001.jpg") + "\" " + GetParam().whose));
  EXPECT_EQ(test::readFile(path("DCP00001.jpg")), "mine");
  EXPECT_EQ(files(), (std::vector<std::string>{"DCP00001.KDC", "DCP00001.jpg"}));
  // The refusal comes before the copy is announced, so the old file is not even opened for writing
  // on the way.
  EXPECT_FALSE(logged("Converting .KDC file to .JPG."));
}

// Adds a picture of the card to the host's list, under the name the .jpg would take.
void addPicture(KdcConversion& test, const char* name) {
  static_cast<KdcConversionBeside&>(test).host->store.add(
      std::make_shared<ImageRecord>(dc120::cardDirectory, name, 4, 0, 0, true, false));
}

// The listed names differ in case: "DCP00001.JPG" guards "DCP00001.jpg" too, as a file system that
// ignores case would take them for one file.
INSTANTIATE_TEST_SUITE_P(
    Files, KdcConversionBeside,
    testing::Values(
        BesideCase{"free", [](KdcConversion&) {}, nullptr},
        BesideCase{"anotherPicture", [](KdcConversion& test) { addPicture(test, "DCP00001.JPG"); },
                   "is the file name of a picture; it is left as it is"},
        BesideCase{"aPictureOfAListBefore",
                   [](KdcConversion& test) {
                     addPicture(test, "dcp00001.jpg");
                     // Emptying the list does not free the name: the picture's file may still lie
                     // in the folder.
                     static_cast<KdcConversionBeside&>(test).host->store.clear();
                   },
                   "is the file name of a picture; it is left as it is"},
        BesideCase{"aFileOfTheProgram",
                   [](KdcConversion& test) {
                     // A profile of that name ("/I=DCP00001.jpg").
                     static_cast<KdcConversionBeside&>(test).host->store.setReservedNames(
                         {"PHOVA.LOG", "DCP00001.jpg"});
                   },
                   "is a file of this program; it is left as it is"}),
    [](const auto& info) { return std::string(info.param.name); });

// The converted picture itself under a ".jpg" name the user gave it: the
// ".jpg" would be the picture's own file.
TEST_F(KdcConversion, NeverWritesOverThePictureItConverts) {
  auto renamed =
      std::make_shared<ImageRecord>(dc120::memoryDirectory, "DCP00002.KDC", 4, 0, 0, false, true);
  host->store.add(renamed);
  // If the rename failed, the store would know the picture only as DCP00002.KDC and the conversion
  // would meet no guarded name.
  ASSERT_EQ(host->store.rename(*renamed, "holiday.jpg"), ImageStore::Rename::done);
  const Bytes source = kdcFile(shortest);
  // The base "holiday" and ".jpg" give the name of the source again; writing there would destroy
  // the bytes still to be read.
  convert("holiday.jpg", source);
  EXPECT_TRUE(logged("...ERROR: \"" + path("holiday.jpg") +
                     "\" is the file name of a picture; it is left as it is"));
  EXPECT_EQ(fileBytes("holiday.jpg"), source);
}

// A value of the duplicates setting and whether an older .jpg gives way under it.
struct ExistingCase {
  const char* name;
  int overwrite;
  bool replaced;
};

void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }

class KdcConversionExisting : public KdcConversion,
                              public testing::WithParamInterface<ExistingCase> {};

TEST_P(KdcConversionExisting, IsReplacedOnlyWhereDuplicatesAreOverwritten) {
  changeSettings(
      [](ConnectionSettings& settings) { settings.overwriteDuplicates = GetParam().overwrite; });
  test::writeFile(path("DCP00001.jpg"), "an older one");
  const Bytes source = kdcFile(shortest);
  test::writeBytes(path("DCP00001.KDC"), source);
  // Not by convert(), because the return value is wanted here.
  DC120Camera driver(*host);
  const bool statusLeft =
      driver.convertKdcToJpg(path("DCP00001.KDC"), static_cast<std::uint32_t>(source.size()));
  if (GetParam().replaced) {
    EXPECT_EQ(fileBytes("DCP00001.jpg"), shortestJpeg);
    EXPECT_FALSE(statusLeft);
  } else {
    EXPECT_EQ(test::readFile(path("DCP00001.jpg")), "an older one");
    // 17 is EEXIST on Linux. The log holds the path and the system's reason, the status a sentence
    // for the user.
    EXPECT_TRUE(logged("ERROR: could not open \"" + path("DCP00001.jpg") + "\""));
    EXPECT_TRUE(logged("...rc==17 (File exists)"));
    // Said where the user looks.
    EXPECT_EQ(host->status(), "The .JPG file already exists; it is kept.");
    // The return value tells the two outcomes apart: true where the conversion has left a message
    // in the status, false after a conversion that went through.
    EXPECT_TRUE(statusLeft);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"DCP00001.KDC", "DCP00001.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(Settings, KdcConversionExisting,
                         testing::Values(ExistingCase{"overwrite", 1, true},
                                         ExistingCase{"keep", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files may grow to the limit while the conversion runs.
struct FileSizeLimit {
  // The signal has to be ignored before the limit is lowered. By default SIGXFSZ ends the process;
  // ignored, the write fails with EFBIG and the conversion can report it.
  explicit FileSizeLimit(rlim_t bytes) : previousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limit = before;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The reverse order: the limit goes back first, so no write can meet it once the old handler
    // is in place.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
  }
  rlimit before{};
  void (*previousHandler)(int);
};

TEST_F(KdcConversion, AWriteThatFailsIsReportedAndLeavesNoJpeg) {
  const Bytes source = kdcFile(concat(soi, randomBytes(100000, 5)));
  // Written before the limit is set: the source has 15680 + 2 + 100000 bytes and would itself be
  // cut off at 30000.
  test::writeBytes(path("DCP00001.KDC"), source);
  {
    // The limit holds for the whole process, so the block ends right after the conversion and the
    // checks run without it.
    const FileSizeLimit limit(30000);
    DC120Camera driver(*host);
    driver.convertKdcToJpg(path("DCP00001.KDC"), static_cast<std::uint32_t>(source.size()));
  }
  // The full .jpg would have 20 + 100000 bytes; it stops at the limit, and that is the count
  // reported. 27 is EFBIG on Linux.
  EXPECT_TRUE(logged("...ERROR: writing \"" + path("DCP00001.jpg") +
                     "\" returned rc==27 (File too large) after 30000 bytes; the .jpg is not "
                     "kept"));
  EXPECT_EQ(files(), std::vector<std::string>{"DCP00001.KDC"}) << "nothing half written stays";
  EXPECT_EQ(fileBytes("DCP00001.KDC"), source);
}

TEST_F(KdcConversion, ReportsProgressInThousandsOfTheBytesCopied) {
  const Bytes source = kdcFile(concat(soi, randomBytes(40000, 9)));
  convert("DCP00001.KDC", source);

  const auto progress = host->progress();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), std::make_pair(0, 0));
  int last = 0;
  // Leaves out the last report, the (0, 0) checked above.
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    SCOPED_TRACE(i);
    // The total is the stream with its marker: 2 + 40000.
    EXPECT_EQ(progress[i].second, 40002);
    EXPECT_EQ(progress[i].first % 1000, 0);
    // Starting from 0, this also rules out a first report of nothing copied, and the same count
    // reported twice.
    EXPECT_GT(progress[i].first, last);
    last = progress[i].first;
  }
  // The last full thousand; the 2 bytes up to 40002 get no report of their own.
  EXPECT_EQ(last, 40000);
}

// One way through the conversion, and whether it gets as far as copying. The step is a plain
// function pointer, so it cannot capture anything and is handed the folder instead.
struct PriorityCase {
  const char* name;
  // Chooses both the setting the driver reads and the priority the test's thread is raised to, so
  // that the two agree.
  bool highest;
  // Makes what the conversion finds; returns the name it converts.
  std::string (*prepare)(const std::string& folder);
  bool copies;  // reaches the copy, at the regular priority
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

class KdcConversionPriority : public KdcConversion,
                              public testing::WithParamInterface<PriorityCase> {};

TEST_P(KdcConversionPriority, IsLoweredOnlyWhileConvertingAndGivenBackOnEveryPath) {
  changeSettings([](ConnectionSettings& settings) {
    settings.useHighestPriority = GetParam().highest ? 1 : 0;
  });
  const RaisedThread thread(GetParam().highest);
  // The skip returns from the test, and the destructor of thread still runs.
  if (!thread.raised()) GTEST_SKIP() << "this process may not raise a thread's priority";
  const int raised = threadNice();
  // The raised value must differ from the regular 0, or the checks below could not tell a lowered
  // thread from one left alone.
  ASSERT_LT(raised, 0);
  // Has to come before the limit: a source with 15000 random bytes is 30682 bytes long and could
  // not be written under it.
  const std::string name = GetParam().prepare(path(""));
  {
    // Files may not grow beyond 20000 bytes meanwhile: the write-failure case.
    const FileSizeLimit limit(20000);
    // A .jpg of 20 + 15000 bytes fits under the limit, one of 20 + 40000 does not, so one limit
    // serves all the cases.
    DC120Camera driver(*host);
    driver.convertKdcToJpg(path(name), 40000);
  }
  EXPECT_EQ(threadNice(), raised);
  const auto nices = priorityHost().seen();
  ASSERT_FALSE(nices.empty());
  EXPECT_EQ(nices.back(), raised) << "given back before the last report";
  // The reports before the last come from the copy. None at all means that the conversion gave up
  // before copying, which is what the cases without copies expect.
  const std::vector<int> copying(nices.begin(), nices.end() - 1);
  EXPECT_EQ(!copying.empty(), GetParam().copies);
  for (const int nice : copying) EXPECT_EQ(nice, 0);
}

// Gives the name back so that a step can write its source and return in one statement.
std::string writeSource(const std::string& folder, const std::string& name, const Bytes& bytes) {
  test::writeBytes(folder + name, bytes);
  return name;
}

// Two cases convert, one at each raised priority, one fails in the middle of the copy, and the
// others give up before it: the name is taken, the file is missing, its header is short or its
// compression is another. After each of them the thread has to be back at the priority it came
// with.
INSTANTIATE_TEST_SUITE_P(
    Paths, KdcConversionPriority,
    testing::Values(PriorityCase{"converted", false,
                                 [](const std::string& folder) {
                                   return writeSource(folder, "A.KDC",
                                                      kdcFile(concat(soi, randomBytes(15000, 1))));
                                 },
                                 true},
                    PriorityCase{"convertedAtHighest", true,
                                 [](const std::string& folder) {
                                   return writeSource(folder, "A.KDC",
                                                      kdcFile(concat(soi, randomBytes(15000, 1))));
                                 },
                                 true},
                    PriorityCase{"writeFails", false,
                                 [](const std::string& folder) {
                                   return writeSource(folder, "A.KDC",
                                                      kdcFile(concat(soi, randomBytes(40000, 1))));
                                 },
                                 true},
                    PriorityCase{"jpegNameIsAFolder", false,
                                 [](const std::string& folder) {
                                   // A folder cannot be opened for writing, so the conversion
                                   // fails at opening the .jpg, with a good source and before
                                   // anything is copied.
                                   std::filesystem::create_directory(folder + "A.jpg");
                                   return writeSource(folder, "A.KDC",
                                                      kdcFile(concat(soi, randomBytes(15000, 1))));
                                 },
                                 false},
                    PriorityCase{"missingFile", false,
                                 [](const std::string&) { return std::string("A.KDC"); }, false},
                    PriorityCase{"shortHeader", false,
                                 [](const std::string& folder) {
                                   return writeSource(folder, "A.KDC", Bytes(100, 7));
                                 },
                                 false},
                    PriorityCase{"otherCompression", true,
                                 [](const std::string& folder) {
                                   // Refused for the 6 at byte 707; the random bytes after the
                                   // header need not begin with a marker.
                                   return writeSource(folder, "A.KDC",
                                                      kdcFile(randomBytes(15000, 1), 6));
                                 },
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
