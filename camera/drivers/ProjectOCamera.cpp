/*
 * Drives the camera by writing and reading its registers, starting actions and taking in data
 * packets; the packet bytes themselves are built and judged by the projectO functions. A session
 * opens at a fixed rate, is woken and moved to the set rate by powerUp(), and goes back to the
 * opening rate in powerDown(). A transfer selects a picture through a register, asks for it, and
 * passes each checked packet to a sink that writes a staged file. Whenever a reply is given up
 * part way, lineDirty_ is set, and the next command first waits for the line to fall quiet so that
 * late bytes are not taken for its answer.
 */
#include "camera/drivers/ProjectOCamera.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "camera/LogText.h"
#include "camera/drivers/Camera_JPEG.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace projectO;

// The rate speedCode() also gives for 0, so setSpeed(0) in powerDown() brings the port back to
// where openConnection() left it.
constexpr std::uint32_t openingRate = 19200;
constexpr std::uint32_t breakMilliseconds = 500;
// Gives whatever trails the signature time to arrive, so that the purge after it in powerUp()
// removes it before the first packet goes out.
constexpr auto signaturePause = std::chrono::milliseconds(500);
// Silence this long means the camera has stopped sending what was given up.
constexpr auto quietWindow = std::chrono::milliseconds(200);

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// The last width digits of the number, padded with zeros on the left: with width 7, 42 gives
// "0000042" and 12345678 gives "2345678".
std::string digits(std::int64_t number, std::size_t width) {
  std::string text = std::to_string(number);
  if (text.size() < width) return std::string(width - text.size(), '0') + text;
  return text.substr(text.size() - width);
}

}  // namespace

ProjectOCamera::ProjectOCamera(CameraHost& host) : Camera(host) {}

const char* ProjectOCamera::cameraTypeName() const { return "Project 'O'"; }

int ProjectOCamera::speedSetAtPowerUp() { return 1; }

std::string ProjectOCamera::thumbnailFileName(std::int32_t recordNumber) {
  // Appended rather than joined: GCC 12 warns wrongly about the join.
  std::string name(1, 't');
  // Record 42 becomes "t0000042.jpg". Numbers that differ only above the seventh digit share a
  // name.
  name += digits(recordNumber, 7);
  name += ".jpg";
  return name;
}

int ProjectOCamera::openConnection(std::uint32_t) {
  if (!Camera::openConnection(openingRate)) return 0;
  // A newly opened line has no abandoned reply on it, so a mark left from an earlier connection
  // must not cost a wait here.
  lineDirty_ = false;
  return sendBreak(breakMilliseconds);
}

void ProjectOCamera::pause() {
  const std::uint32_t milliseconds = settings.pauseBetweenCommands;
  if (milliseconds == 0) return;
  log(std::nullopt, "(pause for " + decimal(milliseconds) + ")");
  // Ended at once when the driver is to go, as a port read is.
  port.pause(std::chrono::milliseconds(milliseconds));
}

// Works in two steps: after a reply given up it reads and drops bytes until the line is silent,
// and in either case it then purges what is still queued. The mark is taken down as it is tested,
// so one failure causes one wait.
void ProjectOCamera::clearLine() {
  if (std::exchange(lineDirty_, false)) {
    log(std::nullopt,
        "...the camera may still be sending what was given up; waiting for the line to go quiet");
    // Bounded: a camera that never stops is left to fail the next answer.
    const auto deadline = Clock::now() + std::chrono::seconds(settings.timeout + 1);
    std::array<std::uint8_t, 256> scratch{};
    std::uint64_t dropped = 0;
    for (;;) {
      std::size_t got = 0;
      const auto now = Clock::now();
      if (now >= deadline) break;
      // Each read gets a fresh quiet window, cut short at the deadline. Bytes that arrive start
      // another round; a read that brings none is taken as silence and ends the loop.
      port.read(scratch.data(), scratch.size(), got, std::min(deadline, now + quietWindow));
      if (got == 0) break;
      dropped += got;
    }
    if (dropped > 0) {
      log(std::nullopt, "...dropped " + decimal(dropped) + " bytes the camera sent meanwhile");
    }
  }
  // Whatever else waits would be taken for the answer to the next packet.
  std::uint16_t waiting = 0;
  if (port.inputQueueCount(waiting) == 0 && waiting > 0) purgeInput();
}

