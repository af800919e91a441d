/*
 * Builds the record of one picture: its names, its size as number and text, and its date. Two
 * constructors generate the file name from numbers; the other two clean the camera's own name with
 * safeFileName and keep the raw one in cameraFileName. The FAT constructor decodes the camera's
 * date words, while the rest take the current local time. Records with a camera-given name draw
 * their number from one atomic counter.
 */
#include "pictures/ImageRecord.h"

#include <ctime>

std::atomic<std::uint32_t> ImageRecord::nextRecordNumber = 0;

// The bitmap is built once, on the first call, and the language makes that initialisation
// thread-safe. Later calls only hand out another owner of the same pixels.
std::shared_ptr<const ImageRecord::Thumbnail> ImageRecord::emptyThumbnail() {
  static const auto empty = [] {
    auto bitmap = std::make_shared<Thumbnail>();
    bitmap->fill(204);
    return std::shared_ptr<const Thumbnail>(std::move(bitmap));
  }();
  return empty;
}

namespace {

std::string formatted(const char* format, const std::tm& when) {
  char text[64];
  // strftime returns 0 when the result does not fit, which gives an empty string here.
  const std::size_t length = std::strftime(text, sizeof text, format, &when);
  return std::string(text, length);
}

// The number in width digits, zero-padded; longer numbers keep their last
// width digits.
std::string digits(std::uint32_t number, std::size_t width) {
  // For example, 42 in 7 digits gives "0000042", and 123456789 in 8 digits gives "23456789".
  std::string text = std::to_string(number);
  if (text.size() < width) return std::string(width - text.size(), '0') + text;
  return text.substr(text.size() - width);
}

// For example, picture 12 on the card becomes "c0000012.dc2".
std::string dc25Name(std::uint32_t cameraNumber, bool onCard) {
  std::string name(1, onCard ? 'c' : 'm');
  name += digits(cameraNumber, 7);
  name += ".dc2";
  return name;
}

}  // namespace

std::string safeFileName(const std::string& cameraName) {
  // These names need their own cases because the loop below does not replace dots; inside a longer
  // name they stay, so "a/../b" becomes "a_.._b".
  if (cameraName.empty() || cameraName == ".") return "_";
  if (cameraName == "..") return "__";
  std::string name = cameraName;
  for (char& c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return name;
}

namespace {

// Date and time fields of a record from the local time now.
void dateNow(ImageRecord& record) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  record.day = local.tm_mday;
  // tm_mon counts from 0 and tm_year from 1900.
  record.month = local.tm_mon + 1;
  record.year = local.tm_year + 1900;
  record.hour = local.tm_hour;
  record.minute = local.tm_min;
  record.second = local.tm_sec;
  record.dateText = formatted("%d %b %Y", local);
  record.timeText = formatted("%X", local);
}

// Date and time from FAT words, kept raw; the texts show what they can.
void dateFromFat(ImageRecord& record, std::uint16_t fatDate, std::uint16_t fatTime) {
  // The date word holds 5 bits of day, 4 of month and 7 of years since 1980: 0x2A6F gives day 15,
  // month 3, year 2001.
  record.day = fatDate & 0x1F;
  record.month = (fatDate >> 5) & 0x0F;
  record.year = (fatDate >> 9) + 1980;
  // Seconds are stored in steps of two: 0x6DAF gives 13:45:30.
  record.second = 2 * (fatTime & 0x1F);
  record.minute = (fatTime >> 5) & 0x3F;
  record.hour = fatTime >> 11;

  std::tm date{};
  date.tm_mday = record.day;
  date.tm_mon = record.month - 1;
  date.tm_year = record.year - 1900;
  if (record.month >= 1 && record.month <= 12) {
    record.dateText = formatted("%d %b %Y", date);
  } else {
    // No month name for month 0 or 13 to 15.
    record.dateText = formatted("%d ??? %Y", date);
  }
  // The raw fields can exceed a clock's range, so the text wraps at one day: 31:63:62 is 115442
  // seconds and shows as 08:04:02. The record's own fields keep the raw values.
  const int seconds = (record.hour * 3600 + record.minute * 60 + record.second) % 86400;
  std::tm time{};
  time.tm_hour = seconds / 3600;
  time.tm_min = seconds / 60 % 60;
  time.tm_sec = seconds % 60;
  record.timeText = formatted("%X", time);
}

}  // namespace

ImageRecord::ImageRecord(std::uint32_t cameraNumber, std::uint32_t size, bool onCard, bool inMemory)
    : fileName(dc25Name(cameraNumber, onCard)),
      size(size),
      sizeText(std::to_string(size)),
      onCard(onCard),
      inMemory(inMemory),
      cameraNumber(cameraNumber),
      recordNumber(static_cast<std::int32_t>(cameraNumber)) {
  dateNow(*this);
  cameraFileName = fileName;
}

ImageRecord::ImageRecord(std::uint32_t cameraNumber, std::uint32_t size, std::uint32_t nameNumber)
    : fileName(digits(nameNumber, 8) + (size == 0 ? ".cam" : ".jpg")),
      size(size),
      sizeText(std::to_string(size)),
      onCard(0),
      inMemory(1),
      cameraNumber(cameraNumber),
      recordNumber(static_cast<std::int32_t>(cameraNumber)) {
  dateNow(*this);
  cameraFileName = fileName;
}

// recordNumber copies the member cameraNumber, which works because cameraNumber is declared first
// in the class and so is initialised first.
ImageRecord::ImageRecord(std::uint32_t drive, const std::string& cameraPath,
                         const std::string& name, std::uint32_t size)
    : drive(drive),
      cameraPath(cameraPath),
      fileName(safeFileName(name)),
      cameraFileName(name),
      size(size),
      sizeText(std::to_string(size)),
      onCard(1),
      inMemory(0),
      cameraNumber(nextRecordNumber++),
      recordNumber(static_cast<std::int32_t>(cameraNumber)) {
  dateNow(*this);
}

ImageRecord::ImageRecord(const std::string& cameraPath, const std::string& name, std::uint32_t size,
                         std::uint16_t fatDate, std::uint16_t fatTime, bool onCard, bool inMemory)
    : cameraPath(cameraPath),
      fileName(safeFileName(name)),
      cameraFileName(name),
      size(size),
      sizeText(std::to_string(size)),
      onCard(onCard),
      inMemory(inMemory),
      cameraNumber(nextRecordNumber++),
      recordNumber(static_cast<std::int32_t>(cameraNumber)) {
  dateFromFat(*this, fatDate, fatTime);
}
