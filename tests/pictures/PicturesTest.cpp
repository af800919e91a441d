/*
 * Checks the records that describe pictures on a camera and the store that lists them. The first
 * tests build records through the constructors for the different camera families and compare
 * names, numbers, sizes and dates. The later ones put shared records into a store and look at
 * searching, renumbering, thumbnails and file names. A record keeps the camera's own name beside
 * the name used for the file, and the store keeps the file names within one list distinct.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <vector>

#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"

namespace {

// The value of every byte in the bitmap shown before a picture has its own thumbnail.
constexpr std::uint8_t grey = 204;

// Gives each test a fresh, empty store.
class ImageRecordTest : public testing::Test {
 protected:
  // Month names such as "Jul" are compared below, so a name formatted through the locale must not
  // depend on the machine's language.
  void SetUp() override { std::setlocale(LC_TIME, "C"); }
  // Returns the pointer it stored, so that a test can watch the store change the very same record.
  std::shared_ptr<ImageRecord> add(std::shared_ptr<ImageRecord> record) {
    store.add(record);
    return record;
  }

  ImageStore store;
};

// The letter tells the place, m for memory and c for card, and the number is padded to seven
// digits. Longer numbers keep their last seven: 123456789 gives 3456789. The numeric fields still
// hold the full number.
TEST_F(ImageRecordTest, Dc25NamesComeFromPlaceAndSevenDigits) {
  struct Case {
    std::uint32_t number;
    bool onCard;
    const char* name;
  };
  const Case cases[] = {{12, false, "m0000012.dc2"},
                        {503, true, "c0000503.dc2"},
                        {0, false, "m0000000.dc2"},
                        {123456789, true, "c3456789.dc2"}};
  for (const Case& c : cases) {
    const ImageRecord record(c.number, 4096, c.onCard, !c.onCard);
    EXPECT_EQ(record.fileName, c.name);
    EXPECT_EQ(record.cameraFileName, c.name);
    EXPECT_EQ(record.recordNumber, static_cast<std::int32_t>(c.number));
    EXPECT_EQ(record.cameraNumber, c.number);
    EXPECT_EQ(record.onCard, c.onCard);
    EXPECT_EQ(record.inMemory, !c.onCard);
    EXPECT_EQ(record.sizeText, "4096");
    EXPECT_EQ(record.drive, 0u);
    EXPECT_EQ(record.cameraPath, "");
  }
}

// The third argument makes the name, not the first: 41 gives 00000041 although the record number
// is 7. Eight digits are kept, so 123456789 loses its leading 1. With size and number both 0 the
// extension is cam instead of jpg.
TEST_F(ImageRecordTest, ProjectONamesComeFromTheirNumberInEightDigits) {
  EXPECT_EQ(ImageRecord(7, 1000, 41).fileName, "00000041.jpg");
  EXPECT_EQ(ImageRecord(8, 1000, 999999).fileName, "00999999.jpg");
  EXPECT_EQ(ImageRecord(9, 0, 0).fileName, "00000000.cam");

  const ImageRecord own(123456789, 5, 123456789);
  EXPECT_EQ(own.fileName, "23456789.jpg");
  EXPECT_EQ(own.cameraFileName, own.fileName);
  EXPECT_EQ(own.recordNumber, 123456789);
  EXPECT_EQ(own.cameraNumber, 123456789u);
  EXPECT_EQ(own.onCard, 0);
  EXPECT_EQ(own.inMemory, 1);
}

TEST_F(ImageRecordTest, DigitaAndKodakRecordsNumberOnAcrossConnections) {
  // The counter is shared by all records and may have been moved on by other tests in the same
  // process, so the numbers are compared relative to its present value.
  const std::uint32_t first = ImageRecord::nextRecordNumber;
  const ImageRecord a(2, "/DCIM/100KODAK/", "DCP_0001.JPG", 1234);
  const ImageRecord b("\\DCIM\\", "DCP_0002.JPG", 99, 0, 0, true, false);
  const ImageRecord c(1, "/DCIM/", "DCP_0003.JPG", 5);
  EXPECT_EQ(a.recordNumber, static_cast<std::int32_t>(first));
  EXPECT_EQ(b.recordNumber, static_cast<std::int32_t>(first + 1));
  EXPECT_EQ(c.recordNumber, static_cast<std::int32_t>(first + 2));
  EXPECT_EQ(c.cameraNumber, first + 2);
  // Three records took three numbers, whichever of the two constructors made them.
  EXPECT_EQ(ImageRecord::nextRecordNumber, first + 3);
  EXPECT_EQ(a.drive, 2u);
  EXPECT_EQ(a.onCard, 1);
  EXPECT_EQ(a.inMemory, 0);
  EXPECT_EQ(a.cameraPath, "/DCIM/100KODAK/");
  EXPECT_EQ(b.cameraPath, "\\DCIM\\");
  EXPECT_EQ(b.sizeText, "99");
  // The largest 32-bit size; treated as signed it would read -1.
  const ImageRecord large(1, "", "x", 0xFFFFFFFF);
  EXPECT_EQ(large.size, 0xFFFFFFFFu);
  EXPECT_EQ(large.sizeText, "4294967295") << "sizes are unsigned from the list on";
}

// Slashes, backslashes, colons and line breaks turn into underscores, so the name cannot lead into
// another folder: "../../etc/passwd" becomes one plain name. A name made up of "." or ".." has its
// dots replaced, and an empty one becomes "_". Dots elsewhere stay, as in "...jpg".
TEST_F(ImageRecordTest, CameraNamesBecomePlainFileNamesButStayKnownToTheCamera) {
  struct Case {
    const char* camera;
    const char* file;
  };
  const Case cases[] = {{"DCP_0001.JPG", "DCP_0001.JPG"},
                        {"../../etc/passwd", ".._.._etc_passwd"},
                        {"..\\up.jpg", ".._up.jpg"},
                        {"C:\\AUTOEXEC.BAT", "C__AUTOEXEC.BAT"},
                        {"..", "__"},
                        {".", "_"},
                        {"", "_"},
                        {"new\nline", "new_line"},
                        {"...jpg", "...jpg"}};
  for (const Case& c : cases) {
    const ImageRecord digita(1, "/DCIM/", c.camera, 1);
    const ImageRecord kodak("/DCIM/", c.camera, 1, 0, 0, true, false);
    EXPECT_EQ(digita.fileName, c.file);
    EXPECT_EQ(kodak.fileName, c.file);
    EXPECT_EQ(digita.cameraFileName, c.camera) << "the camera is addressed by its own name";
    EXPECT_EQ(kodak.cameraFileName, c.camera);
  }
}

// The date word holds the years since 1980 above bit 9, the month above bit 5 and the day below;
// the time word holds hours above bit 11, minutes above bit 5 and seconds halved. So 19, 7 and 14
// give 14 July 1999, and a stored 29 means 58 seconds.
TEST_F(ImageRecordTest, KodakDatesAndTimesComeFromFatWords) {
  struct Case {
    std::uint16_t date, time;
    int day, month, year, hour, minute, second;
    const char* dateText;
    const char* timeText;
  };
  const Case cases[] = {
      {(19 << 9) | (7 << 5) | 14, (13 << 11) | (45 << 5) | 29, 14, 7, 1999, 13, 45, 58,
       "14 Jul 1999", "13:45:58"},
      {0, 0, 0, 0, 1980, 0, 0, 0, "00 ??? 1980", "00:00:00"},
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 31, 12, 2107, 23, 59, 58,
       "31 Dec 2107", "23:59:58"},
      {(20 << 9) | (13 << 5) | 1, (31 << 11), 1, 13, 2000, 31, 0, 0, "01 ??? 2000", "07:00:00"},
      {(20 << 9) | (1 << 5) | 2, (63 << 5) | 31, 2, 1, 2000, 0, 63, 62, "02 Jan 2000", "01:04:02"},
  };
  for (const Case& c : cases) {
    const ImageRecord record("/", "a.jpg", 1, c.date, c.time, true, false);
    EXPECT_EQ(record.day, c.day);
    EXPECT_EQ(record.month, c.month);
    EXPECT_EQ(record.year, c.year);
    EXPECT_EQ(record.hour, c.hour);
    EXPECT_EQ(record.minute, c.minute);
    EXPECT_EQ(record.second, c.second);
    EXPECT_EQ(record.dateText, c.dateText);
    EXPECT_EQ(record.timeText, c.timeText);
  }
}

// The clock is read once here and again by the constructor, so seconds may pass in between. Hence
// year and month are compared by value and the texts by length: 11 for "14 Jul 1999" and 8 for
// "13:45:58".
TEST_F(ImageRecordTest, RecordsDatedNowUseTheLocalClock) {
  const std::time_t before = std::time(nullptr);
  const ImageRecord record(1, 1, true, false);
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(record.year, local.tm_year + 1900);
  EXPECT_EQ(record.month, local.tm_mon + 1);
  EXPECT_EQ(record.dateText.size(), 11u) << record.dateText;
  EXPECT_EQ(record.timeText.size(), 8u) << record.timeText;
}

// An empty store and an unknown number both give null. With two records numbered 5, the one added
// first is found.
TEST_F(ImageRecordTest, FindGivesTheFirstRecordWithTheNumber) {
  EXPECT_EQ(store.find(5), nullptr);
  add(std::make_shared<ImageRecord>(4, 10, 4));
  const auto wanted = add(std::make_shared<ImageRecord>(5, 10, 5));
  add(std::make_shared<ImageRecord>(5, 20, 5));
  EXPECT_EQ(store.find(5), wanted);
  EXPECT_EQ(store.find(6), nullptr);
}

// Numbers equal to or above the given one drop by one: after 2, the cameras' numbers 1, 2, 3 are
// 1, 1, 2. The record with the number itself is lowered too, as the store does not remove it here.
TEST_F(ImageRecordTest, RenumberingLowersCameraNumbersFromTheDeletedOneUp) {
  const auto one = add(std::make_shared<ImageRecord>(1, 10, 1));
  const auto two = add(std::make_shared<ImageRecord>(2, 10, 2));
  const auto three = add(std::make_shared<ImageRecord>(3, 10, 3));
  store.renumberAfterDelete(2);
  EXPECT_EQ(one->cameraNumber, 1u);
  EXPECT_EQ(two->cameraNumber, 1u);
  EXPECT_EQ(three->cameraNumber, 2u);
  EXPECT_EQ(three->recordNumber, 3) << "record numbers never change";
  EXPECT_EQ(three->fileName, "00000003.jpg");
  // With 0 as the limit all three records are lowered, which takes the first one down to 0.
  store.renumberAfterDelete(0);
  EXPECT_EQ(one->cameraNumber, 0u);
  EXPECT_EQ(three->cameraNumber, 1u);
}

// Both marks run on one record in turn, so the second bar must cover the first completely: blue
// for started, then red for transferred.
TEST_F(ImageRecordTest, TransferBarsPaintTheBottomTwoRows) {
  const auto record = add(std::make_shared<ImageRecord>(1, 10, true, false));
  for (const std::uint8_t byte : store.thumbnail(*record)) ASSERT_EQ(byte, 204);
  struct Bar {
    void (ImageStore::*mark)(ImageRecord&);
    std::uint8_t blue, green, red;
  };
  std::vector<ImageStore::Change::Kind> heard;
  // Set after the record was added, so that the list holds nothing but the changes made by the two
  // marks.
  store.setListener([&](const ImageStore::Change& change) { heard.push_back(change.kind); });
  for (const Bar& bar : {Bar{&ImageStore::markTransferStarted, 255, 0, 0},
                         Bar{&ImageStore::markTransferred, 0, 0, 255}}) {
    (store.*bar.mark)(*record);
    const auto pixels = store.thumbnail(*record);
    // 96 x 72 pixels of three bytes, the bottom row first.
    ASSERT_EQ(pixels.size(), 20736u);
    // Steps through the pixels three bytes at a time. A row has 96 * 3 = 288 bytes, so the bottom
    // two rows are the first 576; the rest must still be grey.
    for (std::size_t i = 0; i < 20736; i += 3) {
      if (i < 576) {
        ASSERT_EQ(pixels[i], bar.blue) << i;
        ASSERT_EQ(pixels[i + 1], bar.green) << i;
        ASSERT_EQ(pixels[i + 2], bar.red) << i;
      } else {
        ASSERT_EQ(pixels[i], 204) << i;
      }
    }
  }
  EXPECT_EQ(heard, std::vector(2, ImageStore::Change::Kind::changed)) << "repainted each time";
  const auto other = add(std::make_shared<ImageRecord>(2, 10, true, false));
  // The grey bitmap is shared by records without a thumbnail, so a bar painted straight into it
  // would turn up here.
  EXPECT_EQ(store.thumbnail(*other)[0], grey) << "a bar marks its own record only";
}

// After the first record receives a black bitmap, the second must still show grey; setting one
// thumbnail must not write into the shared pixels.
TEST_F(ImageRecordTest, RecordsShareOneEmptyBitmapUntilTheirOwnArrives) {
  const auto first = add(std::make_shared<ImageRecord>(1, 10, true, false));
  const auto second = add(std::make_shared<ImageRecord>(2, 10, true, false));
  EXPECT_EQ(store.thumbnailPixels(*first), store.thumbnailPixels(*second));
  ImageRecord::Thumbnail black{};
  store.setThumbnail(*first, black);
  EXPECT_NE(store.thumbnailPixels(*first), store.thumbnailPixels(*second));
  EXPECT_EQ(store.thumbnail(*first)[100], 0);
  EXPECT_EQ(store.thumbnail(*second)[100], grey);
}

// No two records of a list are written under one name: camera names the
// safe-name rule maps together, the same name listed twice, names that only
// letter case tells apart.
TEST_F(ImageRecordTest, EachRecordOfTheListGetsAFileNameOfItsOwn) {
  struct Case {
    std::vector<const char*> camera;
    std::vector<const char*> files;
  };
  const Case cases[] = {
      {{"A/B.JPG", "A_B.JPG", "A:B.JPG"}, {"A_B.JPG", "A_B~2.JPG", "A_B~3.JPG"}},
      {{"DCP00001.JPG", "DCP00001.JPG"}, {"DCP00001.JPG", "DCP00001~2.JPG"}},
      {{"pic.jpg", "PIC.JPG"}, {"pic.jpg", "PIC~2.JPG"}},
      {{"NOEXT", "NOEXT", "NOEXT~2"}, {"NOEXT", "NOEXT~2", "NOEXT~2~2"}},
      {{".hidden", ".hidden"}, {".hidden", ".hidden~2"}},
      {{"a.b.c", "a.b.c"}, {"a.b.c", "a.b~2.c"}},
  };
  for (const Case& c : cases) {
    // A new store for each case, since names must be distinct only within one list.
    ImageStore list;
    for (const char* name : c.camera) {
      list.add(std::make_shared<ImageRecord>("\\DCIM\\", name, 1, 0, 0, true, false));
    }
    // The records come in the order they were added, which lets them be matched with the expected
    // names by index.
    const auto records = list.records();
    ASSERT_EQ(records.size(), c.files.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(list.fileName(*records[i]), c.files[i]) << i;
      EXPECT_EQ(records[i]->cameraFileName, c.camera[i]) << "the camera keeps its own name";
    }
  }
}

TEST_F(ImageRecordTest, ARenameOntoANameInUseOrDuringATransferIsRefused) {
  const auto first =
      add(std::make_shared<ImageRecord>("\\DCIM\\", "ONE.JPG", 1, 0, 0, true, false));
  const auto second =
      add(std::make_shared<ImageRecord>("\\DCIM\\", "TWO.JPG", 1, 0, 0, true, false));
  // Differs from the first record's "ONE.JPG" in letter case alone, which is enough to refuse it.
  // The old name must survive the refusal.
  EXPECT_EQ(store.rename(*second, "one.jpg"), ImageStore::Rename::nameTaken);
  EXPECT_EQ(store.fileName(*second), "TWO.JPG");
  // A record does not stand in its own way: changing just the case of its name is allowed.
  EXPECT_EQ(store.rename(*first, "one.JPG"), ImageStore::Rename::done) << "its own name";
  EXPECT_EQ(store.rename(*second, "holiday.jpg"), ImageStore::Rename::done);
  EXPECT_EQ(store.fileName(*second), "holiday.jpg");
  // While this mark is set even a free name is refused, with a result of its own, and the name
  // stays.
  store.setReadOnly(*second, true);
  EXPECT_EQ(store.rename(*second, "other.jpg"), ImageStore::Rename::readOnly);
  EXPECT_EQ(store.fileName(*second), "holiday.jpg");
  // A record added later keeps clear of the new name too.
  const auto third =
      add(std::make_shared<ImageRecord>("\\DCIM\\", "HOLIDAY.JPG", 1, 0, 0, true, false));
  // The comparison uses the new name "holiday.jpg" and ignores case, so the added record has to
  // step aside.
  EXPECT_EQ(store.fileName(*third), "HOLIDAY~2.JPG");
}

}  // namespace
