#include "camera/drivers/KodakCamera.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "camera/LogText.h"
#include "camera/drivers/KodakProtocol.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"

namespace {

constexpr std::uint32_t breakMilliseconds = 300;
constexpr std::uint32_t wakeUpPause = 500;

std::uint32_t sizeOf(const std::string& sizeText) {
  std::uint32_t size = 0;
  std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
  return size;
}

}  // namespace

KodakCamera::KodakCamera(CameraHost& host) : Camera(host) {}

int KodakCamera::openConnection(std::uint32_t speed) {
  if (!Camera::openConnection(speed)) return 0;
  const int result = sendBreak(breakMilliseconds);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(settings.pauseAfterBaudChange + wakeUpPause));
  purgeInput();
  return result;
}

int KodakCamera::openCard() {
  log(std::nullopt, "opening ATA card");
  // Only a camera with pictures in its own memory can do without its card.
  if (model.can.memory && settings.ignoreMemoryCard) {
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
  log("Setting camera connection speed to " + std::to_string(code.rate) + ".");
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
  log(std::nullopt, "sending command 0x" + logText::hex(command));
  const auto frame = kodak::commandFrame(command, parameter2, parameter3, parameter4, parameter5,
                                         parameter6, parameter1);
  if (!writePort(frame.data(), frame.size())) return 0;
  return waitForByte(kodak::commandAccepted);
}

int KodakCamera::writePacket(const std::uint8_t* block, std::size_t length) {
  log(std::nullopt, "writing " + std::to_string(length) + "-byte packet to camera");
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
      log(std::nullopt, "...ERROR: camera rejected the packet " + std::to_string(resends + 1) +
                            " times; giving up");
      return 0;
    }
    log(std::nullopt, "...checksum error; resending packet...");
  }
}

