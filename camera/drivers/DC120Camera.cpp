/*
 * Reads the picture counts and picture lists of a camera with two stores, card and memory, and
 * turns list entries into ImageRecords. getCameraInfo() must run first: the counts it keeps in
 * imagesInMemory and imagesOnCard fix how many bytes getImageList() lets listStore() read for each
 * store. Commands go out and packets come in through the KodakCamera base, while the dc120
 * functions take the replies apart.
 */
#include "camera/drivers/DC120Camera.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "camera/LogText.h"
#include "camera/drivers/DC120Protocol.h"
#include "camera/drivers/KodakProtocol.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"

DC120Camera::DC120Camera(CameraHost& host) : KodakCamera(host) {}

const char* DC120Camera::cameraTypeName() const { return "Kodak DC120"; }

int DC120Camera::getCameraInfo() {
  log("Retrieving camera information.");
  std::array<std::uint8_t, kodak::cameraInformationSize> reply{};
  if (!sendCommand(kodak::cameraInformationCommand) ||
      !readPackets(reply.data(), reply.size(), dc120::replyPacketSize)) {
    return 0;
  }
  const auto info = dc120::cameraInformation(reply);
  imagesInMemory = info.imagesInMemory;
  imagesOnCard = info.imagesOnCard;
  log(std::nullopt, "...camera type: " + std::to_string(info.cameraType));
  log(std::nullopt, "...images in memory: " + std::to_string(imagesInMemory));
  log(std::nullopt, "...images on card: " + std::to_string(imagesOnCard));
  log(std::nullopt, "...card status: 0b" + logText::binary(info.cardStatus));
  return 1;
}

int DC120Camera::getImageList() {
  log("Retrieving image information.");
  if (settings.ignoreMemoryCard) {
    log(std::nullopt, "...bypassing access to the memory card");
  } else if (sendCommand(kodak::pictureListCommand, 0, 0, 0, 0, 0, dc120::listCard)) {
    log(std::nullopt, "...getting information on images on the card");
    // Once the camera has accepted the card command its list has to be read before the next
    // command, so a failure here ends the whole call, unlike a refusal.
    if (!listStore(Store::card, imagesOnCard)) return 0;
  }
  // A refused card list (no card in the camera) leaves the memory to list.

  log(std::nullopt, "...getting information on images in memory");
  if (!sendCommand(kodak::pictureListCommand, 0, 0, 0, 0, 0, dc120::listMemory) ||
      !listStore(Store::memory, imagesInMemory)) {
    return 0;
  }
  auto& store = host.pictures();
  store.setUpdating(true);
  store.refresh();
  return 1;
}

// The buffer is sized by the count known from the camera information, not by the one in the reply,
// which is only logged. A count of 0 still gives 2 bytes, so the reply's own count can be read
// even from an empty list.
int DC120Camera::listStore(Store which, std::uint16_t count) {
  // Sized by a 16-bit count: 1.3 MB at the most.
  std::vector<std::uint8_t> list(dc120::listLength(count));
  if (!readPackets(list.data(), list.size(), dc120::replyPacketSize)) return 0;
  log(std::nullopt,
      "-> camera returned " + std::to_string(kodak::bigEndian16(list.data())) + " images");

  const bool onCard = which == Store::card;
  const char* directory = onCard ? dc120::cardDirectory : dc120::memoryDirectory;
  // The memory's size line has no blank before the number.
  const char* sizeText = onCard ? "-> size == " : "-> size ==";
  auto& store = host.pictures();
  store.setUpdating(false);
  for (std::size_t i = 0; i < count; ++i) {
    if (closing()) return 0;
    // Entries follow the 2-byte count without gaps: entry 2 begins at byte 2 + 20 x 2 = 42.
    const std::span<const std::uint8_t, kodak::directoryEntrySize> bytes(
        list.data() + 2 + kodak::directoryEntrySize * i, kodak::directoryEntrySize);
    const auto entry = kodak::directoryEntry(bytes);
    logDetail([&] { return "-> filename == \"" + dc120::listedBytes(bytes) + "\""; });
    logDetail([&] { return sizeText + std::to_string(entry.size); });
    // onCard and its opposite mark the record as belonging to exactly one store.
    store.add(std::make_shared<ImageRecord>(directory, dc120::recordName(entry), entry.size,
                                            entry.fatDate, entry.fatTime, onCard, !onCard));
  }
  return 1;
}

int DC120Camera::deleteImage(std::uint32_t) {
  log(std::nullopt, "WARNING: image delete not supported (DC120)");
  return 0;
}