// Command packets go out through here, which is what makes setting lineDirty_ enough after a
// failure. powerUp() sends a single byte without a packet and therefore calls clearLine() itself.
int ProjectOCamera::sendPacket(std::span<const std::uint8_t> packet) {
  clearLine();
  return writePort(packet.data(), packet.size());
}

bool ProjectOCamera::awaitSignature() {
  // Echoes and noise may come first; a camera that sends nothing else is
  // given up on all the same.
  const auto deadline = Clock::now() + std::chrono::seconds(settings.timeout + 1);
  // The signature is tested before the limits, so it still counts as the 4096th byte or after the
  // deadline. A silent line ends the loop through the failing readPort() instead, and then there
  // is nothing to mark as dirty.
  for (std::size_t skipped = 0;; ++skipped) {
    std::uint8_t byte = 0;
    if (!readPort(&byte, 1)) break;
    if (byte == powerUpSignature) return true;
    if (skipped + 1 == maximumBytesBeforeSignature || Clock::now() >= deadline) {
      log(std::nullopt, "...ERROR: " + decimal(skipped + 1) +
                            " bytes came without the power up signature byte; giving up");
      // The camera is still sending: none of it may pass for an answer.
      lineDirty_ = true;
      break;
    }
  }
  log(std::nullopt, "...ERROR: power up signature byte not found");
  return false;
}

// The order matters: clear the line, send the wake-up byte, find the signature, let the line
// settle, and only then change the speed. poweredUpFlag is set after the last step alone, so a
// failure anywhere makes the next call begin again with the wake-up byte.
int ProjectOCamera::powerUp() {
  if (poweredUpFlag) return 1;
  log("Talking to camera.", "sending \"power up\" command");
  clearLine();
  if (sendCommandByte(powerUpCommand) && awaitSignature()) {
    log(std::nullopt, "found power up signature byte");
    std::this_thread::sleep_for(signaturePause);
    purgeInput();
    if (settings.alternateStartup) {
      log(std::nullopt, "using alternate camera startup sequence");
      // The result is not looked at: the setSpeed() below decides whether the power-up succeeded,
      // and the purge drops what this one may have left behind.
      setSpeed(0);
      purgeInput();
    }
    if (setSpeed(static_cast<std::uint32_t>(settings.baudRate))) {
      log(std::nullopt, "power up procedure complete");
      poweredUpFlag = 1;
      return 1;
    }
    log(std::nullopt, "...ERROR: power up procedure failed on BAUD RATE setting");
  }
  log("Unable to connect to camera.");
  return 0;
}

// With two requests counted, one is being served and one waits, so the camera stays awake and 1 is
// returned; purgeFlag overrides this. A camera not powered up gives 0.
int ProjectOCamera::powerDown() {
  // The request being served is still counted.
  if (host.pendingCount() > 1 && !purgeFlag) return 1;
  if (!poweredUpFlag) return 0;
  log(std::nullopt, "sending \"power down\" command");
  // The flag stays set when this fails, so the driver goes on treating the camera as awake.
  if (!setSpeed(0)) return 0;
  log(std::nullopt, "");
  poweredUpFlag = 0;
  return 1;
}

// Asks the camera first, at the old rate, and moves the port only after the acknowledgement;
// without one the port stays where it was. For 0 the table gives code 0 and 19200 baud, for 115200
// code 5 and the same rate. The port takes code.rate, not the rate asked for, because speedCode()
// may have replaced it.
int ProjectOCamera::setSpeed(std::uint32_t rate) {
  const SpeedCode code = speedCode(rate);
  log(std::nullopt, "setting camera connection speed to " + decimal(code.rate));
  if (!writeRegister(speedRegister, code.code, 1)) return 0;
  log(std::nullopt, "...camera accepted request for new connection speed");
  // The camera has moved once its 0x06 is out; nothing is sent before the
  // port has moved too.
  return Camera::setSpeed(code.rate);
}

// Succeeds only when the camera answers 0x06. A nonzero speedPacket changes nothing but the kind
// byte of the packet.
int ProjectOCamera::writeRegister(std::uint8_t reg, std::uint32_t value, int speedPacket) {
  const auto packet = writeRegisterPacket(reg, value, speedPacket != 0);
  logDetail([&] {
    return "sending command to write word \"" + decimal(value) + "\" to register 0x" +
           logText::hex(reg);
  });
  return sendPacket(packet) && waitForByte(acknowledge);
}

