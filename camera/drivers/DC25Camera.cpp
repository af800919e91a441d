/*
 * Drives a camera that is asked for its pictures by number, one command and one reply of fixed
 * length at a time. getCameraInfo stores the two picture counts, which getImageList then uses to
 * ask for each picture's size and to add a record for it to the host's picture store, so the
 * counts must be read before the list. Thumbnails and pictures are requested from such a record:
 * its card flag and camera number decide the command and the number sent.
 */
#include "camera/drivers/DC25Camera.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "camera/drivers/DC25Protocol.h"
#include "camera/drivers/KodakProtocol.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"

namespace {

constexpr std::uint32_t openingRate = 9600;
constexpr std::size_t shortPacketSize = 257;
constexpr std::size_t longPacketSize = 1025;
// The camera needs this long between two picture requests of a list.
constexpr auto listPause = std::chrono::milliseconds(100);

}  // namespace

DC25Camera::DC25Camera(CameraHost& host) : KodakCamera(host) {}

// The parity is set after the base class has opened the port, and a port that refuses it makes the
// whole connection fail, as the later replies depend on it.
int DC25Camera::openConnection(std::uint32_t) {
  if (!KodakCamera::openConnection(openingRate)) return 0;
  log(std::nullopt, "...resetting serial line control to 8/even/1...");
  if (const int rc = port.setLineControl({8, 2, 0}); rc != 0) {
    log(std::nullopt, "...ERROR: rc==" + std::to_string(rc));
    return 0;
  }
  return 1;
}

// The qualified call goes past KodakCamera to the plain version in Camera; closeCard does the
// same.
int DC25Camera::openCard() { return Camera::openCard(); }

int DC25Camera::closeCard() { return Camera::closeCard(); }

const char* DC25Camera::cameraTypeName() const { return "Kodak DC25"; }

int DC25Camera::getCameraInfo() {
  log("Retrieving camera information.");
  std::array<std::uint8_t, dc25::cameraInformationSize> info{};
  if (!sendCommand(kodak::cameraInformationCommand) ||
      !readPackets(info.data(), info.size(), shortPacketSize)) {
    return 0;
  }
  const auto counts = dc25::cameraCounts(info);
  imagesInMemory = counts.inMemory;
  imagesOnCard = counts.onCard;
  log(std::nullopt, "...camera type: " + std::to_string(counts.cameraType));
  log(std::nullopt, "...images in memory: " + std::to_string(imagesInMemory));
  log(std::nullopt, "...images on card: " + std::to_string(imagesOnCard));
  return 1;
}

// Asks for the pictures 1 to count in order and adds a record for each as soon as its size is
// known. When one fails, the records added before it stay in the store and the rest are not asked
// for. With a count of 0 nothing is sent and the result is true.
bool DC25Camera::listPictures(bool onCard, std::uint32_t count) {
  // One buffer for either reply; the memory replies use its first 256 bytes.
  std::array<std::uint8_t, dc25::cardInformationSize> reply{};
  const std::size_t length = onCard ? dc25::cardInformationSize : dc25::memoryInformationSize;
  auto& store = host.pictures();
  for (std::uint32_t i = 1; i <= count; ++i) {
    std::this_thread::sleep_for(listPause);
    const auto command = onCard ? dc25::cardInformationCommand : dc25::memoryInformationCommand;
    // The number goes out high byte first: picture 300 is sent as 0x01, 0x2C.
    if (!sendCommand(command, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)) ||
        !readPackets(reply.data(), length, onCard ? longPacketSize : shortPacketSize)) {
      return false;
    }
    const std::uint32_t size =
        onCard ? dc25::cardPictureSize(reply)
               : dc25::memoryPictureSize(std::span<const std::uint8_t, dc25::memoryInformationSize>(
                     reply.data(), dc25::memoryInformationSize));
    // Card picture 7 is recorded as 507 and memory picture 7 as 7, so the two kinds can share one
    // store without clashing.
    const std::uint32_t number = onCard ? i + dc25::cardNumberOffset : i;
    logDetail([&] {
      return std::string("...adding image #") + (onCard ? "c" : "m") + std::to_string(number) +
             ", " + std::to_string(size) + " bytes";
    });
    store.add(std::make_shared<ImageRecord>(number, size, onCard, !onCard));
  }
  return true;
}

