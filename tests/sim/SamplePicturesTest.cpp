/*
 * Checks the two sources of simulated camera pictures. Generated ones must decode as JPEG, carry
 * rising dates and repeat for the same seed. Loaded ones come from a folder that the fixture makes
 * for each test and removes afterwards; they get short camera names and take their date from the
 * file's modification time. The last test pins the packing of date and time that the others unpack
 * or compare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "sim/JpegCodec.h"
#include "sim/SamplePictures.h"

namespace {

TEST(SamplePictures, AreRealJpegPicturesOfVariedSizesAndDates) {
  const std::vector<sim::Picture> pictures = sim::makeSamplePictures(6);
  ASSERT_EQ(pictures.size(), 6u);
  std::set<std::string> names;
  std::set<std::size_t> sizes;
  std::uint32_t previous = 0;
  for (const sim::Picture& picture : pictures) {
    names.insert(picture.name);
    sizes.insert(picture.bytes.size());
    EXPECT_GE(picture.bytes.size(), 80'000u) << picture.name;
    EXPECT_LE(picture.bytes.size(), 450'000u) << picture.name;
    EXPECT_TRUE(sim::JpegCodec::decode(picture.bytes, 96, 72).has_value()) << picture.name;
    const int year = 1980 + (picture.fatDate >> 9);
    const int month = (picture.fatDate >> 5) & 0x0F;
    const int day = picture.fatDate & 0x1F;
    const int hour = picture.fatTime >> 11;
    const int minute = (picture.fatTime >> 5) & 0x3F;
    EXPECT_EQ(year, 1999);
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << picture.name;
    EXPECT_TRUE(hour < 24 && minute < 60) << picture.name;
    // The date fills the upper 16 bits, so comparing two of these numbers compares the day first,
    // then the time.
    const std::uint32_t moment = (std::uint32_t{picture.fatDate} << 16) | picture.fatTime;
    EXPECT_GT(moment, previous) << "pictures are taken one after the other";
    previous = moment;
  }
  // The set is sorted, so begin() is the lowest name; the set sizes below show that no name or
  // byte count repeats.
  EXPECT_EQ(*names.begin(), "DCP00001.JPG");
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(sizes.size(), 6u);
}

TEST(SamplePictures, SameSeedSamePictures) {
  const auto first = sim::makeSamplePictures(2, 5);
  const auto second = sim::makeSamplePictures(2, 5);
  EXPECT_EQ(first[0].bytes, second[0].bytes);
  EXPECT_EQ(first[1].bytes, second[1].bytes);
  EXPECT_NE(sim::makeSamplePictures(1, 6)[0].bytes, first[0].bytes);
}

class PictureFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/phova-pictures-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void file(const std::string& name, const std::string& content, std::time_t modified = 0) {
    const std::string path = (folder / name).string();
    // The temporary stream closes at the end of this statement, so its write cannot disturb the
    // time that utime sets next.
    std::ofstream(path, std::ios::binary) << content;
    if (modified != 0) {
      const utimbuf times{modified, modified};
      ASSERT_EQ(::utime(path.c_str(), &times), 0);
    }
  }

  std::filesystem::path folder;
};

TEST_F(PictureFolderTest, ReadsFilesInNameOrderUnderCameraNames) {
  std::tm moment{};
  moment.tm_year = 2001 - 1900;
  moment.tm_mon = 4;
  moment.tm_mday = 17;
  moment.tm_hour = 14;
  moment.tm_min = 30;
  moment.tm_sec = 20;
  // -1 lets mktime work out daylight saving, so 14:30:20 stays the local time in any zone.
  moment.tm_isdst = -1;
  file("b.jpg", "second", std::mktime(&moment));
  file("a long holiday name.jpeg", "first");
  file("B.JPG", "third");
  std::filesystem::create_directory(folder / "sub");

  const std::vector<sim::Picture> pictures = sim::loadPictures(folder.string());
  ASSERT_EQ(pictures.size(), 3u);
  // Byte order puts B (0x42) before a (0x61) and b (0x62), so B.JPG comes first and keeps its
  // name.
  EXPECT_EQ(pictures[0].name, "B.JPG");
  EXPECT_EQ(std::string(pictures[0].bytes.begin(), pictures[0].bytes.end()), "third");
  EXPECT_EQ(pictures[1].name, "DCP00001.JPE");
  EXPECT_EQ(pictures[2].name, "DCP00002.JPG");  // b.jpg, whose name is taken
  // 17 May 2001 (21 << 9) | (5 << 5) | 17, 14:30:20 (14 << 11) | (30 << 5) | 10.
  EXPECT_EQ(pictures[2].fatDate, 0x2AB1);
  EXPECT_EQ(pictures[2].fatTime, 0x73CA);
}

TEST_F(PictureFolderTest, MissingFolderThrows) {
  EXPECT_THROW(sim::loadPictures((folder / "none").string()), std::runtime_error);
}

TEST(FatDateTime, PacksTheFields) {
  EXPECT_EQ(sim::fatDate(1999, 7, 3), 0x26E3);
  EXPECT_EQ(sim::fatTime(9, 12, 18), 0x4989);
  // Seconds are halved, rounding down: 59 gives 29, and (23 << 11) | (59 << 5) | 29 is 0xBF7D.
  EXPECT_EQ(sim::fatTime(23, 59, 59), 0xBF7D);
}

}  // namespace