// The reply comes as a four-byte header, four value bytes and a two-byte sum, and the driver
// acknowledges it in turn. value is set to 0 at the start and filled in only after that
// acknowledgement has gone out, so a caller finds 0 after any failure.
int ProjectOCamera::readRegister(std::uint8_t reg, std::uint32_t& value) {
  value = 0;
  const auto packet = readRegisterPacket(reg);
  logDetail([&] { return "sending command to read word from register 0x" + logText::hex(reg); });
  if (!sendPacket(packet)) return 0;
  // Zero-filled because the error text below prints all four bytes even when the read fails.
  std::array<std::uint8_t, packetHeaderSize> header{};
  if (!readPort(header.data(), header.size()) || !isRegisterReplyHeader(header)) {
    log(std::nullopt, "ERROR; buffer == 0x" + logText::hex(header[0]) + ", 0x" +
                          logText::hex(header[1]) + ", 0x" + logText::hex(header[2]) + ", 0x" +
                          logText::hex(header[3]));
    // The value and sum that belong to this header may still be on their way.
    lineDirty_ = true;
    return 0;
  }
  std::array<std::uint8_t, 6> rest{};
  if (!readPort(rest.data(), 4) || !readPort(rest.data() + 4, 2)) {
    lineDirty_ = true;
    return 0;
  }
  const RegisterValue reply = registerValue(rest);
  if (!reply.sumGood) {
    log(std::nullopt, "ERROR; checksum does not match!");
    return 0;
  }
  if (!sendResponseByte(acknowledge)) return 0;
  value = reply.value;
  logDetail([&] { return "...word: " + decimal(value); });
  return 1;
}

// Higher bits are dropped: 0x00012345 comes back as 0x2345. After a failed read value is 0, as
// word is.
int ProjectOCamera::readRegister16(std::uint8_t reg, std::uint16_t& value) {
  std::uint32_t word = 0;
  const int result = readRegister(reg, word);
  value = static_cast<std::uint16_t>(word);
  return result;
}

// Expects two answers, 0x06 for taken and then the done byte. accepted is set between the two
// waits, so a caller can tell an action that was never taken from one whose outcome is unknown;
// deleteImage() depends on this.
int ProjectOCamera::sendAction(std::uint8_t action, bool* accepted) {
  if (accepted) *accepted = false;
  const auto packet = actionPacket(action);
  logDetail([&] { return "sending action #" + decimal(action); });
  if (!sendPacket(packet) || !waitForByte(acknowledge)) return 0;
  if (accepted) *accepted = true;
  if (waitForByte(actionDone)) return 1;
  // A 0x05 that is only late must not pass for the answer to what follows.
  lineDirty_ = true;
  return 0;
}

// The camera may react to the refusal with more data, so the mark makes the next command wait for
// quiet first.
void ProjectOCamera::refusePacket() {
  sendResponseByte(packetBad);
  lineDirty_ = true;
}

// Checks in a fixed order: the declared length before any data is read, then the sum, then how the
// packet fits what is left of the picture. length stays 0 unless every check passes and the
// acknowledgement is sent.
int ProjectOCamera::receiveDataPacket(std::span<std::uint8_t, packetDataSize> buffer,
                                      std::size_t room, std::size_t& length) {
  length = 0;
  std::array<std::uint8_t, packetHeaderSize> header{};
  if (!readPort(header.data(), 2) || !readPort(header.data() + 2, 2)) {
    lineDirty_ = true;
    return 0;
  }
  // The header can declare up to 65535 bytes, so this must be held against the buffer before
  // readPort() fills it.
  const std::size_t declared = dataPacketLength(header);
  if (declared > buffer.size()) {
    log(std::nullopt, "...ERROR: the camera declares a data packet of " + decimal(declared) +
                          " bytes; no packet holds more than " + decimal(buffer.size()));
    refusePacket();
    return 0;
  }
  std::array<std::uint8_t, packetSumSize> sumBytes{};
  if (!readPort(buffer.data(), declared) || !readPort(sumBytes.data(), sumBytes.size())) {
    lineDirty_ = true;
    return 0;
  }
  // The sum covers the data bytes only, not the header.
  const std::uint16_t computed = sum16(buffer.first(declared));
  const std::uint16_t received = littleEndian16(sumBytes.data());
  if (computed != received) {
    log(std::nullopt,
        "ERROR: checksum does not match (" + decimal(computed) + ", " + decimal(received) + ")");
    sendResponseByte(packetBad);
    return 0;
  }
  // With 500 bytes left and 600 declared, the packet is 100 too many and none of it reaches the
  // sink.
  if (declared > room) {
    log(std::nullopt, "...ERROR: the camera sends more bytes than it listed (" +
                          decimal(declared - room) + " too many)");
    refusePacket();
    return 0;
  }
  if (declared == 0) {
    // It would bring nothing, as often as the camera liked.
    log(std::nullopt, "...ERROR: the camera sends an empty data packet before the end");
    refusePacket();
    return 0;
  }
  // The last of the bytes listed comes in the packet marked last, or the
  // camera holds more (or less) than it listed.
  const bool last = isLastDataPacket(header);
  if (declared == room && !last) {
    log(std::nullopt, "...ERROR: the camera has more to send than the bytes it listed");
    refusePacket();
    return 0;
  }
  if (declared < room && last) {
    log(std::nullopt, "...ERROR: the camera ends " + decimal(room - declared) +
                          " bytes short of the size it listed");
    refusePacket();
    return 0;
  }
  // Sent only now, so the camera is never told that a packet was good which the driver then throws
  // away.
  if (!sendResponseByte(acknowledge)) return 0;
  length = declared;
  return 1;
}

