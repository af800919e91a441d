/*
 * Tests the camera base class without a connection thread: byte swapping, the log's text helpers,
 * file dates, record lookup and the lines a driver logs. A test driver is made over the fixture's
 * host, which supplies the settings, the picture store, the status field and the log lines that
 * are read back. Settings have to be changed before the driver is made, since its constructor
 * already logs the model name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <ostream>

#include "camera/LogText.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"

namespace test {
namespace {

TEST(ByteSwap, ReversesTheBytesInMemory) {
  const std::array<std::uint8_t, 4> bytes{0x12, 0x34, 0x56, 0x78};
  std::uint32_t value = 0;
  // Copying through memory makes the expected order hold on little-endian and big-endian machines
  // alike.
  std::memcpy(&value, bytes.data(), bytes.size());
  const std::uint32_t swapped = Camera::swapLong(value);
  std::array<std::uint8_t, 4> out{};
  std::memcpy(out.data(), &swapped, out.size());
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));

  EXPECT_EQ(Camera::swapShort(0x1234), 0x3412);
  EXPECT_EQ(Camera::swapShort(0xFF00), 0x00FF);
  EXPECT_EQ(Camera::swapLong(0x000000FFu), 0xFF000000u);
}

TEST(LogText, WritesBytesInHexBinaryAndTraces) {
  EXPECT_EQ(logText::hex(0x00), "00");
  EXPECT_EQ(logText::hex(0xE3), "E3");
  EXPECT_EQ(logText::hex(0x5d), "5D");
  EXPECT_EQ(logText::binary(0x00), "00000000");
  EXPECT_EQ(logText::binary(0x81), "10000001");
  EXPECT_EQ(logText::binary(0x4C), "01001100");
  const std::uint8_t bytes[] = {0x1B, 0xA0, 0x00};
  EXPECT_EQ(logText::trace("<<", bytes, 3), "<< 0x1B 0xA0 0x00");
  // A count of 0 leaves the prefix alone, without a trailing blank.
  EXPECT_EQ(logText::trace(">>", bytes, 0), ">>");
}

// The date put into the record, and the two parts of it that may come back changed: 59 seconds are
// stored as 58, and the year 2108 comes back as 1980.
struct FileDateCase {
  int year, month, day, hour, minute, second;
  int storedYear, storedSecond;
};

void PrintTo(const FileDateCase& c, std::ostream* os) {
  *os << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
      << c.second;
}

class FileDateTest : public HostFixture, public testing::WithParamInterface<FileDateCase> {};

TEST_P(FileDateTest, StampsWriteAndAccessTimesInTwoSecondSteps) {
  const FileDateCase& c = GetParam();
  const std::string file = path("picture.jpg");
  std::ofstream(file) << "data";
  test::TestCamera camera(*host, std::make_shared<TestCamera::Script>());
  ImageRecord record("\\DCIM", "picture.jpg", 4, 0, 0, true, false);
  record.year = c.year;
  record.month = c.month;
  record.day = c.day;
  record.hour = c.hour;
  record.minute = c.minute;
  record.second = c.second;
  EXPECT_EQ(camera.setFileDate(file, record), 1);

  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // Both stamps have to carry the date. They are read as local time, because they are compared
  // with the record's fields without a time zone shift.
  for (const std::time_t stamp : {status.st_mtime, status.st_atime}) {
    std::tm local{};
    localtime_r(&stamp, &local);
    EXPECT_EQ(local.tm_year + 1900, c.storedYear);
    EXPECT_EQ(local.tm_mon + 1, c.month);
    EXPECT_EQ(local.tm_mday, c.day);
    EXPECT_EQ(local.tm_hour, c.hour);
    EXPECT_EQ(local.tm_min, c.minute);
    EXPECT_EQ(local.tm_sec, c.storedSecond);
  }
}

// Years count from 1980 in seven bits, so 2107 (127) is the last that fits, while 2108 gives 128
// and wraps to 0. An even second such as 0 stays as it is, and 31 goes down to 30.
INSTANTIATE_TEST_SUITE_P(Dates, FileDateTest,
                         testing::Values(FileDateCase{1999, 12, 31, 23, 59, 59, 1999, 58},
                                         FileDateCase{1980, 1, 1, 0, 0, 0, 1980, 0},
                                         FileDateCase{2107, 6, 15, 12, 30, 31, 2107, 30},
                                         // Only seven bits of the year are kept.
                                         FileDateCase{2108, 6, 15, 12, 30, 31, 1980, 30}));

class CameraLogTest : public HostFixture {};

TEST_F(CameraLogTest, AMissingFileIsLeftAloneAndStillSucceeds) {
  test::TestCamera camera(*host, std::make_shared<TestCamera::Script>());
  ImageRecord record("\\DCIM", "gone.jpg", 4, 0x2A21, 0x6000, true, false);
  EXPECT_EQ(camera.setFileDate(path("gone.jpg"), record), 1);
  EXPECT_FALSE(std::ifstream(path("gone.jpg")).good());
}

TEST_F(CameraLogTest, StatusTextsAlwaysReachTheFieldDetailsOnlyTheOpenLog) {
  test::TestCamera camera(*host, std::make_shared<TestCamera::Script>());
  camera.log("Working.", "detail one");
  EXPECT_TRUE(inOrder(lines(), {"Working.", "detail one"}));
  EXPECT_EQ(host->status(), "Working.");

  host->listening = false;
  // Without a status text only the log is addressed; the empty text in the next call does reach
  // the field and clears "Working.".
  camera.log(std::nullopt, "while closed");
  camera.log("", "cleared while closed");
  EXPECT_EQ(host->status(), "");
  host->listening = true;
  // The marker shows that the log is open again, so the missing lines were dropped and not merely
  // held back.
  camera.log(std::nullopt, "marker");
  const auto logged = lines();
  EXPECT_EQ(occurrences(logged, "marker"), 1);
  EXPECT_EQ(occurrences(logged, "while closed"), 0);
  EXPECT_EQ(occurrences(logged, "cleared while closed"), 0);
}

TEST_F(CameraLogTest, FindingARecordLogsTheSearchAndItsOutcome) {
  test::TestCamera camera(*host, std::make_shared<TestCamera::Script>());
  EXPECT_EQ(camera.findRecord(5), nullptr);
  EXPECT_EQ(after(lines(), "...looking for object number 5"),
            std::vector<std::string>{"WARNING: could not find object number 5"});

  // Two calls take the wanted record's camera number from 5 down to 3 while its object number
  // stays 5. The search must go by the object number and return the earlier of two matches.
  host->store.add(std::make_shared<ImageRecord>(4, 10, 4));
  const auto wanted = std::make_shared<ImageRecord>(5, 10, 5);
  host->store.add(wanted);
  host->store.add(std::make_shared<ImageRecord>(5, 20, 5));
  host->store.renumberAfterDelete(4);
  host->store.renumberAfterDelete(4);
  EXPECT_EQ(camera.findRecord(5), wanted) << "the first with that number";
  EXPECT_EQ(lines().back(), "...found object number 5 (using camera number 3)");
  EXPECT_EQ(camera.findRecord(0xFFFFFFFF), nullptr);
  EXPECT_EQ(lines().back(), "WARNING: could not find object number -1") << "signed decimal";
}

TEST_F(CameraLogTest, TheDriverAnnouncesItsModelAndItsEnd) {
  changeSettings([](ConnectionSettings& settings) { settings.cameraType = 9; });
  {
    test::TestCamera camera(*host, std::make_shared<TestCamera::Script>());
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(), "-> starting Camera::Camera with \"Kodak DC240\"");
  }
  ASSERT_FALSE(lines().empty());
  // The driver was destroyed at the end of the inner scope, which makes its closing line the last
  // one.
  EXPECT_EQ(lines().back(), "=> destructing camera connection object window");
}

}  // namespace
}  // namespace test
