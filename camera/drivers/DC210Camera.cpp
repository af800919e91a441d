/*
 * Lists the pictures of a camera that keeps them on its card only. getCameraInfo() stores the
 * picture count in imagesOnCard, and getImageList() relies on it to size the reply it reads, so
 * the information must be fetched before the list. Entries become ImageRecords in the picture
 * store, in the order the camera sent them.
 */
#include "camera/drivers/DC210Camera.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "camera/LogText.h"
#include "camera/drivers/KodakProtocol.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"

namespace {

constexpr std::size_t listPacketSize = 258;
constexpr const char* cameraDirectory = "\\PCCARD\\DCIMAGES\\";

// Offsets in the camera information reply.
constexpr std::size_t cameraTypeOffset = 1;
constexpr std::size_t pictureSizeOffset = 22;
constexpr std::size_t fileTypeOffset = 23;
constexpr std::size_t cardStatusOffset = 30;
constexpr std::size_t cameraModeOffset = 33;
constexpr std::size_t picturesOnCardOffset = 56;

}  // namespace

DC210Camera::DC210Camera(CameraHost& host) : KodakCamera(host) {}

const char* DC210Camera::cameraTypeName() const { return "Kodak DC210"; }

int DC210Camera::getCameraInfo() {
  log("Retrieving camera information.");
  std::array<std::uint8_t, kodak::cameraInformationSize> info{};
  if (!sendCommand(kodak::cameraInformationCommand) ||
      !readPackets(info.data(), info.size(), listPacketSize)) {
    return 0;
  }
  // Pictures sit on the card only, so the memory count is set to 0 rather than left at an older
  // value.
  imagesInMemory = 0;
  imagesOnCard = kodak::bigEndian16(info.data() + picturesOnCardOffset);
  log(std::nullopt, "...camera type: " + std::to_string(info[cameraTypeOffset]));
  log(std::nullopt, "...picture size: " + std::to_string(info[pictureSizeOffset]));
  log(std::nullopt, "...file type: " + std::to_string(info[fileTypeOffset]));
  log(std::nullopt, "...images on card: " + std::to_string(imagesOnCard));
  log(std::nullopt, "...camera mode: " + std::to_string(info[cameraModeOffset]));
  log(std::nullopt, "...card status: 0b" + logText::binary(info[cardStatusOffset]));
  return 1;
}

int DC210Camera::getImageList() {
  log("Retrieving image information.");
  if (!sendCommand(kodak::pictureListCommand)) return 0;
  const std::size_t count = imagesOnCard;
  // The 2-byte count comes before the 20-byte entries: 10 pictures need 202 bytes, and with none
  // the reply is still 2 bytes long.
  std::vector<std::uint8_t> list(2 + kodak::directoryEntrySize * count);
  if (!readPackets(list.data(), list.size(), listPacketSize)) return 0;

  auto& store = host.pictures();
  store.setUpdating(false);
  int result = 1;
  for (const auto& entry : kodak::directoryEntries(list, count)) {
    if (closing()) {
      result = 0;
      // Leaving the loop rather than the method lets updating be switched on again below; the
      // records added so far stay in the store.
      break;
    }
    store.add(std::make_shared<ImageRecord>(cameraDirectory, entry.name + "." + entry.extension,
                                            entry.size, entry.fatDate, entry.fatTime, true, false));
  }
  store.setUpdating(true);
  store.refresh();
  return result;
}