// Passes the bytes still missing as room, so received can reach total but not pass it. Each good
// packet brings at least one byte, since empty ones are refused, and so the loop ends. A total of
// 0 would succeed without reading anything; callers rule it out beforehand.
int ProjectOCamera::receiveData(const Sink& sink, std::uint32_t total) {
  std::array<std::uint8_t, packetDataSize> packet{};
  std::uint64_t received = 0;
  int result = 1;
  while (received < total) {
    showProgress(received, total);
    log("Transfered " + decimal(received) + " of " + decimal(total) + " bytes.");
    std::size_t length = 0;
    if (!receiveDataPacket(packet, static_cast<std::size_t>(total - received), length)) {
      result = 0;
      break;
    }
    if (!sink(std::span<const std::uint8_t>(packet.data(), length))) {
      // The camera goes on with the next packet, which nobody reads.
      lineDirty_ = true;
      result = 0;
      break;
    }
    received += length;
  }
  // Reached on success and failure alike, so no progress is left showing after a broken transfer.
  host.setProgress(0, 0);
  logDetail([&] { return "...finished reading " + decimal(received) + " of " + decimal(total); });
  return result;
}

int ProjectOCamera::getCameraInfo() {
  log("Retrieving camera information.");
  // Cleared first so that no count from an earlier reading survives; if the register cannot be
  // read, imagesInMemory ends up 0 and getImageList() lists nothing.
  imagesInMemory = 0;
  imagesOnCard = 0;
  pause();
  return readRegister16(pictureCountRegister, imagesInMemory);
}

// Relies on imagesInMemory from getCameraInfo(). Each number from 1 up is selected and then asked
// for its size; a picture that fails either step is left out and the loop goes on. The result is 1
// even for a partial list, and incompleteListText carries the shortfall.
int ProjectOCamera::getImageList() {
  ImageStore& store = pictures();
  store.setUpdating(false);
  int unlistedInARow = 0;
  std::uint32_t listedCount = 0;
  for (std::uint32_t i = 1; i <= imagesInMemory; ++i) {
    bool listed = false;
    std::uint32_t size = 0;
    pause();
    if (!writeRegister(selectedPictureRegister, i)) {
      log(std::nullopt, "ERROR; could not select image #" + decimal(i));
    } else {
      pause();
      if (!readRegister(pictureSizeRegister, size)) {
        log(std::nullopt, "ERROR; could not determine size of image #" + decimal(i));
      } else {
        listed = true;
      }
    }
    if (listed) {
      logDetail(
          [&] { return "...adding image #" + decimal(i) + " with a size of " + decimal(size); });
      // The host's number is taken only for a picture that was listed, so skipped pictures use
      // none up. Without one, the camera's own number i serves.
      store.add(std::make_shared<ImageRecord>(i, size, host.takePictureNumber().value_or(i)));
      ++listedCount;
      // Only failures in a row count: seven, then a success, then seven more do not stop the
      // listing.
      unlistedInARow = 0;
    } else if (++unlistedInARow == maximumUnlistedInARow) {
      log(std::nullopt, "...ERROR: " + decimal(unlistedInARow) +
                            " pictures in a row could not be listed; the count of " +
                            decimal(imagesInMemory) + " is not believed beyond image #" +
                            decimal(i));
      break;
    }
  }
  store.setUpdating(true);
  store.refresh();
  // A user who thinks everything was fetched may erase the camera.
  if (listedCount < imagesInMemory) {
    incompleteListText = "Only " + decimal(listedCount) + " of " + decimal(imagesInMemory) +
                         " images could be listed.";
  }
  return 1;
}

