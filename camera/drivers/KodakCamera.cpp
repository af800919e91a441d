#include "camera/drivers/KodakCamera.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/ImageRecord.h"
#include "app/MainWindow.h"
#include "camera/drivers/KodakProtocol.h"
#include "platform/File.h"

namespace {

constexpr std::uint32_t breakMilliseconds = 300;
constexpr std::uint32_t wakeUpPause = 500;

std::string number(std::uint64_t value) { return std::to_string(value); }

std::uint32_t sizeOf(const std::string& sizeText) {
  std::uint32_t size = 0;
  std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
  return size;
}

}  // namespace

KodakCamera::KodakCamera(MainWindow* owner) : Camera(owner) {}

int KodakCamera::openConnection(std::uint32_t speed) {
  if (!Camera::openConnection(speed)) return 0;
  const int result = sendBreak(breakMilliseconds);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(owner->settings.pauseAfterBaudChange + wakeUpPause));
  purgeInput();
  return result;
}

int KodakCamera::openCard() {
  log(std::nullopt, "opening ATA card");
  if (kodak::packetRules(cameraType).honoursIgnoreMemoryCard && owner->settings.ignoreMemoryCard) {
    log(std::nullopt, "...ignore flag has been set, bypassing ATA card");
    cardOpenFlag = 0;
    return 1;
  }
  if (!sendCommand(kodak::openCardCommand) || !waitForByte(kodak::commandDone)) return 0;
  cardOpenFlag = 1;
  return 1;
}

int KodakCamera::closeCard() {
  log(std::nullopt, "closing ATA card");
  if (!cardOpenFlag) {
    log(std::nullopt, "...ATA card is not opened, bypassing close command");
    return 1;
  }
  if (!sendCommand(kodak::closeCardCommand) || !waitForByte(kodak::commandDone)) return 0;
  cardOpenFlag = 0;
  return 1;
}

int KodakCamera::setSpeed(std::uint32_t speed) {
  const auto code = kodak::speedCode(speed);
  log("Setting camera connection speed to " + number(code.rate) + ".");
  if (!sendCommand(kodak::setSpeedCommand, code.byte2, code.byte3)) return 0;
  log(std::nullopt, "...camera accepted request for new connection speed");
  if (!Camera::setSpeed(code.rate)) return 0;
  portRate = code.rate;
  purgeInput();
  return 1;
}

int KodakCamera::sendCommand(std::uint8_t command, std::uint8_t parameter2, std::uint8_t parameter3,
                             std::uint8_t parameter4, std::uint8_t parameter5,
                             std::uint8_t parameter6, std::uint8_t parameter1) {
  log(std::nullopt, "sending command 0x" + kodak::hexDigits(command));
  const auto frame = kodak::commandFrame(command, parameter2, parameter3, parameter4, parameter5,
                                         parameter6, parameter1);
  if (!writePort(frame.data(), frame.size())) return 0;
  return waitForByte(kodak::commandAccepted);
}

int KodakCamera::writePacket(const std::uint8_t* block, std::size_t length) {
  log(std::nullopt, "writing " + number(length) + "-byte packet to camera");
  if (length != kodak::blockSize) {
    log(std::nullopt, "...ERROR: only 58-byte buffers are acceptable");
    return 0;
  }
  kodak::Block data;
  std::memcpy(data.data(), block, data.size());
  const auto frame = kodak::dataFrame(data);
  for (int resends = 0;; ++resends) {
    if (!writePort(frame.data(), frame.size())) return 0;
    std::uint8_t answer = 0;
    if (waitForByte(kodak::packetGood, &answer)) return 1;
    if (answer != kodak::packetBad) return 0;
    if (resends == maximumResends) {
      log(std::nullopt,
          "...ERROR: camera rejected the packet " + number(resends + 1) + " times; giving up");
      return 0;
    }
    log(std::nullopt, "...checksum error; resending packet...");
  }
}

