#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include "platform/File.h"

namespace {

struct PathCase {
  const char* path;
  std::optional<std::string> host;
};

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

class FileTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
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
  EXPECT_EQ(file.write("x", 1, written), EBADF);

  platform::File again;
  EXPECT_EQ(again.create(path("a.bin"), platform::File::Create::failIfExists), EEXIST);
  ASSERT_EQ(again.create(path("a.bin"), platform::File::Create::replaceIfExists),
            platform::noError);
  ASSERT_EQ(again.write("hi", 2, written), platform::noError);
  platform::File moved = std::move(again);
  EXPECT_FALSE(again.isOpen());
  EXPECT_TRUE(moved.isOpen());
  moved.close();

  platform::File reader;
  ASSERT_EQ(reader.openForReading(path("a.bin")), platform::noError);
  char buffer[16] = {};
  std::size_t got = 0;
  ASSERT_EQ(reader.read(buffer, sizeof buffer, got), platform::noError);
  EXPECT_EQ(std::string(buffer, got), "hi") << "replaceIfExists truncates";

  EXPECT_EQ(reader.openForReading(path("none")), ENOENT);
  EXPECT_EQ(reader.openForReading("D:\\none"), ENOENT);
}

TEST_F(FileTest, DeleteAndPathInformation) {
  platform::File file;
  ASSERT_EQ(file.create(path("gone"), platform::File::Create::failIfExists), platform::noError);
  file.close();
  EXPECT_EQ(platform::queryPathInfo(path("gone")), platform::noError);
  EXPECT_EQ(platform::deleteFile(path("gone")), platform::noError);
  EXPECT_EQ(platform::queryPathInfo(path("gone")), ENOENT);
  EXPECT_EQ(platform::deleteFile(path("gone")), ENOENT);
  EXPECT_EQ(platform::queryPathInfo("E:\\x"), ENOENT);
}

TEST_F(FileTest, FileTimesComeFromFatWordsInLocalTime) {
  platform::File file;
  ASSERT_EQ(file.create(path("dated"), platform::File::Create::failIfExists), platform::noError);
  file.close();
  // 1999-07-14 13:45:58: date (19 << 9) | (7 << 5) | 14, time (13 << 11) | (45 << 5) | 29.
  const std::uint16_t fatDate = (19 << 9) | (7 << 5) | 14;
  const std::uint16_t fatTime = (13 << 11) | (45 << 5) | 29;
  ASSERT_EQ(platform::setFileTimes(path("dated"), fatDate, fatTime), platform::noError);
  struct stat info {};
  ASSERT_EQ(stat(path("dated").c_str(), &info), 0);
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1999);
  EXPECT_EQ(local.tm_mon + 1, 7);
  EXPECT_EQ(local.tm_mday, 14);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 58);
  EXPECT_EQ(info.st_atime, info.st_mtime);
  EXPECT_EQ(platform::setFileTimes(path("missing"), fatDate, fatTime), ENOENT);
}

TEST_F(FileTest, OneDriveCAndTheCurrentDirectory) {
  EXPECT_EQ(platform::queryCurrentDisk(), 3u);
  EXPECT_EQ(platform::setDefaultDisk(3), platform::noError);
  EXPECT_EQ(platform::setDefaultDisk(4), 15);
  EXPECT_EQ(platform::setDefaultDisk(1), 15);

  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  const std::string canonical = QDir(dir.path()).canonicalPath().toStdString();
  ASSERT_EQ(platform::setCurrentDir("C:" + canonical + "\\sub"), platform::noError);
  std::string current;
  ASSERT_EQ(platform::queryCurrentDir(current), platform::noError);
  EXPECT_EQ(current, canonical.substr(1) + "/sub") << "no leading slash";
  EXPECT_EQ(platform::setCurrentDir(".."), platform::noError);
  ASSERT_EQ(platform::queryCurrentDir(current), platform::noError);
  EXPECT_EQ(current, canonical.substr(1));
  EXPECT_EQ(platform::setCurrentDir(""), ENOENT);
  EXPECT_EQ(platform::setCurrentDir("D:\\pics"), ENOENT);
  EXPECT_EQ(platform::setCurrentDir("C:"), platform::noError);
  ASSERT_EQ(platform::queryCurrentDir(current), platform::noError);
  EXPECT_EQ(current, "");
  QDir::setCurrent(before);
}

}  // namespace