int ProjectOCamera::getGrayscaleThumbnail(std::uint32_t) {
  log(std::nullopt, "WARNING; grayscale thumbnail function not supported");
  return 0;
}

// The picture goes into a staged file, which finishPictureFile() completes only after all the
// bytes have come. Marking it as transferred and queueing its delete follow that step, so a failed
// transfer never leads to an erased picture.
int ProjectOCamera::transferImage(std::uint32_t recordNumber) {
  log("Retrieving the image " + decimal(recordNumber) + " from the camera.");
  const auto failed = [this] {
    log("Unable to transfer file.");
    return 0;
  };
  const auto record = findRecord(recordNumber);
  if (!record) return failed();
  const std::string path = localPath(*record);
  log(std::nullopt, "opening " + path);

  platform::StagedFile file;
  switch (createPictureFile(file, path)) {
    case PictureFile::created:
      break;
    // Counts as success, and returns before anything is sent to the camera.
    case PictureFile::exists:
      return 1;
    case PictureFile::failed:
      return failed();
  }
  // From here on a file has been created, so a failure must hand it to keepFailed() before
  // reporting.
  const auto failedKeeping = [&] {
    keepFailed(file);
    return failed();
  };
  // An empty reply would pass for a whole picture.
  if (record->size == 0) {
    log(std::nullopt, "...ERROR: the camera lists the picture with 0 bytes; it is not asked for");
    return failedKeeping();
  }
  // The request packet carries no picture number: the camera sends what the register selects, so
  // the selection has to come first. The number is looked up at this moment because deletes shift
  // it.
  if (!writeRegister(selectedPictureRegister, pictures().cameraNumber(*record)) ||
      !sendPacket(sendPicturePacket())) {
    return failedKeeping();
  }

  // Straight into the file as the packets arrive, never past the size the
  // list gave.
  const std::uint32_t total = record->size;
  // receiveData() returns 0 for a bad packet and for a failed write alike; this tells the two
  // apart for the message below.
  int writeError = platform::noError;
  const auto toFile = [&](std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    writeError = file.write(data.data(), data.size(), written);
    return writeError == platform::noError;
  };
  if (!receiveData(toFile, total)) {
    if (writeError != platform::noError) {
      log("Unable to save the file.",
          "...ERROR: wrote " + decimal(file.size()) + " of " + decimal(total) + " bytes");
    }
    return failedKeeping();
  }
  if (!finishPictureFile(file, path, total, *record)) return failed();
  log("Finished transfering file.");
  pictures().markTransferred(*record);
  // Queued as a request of its own rather than done here, so deleteImage() still makes its own
  // check of the picture.
  if (settings.deleteAfterTransfer && model.can.deletes) {
    queueRequest(requestDelete, recordNumber);
  }
  log("");
  return 1;
}

// The record does not give the thumbnail's size, so it is read from a register after the picture
// is selected. The file is created before that, so a path that cannot be opened costs no exchange
// with the camera.
int ProjectOCamera::getColourThumbnail(std::uint32_t recordNumber) {
  log("Retrieving the thumbnail " + decimal(recordNumber) + " from the camera.");
  const auto failed = [this] {
    log("Unable to transfer thumbnail.");
    return 0;
  };
  const auto record = findRecord(recordNumber);
  if (!record) return failed();
  const std::string path = settings.directory + thumbnailFileName(record->recordNumber);
  log(std::nullopt, "opening " + path);

  // Under its own name only when it is whole and kept: a thumbnail that
  // fails, or is not kept, never touches a file of that name.
  platform::StagedFile file;
  if (const int rc = file.create(path, platform::StagedFile::Existing::replace);
      rc != platform::noError) {
    log("Thumbnail file could not be opened.", "...ERROR: DosOpen() returned rc==" + decimal(rc));
    return failed();
  }
  std::uint32_t size = 0;
  if (!writeRegister(selectedPictureRegister, pictures().cameraNumber(*record)) ||
      !readRegister(thumbnailSizeRegister, size)) {
    return failed();
  }
  // A size of 0 would let receiveData() succeed with nothing read. The upper limit itself, 1048576
  // bytes, is still accepted.
  if (size == 0 || size > maximumThumbnailSize) {
    log(std::nullopt, "...ERROR: the camera gives the thumbnail a size of " + decimal(size) +
                          " bytes; it is not asked for it");
    return failed();
  }
  if (!sendPacket(sendThumbnailPacket())) return failed();

  int writeError = platform::noError;
  const auto toFile = [&](std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    writeError = file.write(data.data(), data.size(), written);
    return writeError == platform::noError;
  };
  if (!receiveData(toFile, size)) {
    if (writeError != platform::noError) {
      log("Unable to save the thumbnail file.",
          "...ERROR: wrote " + decimal(file.size()) + " of " + decimal(size) + " bytes");
    }
    return failed();
  }
  log("Finished transfering thumbnail.");

  // Decoded from the staged path, because the file does not yet have its final name and may never
  // get it.
  const int result =
      decodeJpegThumbnail(*this, file.stagedPath(), *record, JpegThumbnailSizes::also80x60);
  // Kept only under a name of its own: a picture may have been renamed to it.
  if (result && settings.keepThumbnails &&
      besideFileFree(thumbnailFileName(record->recordNumber))) {
    if (const int rc = file.commit(); rc != platform::noError) {
      log(std::nullopt, "...WARNING: the thumbnail file could not be kept: rc==" + decimal(rc) +
                            " (" + platform::errorText(rc) + ")");
    }
  }
  // This is the decoder's result alone: a thumbnail that was decoded but could not be kept as a
  // file still counts as fetched.
  return result;
}