int KodakCamera::readPackets(std::uint8_t* destination, std::size_t length,
                             std::size_t packetSize) {
  log(std::nullopt,
      "reading " + number(length) + " bytes in " + number(packetSize) + "-byte packets...");
  if (!kodak::isPacketSizeAllowed(cameraType, packetSize)) {
    log(std::nullopt, "ERROR: illegal packet size specified");
    return 0;
  }
  const bool controlByte = kodak::packetRules(cameraType).controlByte;
  const bool showProgress = packetSize < length;
  std::vector<std::uint8_t> packet(packetSize);
  std::size_t received = 0;
  int result = 1;
  int failedChecks = 0;
  while (received < length) {
    if (showProgress) {
      owner->setProgress(static_cast<std::int32_t>(received), static_cast<std::int32_t>(length));
      log("Transfered " + number(received) + " of " + number(length) + " bytes.");
    }
    log(std::nullopt, "...reading packet");
    if (!readPort(packet.data(), packet.size())) {
      result = 0;
      break;
    }
    const auto check = kodak::checkPacket(packet, controlByte);
    if (check.controlByte != kodak::expectedControlByte) {
      log(std::nullopt, "...WARNING: packet control byte is 0x" +
                            kodak::hexDigits(check.controlByte) + " instead of 0x01");
    }
    std::uint8_t answer = kodak::packetGood;
    if (!check.checksumGood) {
      if (failedChecks == maximumResends) {
        log(std::nullopt, "...ERROR: packet failed its checksum " + number(failedChecks + 1) +
                              " times; giving up");
        result = 0;
        break;
      }
      ++failedChecks;
      log("...packet failed checksum; requesting again...");
      purgeInput();
      answer = kodak::packetBad;
    }
    if (!sendResponseByte(answer)) {
      result = 0;
      break;
    }
    if (answer == kodak::packetGood) {
      const std::size_t take = std::min(check.data.size(), length - received);
      std::copy_n(check.data.begin(), take, destination + received);
      received += take;
      failedChecks = 0;
    }
  }
  if (showProgress) {
    owner->setProgress(0, 0);
    log(std::nullopt, "...finished reading " + number(received) + " of " + number(length));
  }
  if (result) result = waitForByte(kodak::commandDone);
  return result;
}

int KodakCamera::sendFileCommand(std::uint8_t command, const ImageRecord& record,
                                 std::uint8_t parameter4) {
  const std::string text = record.cameraPath + record.cameraFileName;
  const auto block = kodak::fileBlock(text);
  if (!block) {
    log(std::nullopt, "...ERROR: the camera file name \"" + text + "\" is longer than " +
                          number(kodak::fileBlockTextSize) + " characters");
    return 0;
  }
  if (!sendCommand(command, 0, 0, parameter4)) return 0;
  log(std::nullopt, "filename == \"" + text + "\"");
  return writePacket(block->data(), block->size());
}

