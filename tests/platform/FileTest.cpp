/*
 * Exercises path translation, file access, the current directory and staged writing against the
 * real file system, judging results by return code and by what the host reports afterwards. The
 * path tests are tables of pure conversions. The file tests work in a temporary folder owned by
 * the fixture, which PlantedTest extends with a link, a fifo or a folder standing where the code
 * wants to write. A staged file goes through create and write, then ends by commit, by keep or by
 * plain destruction, and the tests list the folder to see which names are left.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/File.h"

namespace {

struct PathCase {
  const char* path;
  // Holds nullopt for a path that has no host form, which is a different result from an empty
  // string.
  std::optional<std::string> host;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PathCase; without it a failing case would be printed as raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class HostPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(HostPathTest, TurnsProgramPathsIntoHostPaths) {
  EXPECT_EQ(platform::hostPath(GetParam().path), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostPathTest,
    testing::Values(PathCase{"C:\\pics\\a.jpg", "/pics/a.jpg"}, PathCase{"c:\\pics", "/pics"},
                    PathCase{"C:", "/"}, PathCase{"C:\\", "/"}, PathCase{".\\", "./"},
                    PathCase{"pics\\sub/x", "pics/sub/x"}, PathCase{"/tmp/x", "/tmp/x"},
                    PathCase{"D:\\pics", std::nullopt}, PathCase{"q:", std::nullopt},
                    PathCase{"", ""}, PathCase{"1:x", "1:x"}));

struct ResolveCase {
  const char* path;
  const char* folder;
  const char* resolved;
};

void PrintTo(const ResolveCase& c, std::ostream* out) {
  *out << '"' << c.path << "\" from \"" << c.folder << '"';
}

class ResolvedPathTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvedPathTest, TakesRelativePathsFromTheFolder) {
  EXPECT_EQ(platform::resolvedPath(GetParam().path, GetParam().folder), GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvedPathTest,
    testing::Values(
        ResolveCase{"pics\\", "/top", "/top/pics\\"}, ResolveCase{".\\", "/top", "/top/.\\"},
        ResolveCase{"..", "/top", "/top/.."}, ResolveCase{"", "/top", "/top/"},
        ResolveCase{"pics/", "/", "/pics/"}, ResolveCase{"C:pics\\", "/top", "/top/pics\\"},
        ResolveCase{"c:.\\", "/top", "/top/.\\"}, ResolveCase{"C:\\pics\\", "/top", "C:\\pics\\"},
        ResolveCase{"C:", "/top", "C:"}, ResolveCase{"\\pics", "/top", "\\pics"},
        ResolveCase{"/pics", "/top", "/pics"},
        ResolveCase{"\\\\server\\share", "/top", "\\\\server\\share"},
        ResolveCase{"D:pics", "/top", "D:pics"}, ResolveCase{"1:x", "/top", "/top/1:x"}));

class FileTest : public testing::Test {
 protected:
  // An empty name yields the folder itself with a trailing slash, which the tests use both to list
  // the folder and as a path that lacks a file name.
  std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
  // GoogleTest builds a new fixture object for each test and this member deletes its folder when
  // destroyed, so tests can reuse names such as a.jpg without meeting each other's files.
  QTemporaryDir dir;
};

TEST_F(FileTest, WritesReadsAndReportsErrno) {
  platform::File file;
  ASSERT_EQ(file.create(path("a.bin"), platform::File::Create::failIfExists), platform::noError);
  std::size_t written = 0;
  ASSERT_EQ(file.write("hello", 5, written), platform::noError);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(file.sync(), platform::noError);
  EXPECT_EQ(file.close(), platform::noError);
  EXPECT_FALSE(file.isOpen());
  // The count from the earlier write is still 5 here, so the return code is what tells that
  // nothing was written.
  EXPECT_EQ(file.write("x", 1, written), EBADF);

  platform::File again;
  EXPECT_EQ(again.create(path("a.bin"), platform::File::Create::failIfExists), EEXIST);
  // The second text is shorter than the first on purpose: if the old content were kept, writing
  // "hi" over "hello" would read back as "hillo".
  ASSERT_EQ(again.create(path("a.bin"), platform::File::Create::replaceIfExists),
            platform::noError);
  ASSERT_EQ(again.write("hi", 2, written), platform::noError);
  // Moving hands over the open file, so the source must count as closed; otherwise two objects
  // would close the same descriptor.
  platform::File moved = std::move(again);
  EXPECT_FALSE(again.isOpen());
  EXPECT_TRUE(moved.isOpen());
  moved.close();

  platform::File reader;
  ASSERT_EQ(reader.openForReading(path("a.bin")), platform::noError);
  char buffer[16] = {};
  std::size_t got = 0;
  // Asking for 16 bytes from a file of 2 is a success, with the real number in got; the buffer is
  // not terminated by the read, hence the string built from pointer and length.
  ASSERT_EQ(reader.read(buffer, sizeof buffer, got), platform::noError);
  EXPECT_EQ(std::string(buffer, got), "hi") << "replaceIfExists truncates";

  EXPECT_EQ(reader.openForReading(path("none")), ENOENT);
  // A path on a drive without a host form is reported like a missing file, so callers need no
  // separate case for it.
  EXPECT_EQ(reader.openForReading("D:\\none"), ENOENT);
}

TEST_F(FileTest, DeleteAndPathInformation) {
  platform::File file;
  ASSERT_EQ(file.create(path("gone"), platform::File::Create::failIfExists), platform::noError);
  file.close();
  EXPECT_EQ(platform::queryPathInfo(path("gone")), platform::noError);
  EXPECT_EQ(platform::deleteFile(path("gone")), platform::noError);
  EXPECT_EQ(platform::queryPathInfo(path("gone")), ENOENT);
  // Deleting a second time is an error and not a silent success.
  EXPECT_EQ(platform::deleteFile(path("gone")), ENOENT);
  EXPECT_EQ(platform::queryPathInfo("E:\\x"), ENOENT);
}

TEST_F(FileTest, FileTimesComeFromFatWordsInLocalTime) {
  platform::File file;
  ASSERT_EQ(file.create(path("dated"), platform::File::Create::failIfExists), platform::noError);
  file.close();
  // 1999-07-14 13:45:58: date (19 << 9) | (7 << 5) | 14, time (13 << 11) | (45 << 5) | 29.
  const std::uint16_t fatDate = (19 << 9) | (7 << 5) | 14;
  // Seconds are stored in steps of two, so 58 goes in as 29 and an odd second could not survive.
  // The year field counts from 1980, which makes 19 mean 1999.
  const std::uint16_t fatTime = (13 << 11) | (45 << 5) | 29;
  ASSERT_EQ(platform::setFileTimes(path("dated"), fatDate, fatTime), platform::noError);
  struct stat info {};
  ASSERT_EQ(stat(path("dated").c_str(), &info), 0);
  std::tm local{};
  // The words carry no time zone, so the stored time is decoded in the zone of the process;
  // reading it as UTC would shift the hour wherever the two differ.
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1999);
  EXPECT_EQ(local.tm_mon + 1, 7);
  EXPECT_EQ(local.tm_mday, 14);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 58);
  // One pair of words sets both the access and the modification time.
  EXPECT_EQ(info.st_atime, info.st_mtime);
  EXPECT_EQ(platform::setFileTimes(path("missing"), fatDate, fatTime), ENOENT);
}

TEST_F(FileTest, OneDriveCAndTheCurrentDirectory) {
  // Drives count from 1 for A, so C is 3, the one number that setDefaultDisk accepts here.
  EXPECT_EQ(platform::queryCurrentDisk(), 3u);
  EXPECT_EQ(platform::setDefaultDisk(3), platform::noError);
  EXPECT_EQ(platform::setDefaultDisk(4), 15);
  EXPECT_EQ(platform::setDefaultDisk(1), 15);

  // The current directory belongs to the whole process, so it is remembered here and put back at
  // the end for the tests that follow.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  // The host reports the current directory with links resolved; comparing with the unresolved path
  // would fail where the temporary folder lies behind a link.
  const std::string canonical = QDir(dir.path()).canonicalPath().toStdString();
  // The path mixes both separators after the drive, such as C:/tmp/x\sub, and the answer comes
  // back as tmp/x/sub.
  ASSERT_EQ(platform::setCurrentDir("C:" + canonical + "\\sub"), platform::noError);
  std::string current;
  ASSERT_EQ(platform::queryCurrentDir(current), platform::noError);
  EXPECT_EQ(current, canonical.substr(1) + "/sub") << "no leading slash";
  EXPECT_EQ(platform::setCurrentDir(".."), platform::noError);
  ASSERT_EQ(platform::queryCurrentDir(current), platform::noError);
  EXPECT_EQ(current, canonical.substr(1));
  // An empty path is refused and does not mean "stay here".
  EXPECT_EQ(platform::setCurrentDir(""), ENOENT);
  EXPECT_EQ(platform::setCurrentDir("D:\\pics"), ENOENT);
  // A bare C: leads to the root, and the root without its leading slash is the empty string.
  EXPECT_EQ(platform::setCurrentDir("C:"), platform::noError);
  ASSERT_EQ(platform::queryCurrentDir(current), platform::noError);
  EXPECT_EQ(current, "");
  QDir::setCurrent(before);
}

// What may stand under a name the program writes: nothing is followed,
// nothing is waited on, nothing but a plain file is opened.
enum class Planted { symbolicLink, fifo, folder };

// The words printed here also become part of the test names, so they must be made of letters,
// digits or underscores.
void PrintTo(Planted planted, std::ostream* out) {
  *out << (planted == Planted::symbolicLink ? "symbolicLink"
           : planted == Planted::fifo       ? "fifo"
                                            : "folder");
}

class PlantedTest : public FileTest, public testing::WithParamInterface<Planted> {
 protected:
  // Plants the thing under name; a link points at "target", which holds
  // "precious".
  void plant(const std::string& name) {
    switch (GetParam()) {
      case Planted::symbolicLink:
        writeText("target", "precious");
        ASSERT_EQ(::symlink(path("target").c_str(), path(name).c_str()), 0);
        break;
      case Planted::fifo:
        // Nobody opens the other end of this fifo, so code that opened it in the ordinary blocking
        // way would hang the test.
        ASSERT_EQ(::mkfifo(path(name).c_str(), 0666), 0);
        break;
      case Planted::folder:
        ASSERT_EQ(::mkdir(path(name).c_str(), 0777), 0);
        break;
    }
  }
  // ASSERT macros leave the enclosing function with a bare return, so a helper that uses them has
  // to return void.
  void writeText(const std::string& name, const std::string& text) const {
    platform::File file;
    ASSERT_EQ(file.create(path(name), platform::File::Create::replaceIfExists), platform::noError);
    std::size_t written = 0;
    ASSERT_EQ(file.write(text.data(), text.size(), written), platform::noError);
  }
  // A failed open gives "(none)", which then shows up in the caller's comparison. The buffer takes
  // at most 64 bytes, enough for the short texts planted here.
  std::string readText(const std::string& name) const {
    platform::File file;
    if (file.openForReading(path(name)) != platform::noError) return "(none)";
    char buffer[64];
    std::size_t got = 0;
    file.read(buffer, sizeof buffer, got);
    return std::string(buffer, got);
  }
  void expectUntouched(const std::string& name) const {
    struct stat info {};
    // lstat looks at the name itself; stat would follow the link and describe its target.
    ASSERT_EQ(::lstat(path(name).c_str(), &info), 0);
    switch (GetParam()) {
      case Planted::symbolicLink:
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        // The link surviving is not enough: opening through it with truncation would leave the
        // link in place and empty its target.
        EXPECT_EQ(readText("target"), "precious");
        break;
      case Planted::fifo:
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        break;
      case Planted::folder:
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        break;
    }
  }
};

TEST_P(PlantedTest, AStagedFileRefusesTheNameInEitherMode) {
  plant("picture.jpg");
  for (const auto existing :
       {platform::StagedFile::Existing::keep, platform::StagedFile::Existing::replace}) {
    platform::StagedFile file;
    EXPECT_EQ(file.create(path("picture.jpg"), existing), platform::notRegularFile);
    // The refusal comes at create, before a temporary name has been settled on, so there is
    // nothing to clean up.
    EXPECT_TRUE(file.stagedPath().empty());
  }
  expectUntouched("picture.jpg");
}

TEST_P(PlantedTest, AFileOpensOnlyAPlainFile) {
  plant("PHOVA.LOG");
  platform::File file;
  const int created = file.create(path("PHOVA.LOG"), platform::File::Create::replaceIfExists);
  EXPECT_NE(created, platform::noError);
  EXPECT_FALSE(file.isOpen());
  // For a folder the exact code of a failed create is left open and failure alone is required;
  // opening for reading gives notRegularFile for the folder too.
  if (GetParam() != Planted::folder) {
    EXPECT_EQ(created, platform::notRegularFile);
  }
  EXPECT_EQ(file.openForReading(path("PHOVA.LOG")), platform::notRegularFile);
  expectUntouched("PHOVA.LOG");
}

// The last argument names the cases, so a failure reads as AFileOpensOnlyAPlainFile/fifo and not
// as a bare index.
INSTANTIATE_TEST_SUITE_P(Things, PlantedTest,
                         testing::Values(Planted::symbolicLink, Planted::fifo, Planted::folder),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  // A directory iterator promises no order, so sorting is what makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileTest, AStagedFileAppearsUnderItsNameOnlyWhenCommitted) {
  platform::StagedFile file;
  ASSERT_EQ(file.create(path("a.jpg"), platform::StagedFile::Existing::keep), platform::noError);
  std::size_t written = 0;
  ASSERT_EQ(file.write("pic", 3, written), platform::noError);
  EXPECT_EQ(file.size(), 3u);
  // Before the commit the folder holds a single entry, the final name followed by a dot, some
  // middle part and .part.
  const auto staged = namesIn(path(""));
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(staged[0].starts_with("a.jpg.") && staged[0].ends_with(".part")) << staged[0];
  EXPECT_EQ(file.stagedPath(), path(staged[0]));

  ASSERT_EQ(file.commit(), platform::noError);
  EXPECT_EQ(namesIn(path("")), std::vector<std::string>{"a.jpg"});
  struct stat info {};
  ASSERT_EQ(::stat(path("a.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 3);
}

// The names staged files are written under are known as such, whatever the
// final name, so that no picture is ever given one; final names are not.
TEST_F(FileTest, AStagedFilesNameIsKnownForOne) {
  // The 250-letter name leaves too little room for a suffix, and the last name already looks
  // staged, so it is the one for which the final name itself is recognised.
  for (const std::string& name : std::vector<std::string>{
           "a.jpg", "PHOVA.LOG", "noext", ".hidden", std::string(250, 'x'), "b.JPG.abcdef.part"}) {
    SCOPED_TRACE(name.substr(0, 20));
    // Each round's file is dropped without a commit, which removes it and lets the next round
    // again find exactly one name.
    platform::StagedFile file;
    ASSERT_EQ(file.create(path(name), platform::StagedFile::Existing::keep), platform::noError);
    const auto names = namesIn(path(""));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(platform::isStagedFileName(names[0])) << names[0];
    EXPECT_EQ(platform::isStagedFileName(name), name.ends_with(".part"));
  }
}

TEST_F(FileTest, AStagedFileKeepsOrReplacesAPlainFileAsAsked) {
  {
    platform::File old;
    ASSERT_EQ(old.create(path("a.jpg"), platform::File::Create::failIfExists), platform::noError);
    std::size_t written = 0;
    old.write("old", 3, written);
  }
  platform::StagedFile kept;
  EXPECT_EQ(kept.create(path("a.jpg"), platform::StagedFile::Existing::keep), EEXIST);
  platform::StagedFile replacing;
  ASSERT_EQ(replacing.create(path("a.jpg"), platform::StagedFile::Existing::replace),
            platform::noError);
  std::size_t written = 0;
  replacing.write("newer", 5, written);
  // Sizes tell the two contents apart: 3 bytes for "old" before the commit, 5 for "newer" after
  // it.
  EXPECT_EQ(std::filesystem::file_size(path("a.jpg")), 3u) << "the old one until the commit";
  ASSERT_EQ(replacing.commit(), platform::noError);
  EXPECT_EQ(std::filesystem::file_size(path("a.jpg")), 5u);
  EXPECT_EQ(namesIn(path("")), std::vector<std::string>{"a.jpg"});
}

TEST_F(FileTest, AStagedFileNeverReplacesOneThatAppearedMeanwhile) {
  platform::StagedFile file;
  ASSERT_EQ(file.create(path("a.jpg"), platform::StagedFile::Existing::keep), platform::noError);
  std::size_t written = 0;
  file.write("mine", 4, written);
  {
    platform::File other;
    ASSERT_EQ(other.create(path("a.jpg"), platform::File::Create::failIfExists), platform::noError);
    other.write("theirs!", 7, written);
  }
  // The check made at create is out of date by now, so the commit has to notice the newcomer
  // itself. The 7 bytes of "theirs!" against the 4 of "mine" show whose file stayed.
  EXPECT_EQ(file.commit(), EEXIST);
  EXPECT_EQ(std::filesystem::file_size(path("a.jpg")), 7u);
  EXPECT_EQ(namesIn(path("")), std::vector<std::string>{"a.jpg"}) << "the staged one is gone";
}

TEST_F(FileTest, AnUncommittedStagedFileGoesUnlessKept) {
  std::string kept;
  {
    platform::StagedFile dropped;
    ASSERT_EQ(dropped.create(path("a.jpg"), platform::StagedFile::Existing::keep),
              platform::noError);
    platform::StagedFile partial;
    ASSERT_EQ(partial.create(path("b.jpg"), platform::StagedFile::Existing::keep),
              platform::noError);
    std::size_t written = 0;
    partial.write("pa", 2, written);
    // Keeping gives up the removal at destruction and returns the path where the bytes lie, still
    // under the staged name and not under b.jpg. The file that was neither kept nor committed
    // disappears at the end of the block.
    kept = partial.keep();
  }
  const auto names = namesIn(path(""));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(path(names[0]), kept);
  EXPECT_TRUE(names[0].starts_with("b.jpg.")) << names[0];
}

TEST_F(FileTest, AStagedFileOfALongNameStaysWithinTheNameLimit) {
  // Appending even the shortest suffix, a dot and .part, would give 250 + 6 = 256 bytes, one more
  // than the 255 that common file systems allow in a name.
  const std::string name(250, 'x');
  platform::StagedFile file;
  ASSERT_EQ(file.create(path(name), platform::StagedFile::Existing::keep), platform::noError);
  ASSERT_EQ(file.commit(), platform::noError);
  EXPECT_TRUE(std::filesystem::exists(path(name)));
}

TEST_F(FileTest, AStagedFileNeedsAName) {
  platform::StagedFile file;
  // The path ends in a slash, so there is no name to stage under; which error comes back is left
  // open.
  EXPECT_NE(file.create(path(""), platform::StagedFile::Existing::replace), platform::noError);
  EXPECT_EQ(file.create(path("missing/a.jpg"), platform::StagedFile::Existing::keep), ENOENT);
  EXPECT_TRUE(namesIn(path("")).empty());
}

// A file-size limit makes a write fail with EFBIG once the program ignores
// SIGXFSZ, as it does; nothing is left under the final name.
TEST_F(FileTest, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProgram) {
  // The limit and the ignored signal apply to a whole process, and a lowered hard limit cannot
  // ordinarily be raised again, so they are confined to a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The exit status reports the result to the parent: 2 if create failed, 1 if the write behaved
    // differently, 0 if it went as expected.
    int outcome = 2;
    {
      // The inner block matters because _exit runs no destructors: the staged file must be
      // destroyed before it. For the same reason the child's copy of the fixture does not delete
      // the folder that the parent still has to list.
      platform::StagedFile file;
      if (file.create(path("big.jpg"), platform::StagedFile::Existing::keep) == 0) {
        const std::vector<char> bytes(3000, 'x');
        std::size_t written = 0;
        const int rc = file.write(bytes.data(), bytes.size(), written);
        // Of the 3000 bytes the first 1000 fit under the limit and the rest fail, so the count
        // must be filled in even when the call returns an error.
        outcome = rc == EFBIG && written == 1000 ? 0 : 1;
      }
    }
    ::_exit(outcome);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(namesIn(path("")).empty()) << "nothing under the final name, nothing staged";
}

}  // namespace
