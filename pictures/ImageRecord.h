#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One picture in the camera, shown as one row of the picture container.
// Records are owned through std::shared_ptr by the picture store
// (ImageStore). fileName, thumbnail, readOnly and cameraNumber are shared
// between thread 1 and the camera connection thread: read and write them only
// through the store, which holds its lock.
class ImageRecord {
 public:
  static constexpr int thumbnailWidth = 96;
  static constexpr int thumbnailHeight = 72;
  static constexpr int thumbnailRowBytes = thumbnailWidth * 3;
  static constexpr int thumbnailBytes = thumbnailRowBytes * thumbnailHeight;
  // 24 bits a pixel in the order blue, green, red; rows bottom-up.
  using Thumbnail = std::array<std::uint8_t, thumbnailBytes>;

  struct Rect {
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
  };

  // DC25: named c/m + 7-digit camera number + ".dc2"; dated now.
  ImageRecord(std::uint32_t cameraNumber, std::uint32_t size, bool onCard, bool inMemory);
  // "Project 'O'": named after nameNumber in 8 digits + ".jpg" (".cam" for
  // size 0); dated now.
  ImageRecord(std::uint32_t cameraNumber, std::uint32_t size, std::uint32_t nameNumber);
  // Digita: the camera's name; numbered from nextRecordNumber; dated now.
  ImageRecord(std::uint32_t drive, const std::string& cameraPath, const std::string& name,
              std::uint32_t size);
  // Kodak DC120, DC200/DC210/DC215, DC240/DC280: the camera's name and FAT
  // date and time; numbered from nextRecordNumber.
  ImageRecord(const std::string& cameraPath, const std::string& name, std::uint32_t size,
              std::uint16_t fatDate, std::uint16_t fatTime, bool onCard, bool inMemory);

  ImageRecord(const ImageRecord&) = delete;
  ImageRecord& operator=(const ImageRecord&) = delete;

  // Shared, and never changed in place: a record holds the one light-grey
  // bitmap of all records until its own thumbnail (or transfer bar) arrives,
  // so that a list of thousands of pictures costs no 20 KB each.
  std::shared_ptr<const Thumbnail> thumbnail = emptyThumbnail();
  // Every byte 204 (0xCC), a light grey.
  static std::shared_ptr<const Thumbnail> emptyThumbnail();
  std::int32_t day = 0;
  std::int32_t month = 0;
  std::int32_t year = 0;
  std::int32_t second = 0;
  std::int32_t minute = 0;
  std::int32_t hour = 0;
  std::uint32_t drive = 0;
  std::string cameraPath;
  std::string fileName;
  // The name the camera knows the picture by (generated for DC25 and
  // "Project 'O'"); it does not follow edits of fileName.
  std::string cameraFileName;
  // The size the camera's list gives, in bytes, and as the "Size" column
  // shows it.
  std::uint32_t size = 0;
  std::string sizeText;
  std::string dateText;
  std::string timeText;
  int onCard = 0;
  int inMemory = 0;
  Rect cellRect;
  std::uint32_t cameraNumber = 0;
  std::int32_t recordNumber = 0;
  // The container's read-only attribute: set while the picture is transferred.
  bool readOnly = false;

  // The Digita and Kodak records' running number: it goes on across
  // connections for the whole run.
  static std::atomic<std::uint32_t> nextRecordNumber;
};

// A camera's picture name as a plain file name that stays inside the transfer
// directory: separators, drive colons and control characters become "_", and
// "", "." and ".." become underscores.
std::string safeFileName(const std::string& cameraName);