int ProjectOCamera::deleteImage(std::uint32_t recordNumber) {
  log("Deleting image #" + decimal(recordNumber) + " from the camera.");
  const auto record = findRecord(recordNumber);
  if (!record) return 0;
  // Held in a variable because it is needed again for the renumbering, after the record has left
  // the list.
  const std::uint32_t cameraNumber = pictures().cameraNumber(*record);
  if (!writeRegister(selectedPictureRegister, cameraNumber)) return 0;
  // Numbers move after each delete in the camera: should they ever be out of
  // step with the list, the picture selected is not the one listed, and it
  // must not go.
  std::uint32_t size = 0;
  if (!readRegister(pictureSizeRegister, size)) return 0;
  if (size != record->size) {
    log(std::nullopt, "...ERROR: image #" + decimal(cameraNumber) + " in the camera has " +
                          decimal(size) + " bytes, not the " + decimal(record->size) +
                          " of the list; it is not deleted");
    return 0;
  }
  bool accepted = false;
  // deletedAfterAll() runs only when the action was acknowledged but not reported done. An action
  // that was never acknowledged returns 0 here with the list untouched.
  if (!sendAction(deleteAction, &accepted) && !(accepted && deletedAfterAll(cameraNumber))) {
    return 0;
  }
  // List and count follow the camera together: after deleting number 3 of 5, the former 4 and 5
  // become 3 and 4 and the count drops to 4. The next selection and the comparison in
  // deletedAfterAll() both rely on this.
  pictures().remove(record.get());
  pictures().renumberAfterDelete(cameraNumber);
  if (imagesInMemory > 0) --imagesInMemory;
  return 1;
}

// Compares the camera's count with imagesInMemory, which still holds the number from before the
// delete because deleteImage() lowers it only afterwards. With 5 before, a reading of 4 proves the
// delete; any other count or a failed reading does not.
bool ProjectOCamera::deletedAfterAll(std::uint32_t cameraNumber) {
  log(std::nullopt, "...the camera took the delete of image #" + decimal(cameraNumber) +
                        " but did not say it was done; reading its picture count");
  std::uint16_t count = 0;
  // A 0x05 that comes only now spoils the first reply; the second is clear.
  bool read = readRegister16(pictureCountRegister, count);
  // A failed header check in the first try marks the line dirty, so this one starts only after the
  // line has been drained.
  if (!read) read = readRegister16(pictureCountRegister, count);
  if (read && imagesInMemory > 0 && count == imagesInMemory - 1) {
    log(std::nullopt, "...the camera holds " + decimal(count) +
                          " pictures, one fewer than before: image #" + decimal(cameraNumber) +
                          " was deleted");
    return true;
  }
  // Were it deleted after all, every later picture would be selected by a
  // number that now names the one after it.
  log(std::nullopt,
      "...ERROR: " +
          (read ? "the camera counts " + decimal(count) + " pictures, not one fewer than the " +
                      decimal(imagesInMemory) + " before"
                : std::string("the picture count could not be read")) +
          "; it is not known whether image #" + decimal(cameraNumber) + " was deleted");
  refusePictureRequests(
      "The picture list may no longer match the camera: disconnect and connect again.");
  return false;
}