int KodakCamera::readPackets(std::uint8_t* destination, std::size_t length,
                             std::size_t packetSize) {
  log(std::nullopt, "reading " + std::to_string(length) + " bytes in " +
                        std::to_string(packetSize) + "-byte packets...");
  if (!model.packets.allows(packetSize)) {
    log(std::nullopt, "ERROR: illegal packet size specified");
    return 0;
  }
  const bool controlByte = model.packets.controlByte;
  const bool showProgress = packetSize < length;
  std::vector<std::uint8_t> packet(packetSize);
  std::size_t received = 0;
  int result = 1;
  int failedChecks = 0;
  while (received < length) {
    if (showProgress) {
      host.setProgress(static_cast<std::int32_t>(received), static_cast<std::int32_t>(length));
      log("Transfered " + std::to_string(received) + " of " + std::to_string(length) + " bytes.");
    }
    log(std::nullopt, "...reading packet");
    if (!readPort(packet.data(), packet.size())) {
      result = 0;
      break;
    }
    const auto check = kodak::checkPacket(packet, controlByte);
    if (check.controlByte != kodak::expectedControlByte) {
      log(std::nullopt, "...WARNING: packet control byte is 0x" + logText::hex(check.controlByte) +
                            " instead of 0x01");
    }
    std::uint8_t answer = kodak::packetGood;
    if (!check.checksumGood) {
      if (failedChecks == maximumResends) {
        log(std::nullopt, "...ERROR: packet failed its checksum " +
                              std::to_string(failedChecks + 1) + " times; giving up");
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
    host.setProgress(0, 0);
    log(std::nullopt,
        "...finished reading " + std::to_string(received) + " of " + std::to_string(length));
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
                          std::to_string(kodak::fileBlockTextSize) + " characters");
    return 0;
  }
  if (!sendCommand(command, 0, 0, parameter4)) return 0;
  log(std::nullopt, "filename == \"" + text + "\"");
  return writePacket(block->data(), block->size());
}

int KodakCamera::transferImage(std::uint32_t recordNumber) {
  log("Retrieving the image " + std::to_string(recordNumber) + " from the camera.");
  const auto failed = [this] {
    log("Unable to transfer file.");
    return 0;
  };
  const auto record = findRecord(recordNumber);
  if (!record) return failed();
  const std::string path = settings.directory + host.pictures().fileName(*record);

  platform::File file;
  const int rc =
      file.create(path, settings.overwriteDuplicates ? platform::File::Create::replaceIfExists
                                                     : platform::File::Create::failIfExists);
  if (rc != platform::noError) {
    log("Image file already exists.", "...ERROR: DosOpen() returned rc==" + std::to_string(rc));
    return 1;
  }

  if (!sendFileCommand(kodak::sendFileCommand, *record)) return failed();

  // The size comes from the camera's list; the memory is only touched as the
  // picture arrives.
  const std::uint32_t size = sizeOf(record->sizeText);
  std::unique_ptr<std::uint8_t[]> picture;
  try {
    picture = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    log(std::nullopt, "...ERROR: no memory for a picture of " + std::to_string(size) + " bytes");
    return failed();
  }
  if (!readPackets(picture.get(), size, model.packets.transfer)) return failed();

  std::size_t written = 0;
  const int writeRc = file.write(picture.get(), size, written);
  if (writeRc != platform::noError || written != size) {
    log("Unable to save the file.",
        "...ERROR: wrote " + std::to_string(written) + " of " + std::to_string(size) + " bytes");
    return failed();
  }
  // Only a picture that is on the disk counts: a delete may follow.
  if (const int syncRc = file.sync(); syncRc != platform::noError) {
    log("Unable to save the file.",
        "...ERROR: flushing the file returned rc==" + std::to_string(syncRc));
    return failed();
  }
  if (const int closeRc = file.close(); closeRc != platform::noError) {
    log("Unable to save the file.",
        "...ERROR: closing the file returned rc==" + std::to_string(closeRc));
    return failed();
  }
  picture.reset();
  log("Finished transfering file.");
  host.pictures().markTransferred(*record);

  setFileDate(path, *record);
  if (settings.deleteAfterTransfer && model.can.deletes) {
    queueRequest(requestDelete, recordNumber);
  }
  log("");
  return 1;
}

int KodakCamera::deleteImage(std::uint32_t recordNumber) {
  log("Deleting the image " + std::to_string(recordNumber) + " from the camera.");
  const auto record = findRecord(recordNumber);
  if (!record) return 0;
  if (!sendFileCommand(kodak::deleteFileCommand, *record) || !waitForByte(kodak::commandDone)) {
    return 0;
  }
  host.pictures().remove(record.get());
  return 1;
}

std::shared_ptr<ImageRecord> KodakCamera::readThumbnail(std::uint32_t recordNumber,
                                                        std::uint8_t kind,
                                                        std::span<std::uint8_t> reply) {
  auto record = findRecord(recordNumber);
  if (!record) return nullptr;
  // Refused before anything is sent: the camera's reply would be left unread.
  if (!model.packets.allows(kodak::thumbnailPacketSize)) {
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
  log("Retrieving grayscale thumbnail for image " + std::to_string(recordNumber) + ".");
  std::vector<std::uint8_t> reply(kodak::greyThumbnailSize);
  const auto record = readThumbnail(recordNumber, kodak::greyThumbnailKind, reply);
  if (!record) return 0;
  host.pictures().setThumbnail(
      *record, kodak::greyThumbnail(std::span<const std::uint8_t, kodak::greyThumbnailSize>(
                   reply.data(), reply.size())));
  host.pictures().refresh(record.get());
  return 1;
}

int KodakCamera::getColourThumbnail(std::uint32_t recordNumber) {
  log("Retrieving colour thumbnail for image " + std::to_string(recordNumber) + ".");
  std::vector<std::uint8_t> reply(kodak::colourThumbnailSize);
  const auto record = readThumbnail(recordNumber, kodak::colourThumbnailKind, reply);
  if (!record) return 0;
  host.pictures().setThumbnail(
      *record, kodak::colourThumbnail(std::span<const std::uint8_t, kodak::colourThumbnailSize>(
                   reply.data(), reply.size())));
  host.pictures().refresh(record.get());
  return 1;
}