int DC25Camera::getImageList() {
  log("Retrieving image information.");
  auto& store = host.pictures();
  if (settings.ignoreMemoryCard) {
    log(std::nullopt, "...bypassing access to the memory card");
  } else {
    // Updating is turned back on and the store refreshed before the result is looked at, so a list
    // that failed halfway does not leave the store switched off.
    store.setUpdating(false);
    const bool listed = listPictures(true, imagesOnCard);
    store.setUpdating(true);
    store.refresh();
    if (!listed) return 0;
  }

  std::uint32_t inMemory = imagesInMemory;
  // Memory picture 501 would get the same number as card picture 1, so the listing stops at 500.
  if (inMemory > dc25::highestMemoryNumber) {
    log(std::nullopt, "...WARNING: only the first " + std::to_string(dc25::highestMemoryNumber) +
                          " of " + std::to_string(inMemory) +
                          " images in memory can be told apart from the card's");
    inMemory = dc25::highestMemoryNumber;
  }
  store.setUpdating(false);
  const bool listed = listPictures(false, inMemory);
  store.setUpdating(true);
  store.refresh();
  return listed ? 1 : 0;
}

int DC25Camera::getColourThumbnail(std::uint32_t recordNumber) {
  log("Retrieving colour thumbnail for image " + std::to_string(recordNumber) + ".");
  const auto record = findRecord(recordNumber);
  if (!record) return 0;
  auto& store = host.pictures();
  const bool onCard = record->onCard != 0;
  // Undoes the offset of the list: a card record numbered 507 is asked for as 7.
  const auto number = dc25::cameraPictureNumber(onCard, store.cameraNumber(*record));
  if (!number) {
    log(std::nullopt, "...ERROR: no picture of the camera has the number " +
                          std::to_string(store.cameraNumber(*record)));
    return 0;
  }
  std::vector<std::uint8_t> reply(dc25::thumbnailSize);
  if (!sendCommand(onCard ? dc25::cardThumbnailCommand : dc25::memoryThumbnailCommand,
                   static_cast<std::uint8_t>(*number >> 8), static_cast<std::uint8_t>(*number)) ||
      !readPackets(reply.data(), reply.size(), longPacketSize)) {
    return 0;
  }
  // The record's present bitmap is the starting point, because placeThumbnail writes only the
  // middle of it and leaves the border as it finds it.
  auto bitmap = store.thumbnail(*record);
  dc25::placeThumbnail(
      std::span<const std::uint8_t, dc25::thumbnailSize>(reply.data(), reply.size()), bitmap);
  store.setThumbnail(*record, bitmap);
  store.refresh(record.get());
  return 1;
}

int DC25Camera::deleteImage(std::uint32_t) {
  log(std::nullopt, "WARNING: image delete not supported (DC25)");
  return 0;
}

int DC25Camera::askForPicture(const ImageRecord& record) {
  // Every picture of this camera has bytes; an empty reply would pass for a
  // whole one.
  if (record.size == 0) {
    log(std::nullopt, "...ERROR: the camera gave the size 0 for this picture");
    return 0;
  }
  const bool onCard = record.onCard != 0;
  const std::uint32_t cameraNumber = host.pictures().cameraNumber(record);
  const auto number = dc25::cameraPictureNumber(onCard, cameraNumber);
  if (!number) {
    log(std::nullopt,
        "...ERROR: no picture of the camera has the number " + std::to_string(cameraNumber));
    return 0;
  }
  return sendCommand(onCard ? dc25::cardPictureCommand : dc25::memoryPictureCommand,
                     static_cast<std::uint8_t>(*number >> 8), static_cast<std::uint8_t>(*number));
}
