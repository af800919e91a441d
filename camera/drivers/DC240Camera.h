#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera/drivers/KodakCamera.h"
#include "camera/drivers/KodakProtocol.h"

// The replies of the Kodak DC240 and DC280 as plain data: no port, no
// window. Every count, size and name in them comes from the camera and is
// used only within the reply it came in.
namespace dc240 {

// Commands of these models beside the Kodak family's.
constexpr std::uint8_t hostPacketSizeCommand = 0x2A;
constexpr std::uint8_t fileInformationCommand = 0x91;
constexpr std::uint8_t listCommand = 0x99;
// Parameter 2 of the list command: the number of matching entries.
constexpr std::uint8_t countEntries = 1;
// Parameter 4 of the thumbnail command: the JPEG thumbnail.
constexpr std::uint8_t jpegThumbnailKind = 2;

constexpr std::size_t cameraInformationSize = 255;
constexpr std::size_t entryCountSize = 22;
constexpr std::size_t fileInformationSize = 255;
// Information, counts and lists come in these packets, thumbnails in 514.
constexpr std::size_t replyPacketSize = 258;
constexpr std::size_t thumbnailPacketSize = 514;

// The camera information reply (command 0x7F).
struct CameraInformation {
  std::uint8_t cameraType;     // byte 1
  std::uint8_t batteryStatus;  // byte 8
  std::uint8_t cardStatus;     // byte 11
  std::uint16_t imagesOnCard;  // bytes 14-15
  std::uint8_t fileType;       // byte 78
  std::uint8_t pictureSize;    // byte 79
};
CameraInformation cameraInformation(std::span<const std::uint8_t, cameraInformationSize> reply);

// The file information reply (command 0x91).
struct FileInformation {
  std::uint8_t fileType;          // byte 1
  std::uint32_t thumbnailSize;    // bytes 92-95
  std::uint16_t thumbnailHeight;  // bytes 96-97
  std::uint16_t thumbnailWidth;   // bytes 98-99
  std::uint32_t fileSize;         // bytes 104-107
};
FileInformation fileInformation(std::span<const std::uint8_t, fileInformationSize> reply);

// The number of matching entries: bytes 0-1 of the entry count reply.
std::uint16_t entryCount(std::span<const std::uint8_t, entryCountSize> reply);

// The size of the entry list reply of count entries: two bytes the camera
// fills as it likes, then 20 bytes an entry.
std::size_t entryListSize(std::size_t count);

// The first count entries of an entry list reply, no more than the reply
// holds whole, up to an entry whose name begins with 0x00 (the end of the
// directory). The reply's own first two bytes are not looked at.
std::vector<kodak::DirectoryEntry> entryList(std::span<const std::uint8_t> reply,
                                             std::size_t count);

// Name, ".", extension, with every byte as it stands (blanks too).
std::string entryName(const kodak::DirectoryEntry& entry);

// A listed sub-directory's name as the walk goes into it: trailing white
// space, then trailing dots, taken off.
std::string directoryName(std::string_view listedName);

// Whether the walk may go into a sub-directory of this name: one that is
// neither blank nor "." nor "..", and holds no separator, wildcard or
// control byte, so that it names exactly one directory below the one
// listed.
bool isWalkable(std::string_view name);

// The pattern that finds a model's picture folders ("???DC240" for the
// Kodak DC240), as the camera names them after itself; none for a model
// name without one.
std::optional<std::string> folderPattern(std::string_view modelName);

}  // namespace dc240

// The Kodak DC240 and DC280 (camera types 9 and 12): pictures on the card in
// the sub-directories of "\DCIM\", and colour thumbnails as small JPEG files
// kept beside the pictures as "T_" + the picture's file name.
class DC240Camera : public KodakCamera {
 public:
  // What a walk takes from a camera at most: sub-directories of "\DCIM\",
  // pictures in all, and bytes of one thumbnail. More gives up the request.
  static constexpr std::size_t maximumFolders = 999;
  static constexpr std::size_t maximumPictures = 65535;
  static constexpr std::uint32_t maximumThumbnailSize = 1u << 20;

  explicit DC240Camera(CameraHost& host);

  // "Kodak DC240" for both types.
  const char* cameraTypeName() const override;
  // The camera information, then the host packet buffer size (514).
  int getCameraInfo() override;
  // Walks "\DCIM\": its sub-directories named for the model (every entry
  // with "Use Raw Path"), and the "*.JPG" pictures in each.
  int getImageList() override;
  // Reads the thumbnail into "T_" + the file name, whole or not at all, and
  // decodes it (160 x 120 only).
  int getColourThumbnail(std::uint32_t recordNumber) override;
  // Lists path (a camera directory, from "\" to "\"): its pictures when
  // files is set, otherwise its sub-directories, walking each of them for
  // its pictures. 1, or 0 when a command fails.
  virtual int readDirectory(const std::string& path, bool files);

 protected:
  // Command 0x9A only once the file information (0x91) gives the file the
  // size its directory entry did.
  int askForPicture(const ImageRecord& record) override;

 private:
  // Pictures listed by the walk under way.
  std::size_t picturesListed_ = 0;
};