int KodakCamera::transferImage(std::uint32_t recordNumber) {
  log("Retrieving the image " + number(recordNumber) + " from the camera.");
  const auto failed = [this] {
    log("Unable to transfer file.");
    return 0;
  };
  const auto record = ImageRecord::find(static_cast<std::int32_t>(recordNumber));
  if (!record) return failed();
  const auto& settings = owner->settings;
  const std::string path = settings.directory + owner->imageStore.fileName(*record);

  platform::File file;
  const int rc =
      file.create(path, settings.overwriteDuplicates ? platform::File::Create::replaceIfExists
                                                     : platform::File::Create::failIfExists);
  if (rc != platform::noError) {
    log("Image file already exists.", "...ERROR: DosOpen() returned rc==" + number(rc));
    return 1;
  }

  const auto rules = kodak::packetRules(cameraType);
  if (!sendFileCommand(kodak::sendFileCommand, *record)) return failed();

  // The size comes from the camera's list; the memory is only touched as the
  // picture arrives.
  const std::uint32_t size = sizeOf(record->sizeText);
  std::unique_ptr<std::uint8_t[]> picture;
  try {
    picture = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    log(std::nullopt, "...ERROR: no memory for a picture of " + number(size) + " bytes");
    return failed();
  }
  if (!readPackets(picture.get(), size, rules.transferSize)) return failed();

  std::size_t written = 0;
  const int writeRc = file.write(picture.get(), size, written);
  if (writeRc != platform::noError || written != size) {
    log("Unable to save the file.",
        "...ERROR: wrote " + number(written) + " of " + number(size) + " bytes");
    return failed();
  }
  // Only a picture that is on the disk counts: a delete may follow.
  if (const int syncRc = file.sync(); syncRc != platform::noError) {
    log("Unable to save the file.", "...ERROR: flushing the file returned rc==" + number(syncRc));
    return failed();
  }
  if (const int closeRc = file.close(); closeRc != platform::noError) {
    log("Unable to save the file.", "...ERROR: closing the file returned rc==" + number(closeRc));
    return failed();
  }
  picture.reset();
  log("Finished transfering file.");
  record->markTransferred();

  setFileDate(path, *record);
  if (settings.deleteAfterTransfer && rules.deletesAfterTransfer) {
    queueRequest(requestDelete, recordNumber);
  }
  log("");
  return 1;
}

int KodakCamera::deleteImage(std::uint32_t recordNumber) {
  log("Deleting the image " + number(recordNumber) + " from the camera.");
  const auto record = ImageRecord::find(static_cast<std::int32_t>(recordNumber));
  if (!record) return 0;
  if (!sendFileCommand(kodak::deleteFileCommand, *record) || !waitForByte(kodak::commandDone)) {
    return 0;
  }
  owner->imageStore.remove(record.get());
  return 1;
}

std::shared_ptr<ImageRecord> KodakCamera::readThumbnail(std::uint32_t recordNumber,
                                                        std::uint8_t kind,
                                                        std::span<std::uint8_t> reply) {
  auto record = ImageRecord::find(static_cast<std::int32_t>(recordNumber));
  if (!record) return nullptr;
  // Refused before anything is sent: the camera's reply would be left unread.
  if (!kodak::isPacketSizeAllowed(cameraType, kodak::thumbnailPacketSize)) {
    log(std::nullopt, "ERROR: illegal packet size specified");
    return nullptr;
  }
  if (!sendFileCommand(kodak::thumbnailCommand, *record, kind) ||
      !readPackets(reply.data(), reply.size(), kodak::thumbnailPacketSize)) {
    return nullptr;
  }
  return record;
}

int KodakCamera::getGrayscaleThumbnail(std::uint32_t recordNumber) {
  log("Retrieving grayscale thumbnail for image " + number(recordNumber) + ".");
  std::vector<std::uint8_t> reply(kodak::greyThumbnailSize);
  const auto record = readThumbnail(recordNumber, kodak::greyThumbnailKind, reply);
  if (!record) return 0;
  owner->imageStore.setThumbnail(
      *record, kodak::greyThumbnail(std::span<const std::uint8_t, kodak::greyThumbnailSize>(
                   reply.data(), reply.size())));
  owner->imageStore.refresh(record.get());
  return 1;
}

int KodakCamera::getColourThumbnail(std::uint32_t recordNumber) {
  log("Retrieving colour thumbnail for image " + number(recordNumber) + ".");
  std::vector<std::uint8_t> reply(kodak::colourThumbnailSize);
  const auto record = readThumbnail(recordNumber, kodak::colourThumbnailKind, reply);
  if (!record) return 0;
  owner->imageStore.setThumbnail(
      *record, kodak::colourThumbnail(std::span<const std::uint8_t, kodak::colourThumbnailSize>(
                   reply.data(), reply.size())));
  owner->imageStore.refresh(record.get());
  return 1;
}
