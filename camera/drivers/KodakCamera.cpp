/*
 * Runs the Kodak serial dialogue: a command frame goes out, the camera answers with single bytes,
 * and any reply arrives in packets that are each acknowledged. Commands go through sendCommand;
 * operations on a picture add the camera file name through sendFileCommand and fetch their data
 * through readPackets. A command's completion byte has to be read before the next command goes
 * out, or it would be taken for that command's answer. A reply that breaks off sets
 * replyAbandoned_, which the next sendCommand uses up by letting the line fall silent first.
 */
#include "camera/drivers/KodakCamera.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/LogText.h"
#include "camera/drivers/KdcConversion.h"
#include "camera/drivers/KodakProtocol.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"

namespace {

constexpr std::uint32_t breakMilliseconds = 300;
// Added to the user's own pause after a speed change, so the camera gets this half second even
// when that setting is 0.
constexpr std::uint32_t wakeUpPause = 500;
// The line after a reply's completion byte is quiet when no byte comes for
// a few character times, and the time a port may take to hand on what
// arrived (a USB adapter holds bytes back some milliseconds).
constexpr std::uint64_t quietCharacters = 8;
constexpr auto portLatency = std::chrono::milliseconds(20);

}  // namespace

KodakCamera::KodakCamera(CameraHost& host)
    : Camera(host), highestPriority_(settings.useHighestPriority != 0) {}

// Gives 0 when the port does not open, otherwise the result of the BREAK.
int KodakCamera::openConnection(std::uint32_t speed) {
  if (!Camera::openConnection(speed)) return 0;
  // The result is only kept here: the pause and the purge follow even when the BREAK failed.
  const int result = sendBreak(breakMilliseconds);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(settings.pauseAfterBaudChange + wakeUpPause));
  // Bytes that came in during the BREAK and the pause would otherwise be read as the answer to the
  // first command.
  purgeInput();
  return result;
}

int KodakCamera::openCard() {
  log(std::nullopt, "opening ATA card");
  // Only a camera with pictures in its own memory can do without its card.
  if (model.can.memory && settings.ignoreMemoryCard) {
    log(std::nullopt, "...ignore flag has been set, bypassing ATA card");
    // With the flag at 0, closeCard later skips its command as well, so the bypass holds for both
    // ends.
    cardOpenFlag = 0;
    return 1;
  }
  // Two separate bytes are awaited: sendCommand takes the acceptance, waitForByte then the
  // completion. The flag is set only after both.
  if (!sendCommand(kodak::openCardCommand) || !waitForByte(kodak::commandDone)) return 0;
  cardOpenFlag = 1;
  return 1;
}

// A close that fails leaves cardOpenFlag set, so the next call sends the command again instead of
// bypassing it.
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

// The order matters: the camera is told at the old rate, and the port follows only once the camera
// has accepted. Moving the port first would make both the command and its answer unreadable.
int KodakCamera::setSpeed(std::uint32_t speed) {
  // From here on code.rate counts, not speed: a request for 14400, which the table lacks, comes
  // back as 9600 for camera and port alike.
  const auto code = kodak::speedCode(speed);
  log("Setting camera connection speed to " + std::to_string(code.rate) + ".");
  if (!sendCommand(kodak::setSpeedCommand, code.byte2, code.byte3)) return 0;
  log(std::nullopt, "...camera accepted request for new connection speed");
  if (!Camera::setSpeed(code.rate)) return 0;
  // lineStaysQuiet works out its character times from this rate.
  portRate = code.rate;
  purgeInput();
  return 1;
}

// Gives 1 once the camera accepts the frame. Callers still have to read whatever follows the
// acceptance: a packet answer, a reply or the completion byte.
int KodakCamera::sendCommand(std::uint8_t command, std::uint8_t parameter2, std::uint8_t parameter3,
                             std::uint8_t parameter4, std::uint8_t parameter5,
                             std::uint8_t parameter6, std::uint8_t parameter1) {
  logDetail([&] { return "sending command 0x" + logText::hex(command); });
  const auto frame = kodak::commandFrame(command, parameter2, parameter3, parameter4, parameter5,
                                         parameter6, parameter1);
  // Read and cleared in one step, so the long wait for silence burdens only the first command
  // after an abandoned reply.
  const bool afterAbandonedReply = std::exchange(replyAbandoned_, false);
  for (int attempt = 0;; ++attempt) {
    resynchronise(afterAbandonedReply);
    if (!writePort(frame.data(), frame.size())) return 0;
    std::uint8_t answer = 0;
    if (waitForAnswer(kodak::commandAccepted, &answer)) return 1;
    // Unanswered, the camera was still waiting in the reply and dropped the
    // frame; refused as unknown, it gave the reply up while the frame was on
    // its way and took only its end. Either way it listens by now.
    const bool lost = answer == 0 || answer == kodak::commandUnknown;
    // A second try needs both an abandoned reply before this command and an answer of 0 or
    // commandUnknown. Any other refusal is final, and so is the second attempt (attempt == 1).
    if (!afterAbandonedReply || !lost || attempt == 1) return 0;
    log(std::nullopt, "...the camera did not take the command; sending it again");
  }
}

void KodakCamera::resynchronise(bool afterAbandonedReply) {
  if (afterAbandonedReply) {
    log(std::nullopt,
        "...the camera may still be in the reply given up; waiting for the line to go quiet");
    // Each read ends once the line has been quiet for the time-out.
    std::array<std::uint8_t, 256> scratch{};
    // An upper bound for a line that never falls silent: with a time-out of 5 seconds the wait
    // ends after 21 at the latest.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(4 * settings.timeout + 1);
    for (;;) {
      std::size_t got = 0;
      port.read(scratch.data(), scratch.size(), got, deadline);
      // A full buffer means the camera is still sending, so the next read follows; a short one
      // means the silence came.
      if (got < scratch.size() || std::chrono::steady_clock::now() >= deadline) break;
    }
  }
  // Done before every command, abandoned reply or not: a leftover byte would be taken for the
  // answer to the new frame.
  std::uint16_t waiting = 0;
  if (port.inputQueueCount(waiting) == 0 && waiting > 0) purgeInput();
}

int KodakCamera::waitForAnswer(std::uint8_t expected, std::uint8_t* received) {
  if (received) *received = 0;
  logDetail(
      [&] { return "wait for a 0x" + logText::hex(expected) + " response from the camera..."; });
  // One deadline covers the whole wait, so a stream of noise bytes cannot prolong it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeout);
  for (;;) {
    std::uint8_t byte = 0;
    if (!readPort(&byte, 1, deadline)) return 0;
    if (kodak::isAnswerByte(byte)) {
      // Handed out before the comparison, because sendCommand and writePacket choose between
      // resending and failing by which wrong answer came.
      if (received) *received = byte;
      if (byte == expected) return 1;
      log(std::nullopt, "...ERROR: camera replied with 0x" + logText::hex(byte));
      return 0;
    }
    log(std::nullopt, "...WARNING: 0x" + logText::hex(byte) +
                          " is no answer of the camera; taken for line noise");
  }
}

// A byte that does arrive is consumed here, so after false the caller has to treat the reply as
// broken and purge the rest.
bool KodakCamera::lineStaysQuiet() {
  const std::uint32_t rate = portRate ? portRate : 9600;
  // A character counts as 11 bit times. At 9600 that makes 8 * 11,000,000 / 9600 = 9166
  // microseconds, about 29 ms with the port's latency; at 115200 it is 763 microseconds, and the
  // latency dominates.
  const auto window = portLatency + std::chrono::microseconds(quietCharacters * 11'000'000 / rate);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  port.read(&byte, 1, got, std::chrono::steady_clock::now() + window);
  return got == 0;
}

int KodakCamera::writePacket(const std::uint8_t* block, std::size_t length) {
  logDetail([&] { return "writing " + std::to_string(length) + "-byte packet to camera"; });
  // The copy below takes a whole block whatever length says, so a shorter buffer would be read
  // past its end.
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
    if (waitForAnswer(kodak::packetGood, &answer)) return 1;
    // Only an explicit packetBad earns a resend; silence or another answer fails at once.
    if (answer != kodak::packetBad) return 0;
    // With maximumResends at 4 the frame is written five times in all before this gives up.
    if (resends == maximumResends) {
      log(std::nullopt, "...ERROR: camera rejected the packet " + std::to_string(resends + 1) +
                            " times; giving up");
      return 0;
    }
    log(std::nullopt, "...checksum error; resending packet...");
  }
}

// The destination needs room for length bytes and no more: the other overload cuts the last packet
// to what is still missing.
int KodakCamera::readPackets(std::uint8_t* destination, std::size_t length,
                             std::size_t packetSize) {
  std::size_t filled = 0;
  return readPackets(
      [&](std::span<const std::uint8_t> data) {
        std::copy(data.begin(), data.end(), destination + filled);
        filled += data.size();
        return true;
      },
      length, packetSize);
}

// Each packet is read whole, checked, answered and then handed to sink, until length data bytes
// have arrived; the completion byte ends the reply. A length of 0 reads no packet and waits for
// that byte alone.
int KodakCamera::readPackets(const PacketSink& sink, std::size_t length, std::size_t packetSize) {
  logDetail([&] {
    return "reading " + std::to_string(length) + " bytes in " + std::to_string(packetSize) +
           "-byte packets...";
  });
  if (!model.packets.allows(packetSize)) {
    log(std::nullopt, "ERROR: illegal packet size specified");
    return 0;
  }
  const bool controlByte = model.packets.controlByte;
  const bool progress = packetSize < length;
  std::vector<std::uint8_t> packet(packetSize);
  std::size_t received = 0;
  int result = 1;
  int failedChecks = 0;
  while (received < length) {
    if (progress) {
      showProgress(received, length);
      log("Transfered " + std::to_string(received) + " of " + std::to_string(length) + " bytes.");
    }
    log(std::nullopt, "...reading packet");
    if (!readPort(packet.data(), packet.size())) {
      result = 0;
      break;
    }
    const auto check = kodak::checkPacket(packet, controlByte);
    // An odd control byte is only logged; the checksum alone decides whether the packet is taken.
    if (check.controlByte != kodak::expectedControlByte) {
      log(std::nullopt, "...WARNING: packet control byte is 0x" + logText::hex(check.controlByte) +
                            " instead of 0x01");
    }
    std::uint8_t answer = kodak::packetGood;
    if (!check.checksumGood) {
      // The fifth failure in a row leaves the packet unanswered, so the camera is still waiting in
      // its reply; replyAbandoned_ records that below.
      if (failedChecks == maximumResends) {
        log(std::nullopt, "...ERROR: packet failed its checksum " +
                              std::to_string(failedChecks + 1) + " times; giving up");
        result = 0;
        break;
      }
      ++failedChecks;
      log("...packet failed checksum; requesting again...");
      // What is left of the bad packet must go before the repeat is requested, or the repeat would
      // be read from the wrong starting byte.
      purgeInput();
      answer = kodak::packetBad;
    }
    if (!sendResponseByte(answer)) {
      result = 0;
      break;
    }
    if (answer == kodak::packetGood) {
      // The last packet comes at full size too. For a length of 2500 and 1024 data bytes per
      // packet, the sink gets 1024, 1024 and 452.
      const std::size_t take = std::min(check.data.size(), length - received);
      if (!sink(check.data.first(take))) {
        result = 0;
        break;
      }
      received += take;
      // Only failures in a row count; a good packet gives the next one its full number of repeats.
      failedChecks = 0;
    }
  }
  if (progress) {
    host.setProgress(0, 0);
    log(std::nullopt,
        "...finished reading " + std::to_string(received) + " of " + std::to_string(length));
  }
  if (result) result = waitForByte(kodak::commandDone);
  // Covers a missing completion byte as well as a reply broken off in the loop.
  if (!result) replyAbandoned_ = true;
  return result;
}

int KodakCamera::sendFileCommand(std::uint8_t command, const ImageRecord& record,
                                 std::uint8_t parameter4) {
  const std::string text = record.cameraPath + record.cameraFileName;
  // Built before the command goes out, since a camera that has accepted the command would be left
  // waiting for a block.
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

int KodakCamera::askForPicture(const ImageRecord& record) {
  return sendFileCommand(kodak::sendFileCommand, record);
}

// The local file is created before the camera is asked, so a name already taken or a failed create
// costs no exchange on the line. Marking, conversion and the queued delete follow only after
// finishPictureFile has succeeded.
int KodakCamera::transferImage(std::uint32_t recordNumber) {
  log("Retrieving the image " + std::to_string(recordNumber) + " from the camera.");
  const auto failed = [this] {
    log("Unable to transfer file.");
    return 0;
  };
  const auto record = findRecord(recordNumber);
  if (!record) return failed();
  const std::string path = localPath(*record);

  platform::StagedFile file;
  const auto failedKeeping = [&] {
    keepFailed(file);
    return failed();
  };
  switch (createPictureFile(file, path)) {
    case PictureFile::created:
      break;
    // Counts as success, but the record is not marked, converted or queued for deletion here.
    case PictureFile::exists:
      return 1;
    case PictureFile::failed:
      return failed();
  }
  if (!askForPicture(*record)) return failedKeeping();

  // Straight into the file as the packets arrive: no buffer sized by what
  // the camera says.
  const std::uint32_t size = record->size;
  // Tells a failed write from a failed line afterwards, as readPackets reports both as 0.
  int writeError = platform::noError;
  const auto toFile = [&](std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    writeError = file.write(data.data(), data.size(), written);
    return writeError == platform::noError;
  };
  if (!readPackets(toFile, size, model.packets.transfer)) {
    if (writeError != platform::noError) {
      log("Unable to save the file.", "...ERROR: wrote " + std::to_string(file.size()) + " of " +
                                          std::to_string(size) + " bytes");
    }
    return failedKeeping();
  }
  // A camera that holds more than it listed sends its next packet where the
  // completion byte was awaited, and a packet may begin with 0x00.
  if (!lineStaysQuiet()) {
    log(std::nullopt,
        "...ERROR: the camera sent more after the completion byte: the picture "
        "holds more than the " +
            std::to_string(size) + " bytes listed");
    purgeInput();
    // The camera is now waiting for an answer to a packet the driver will not give, the same state
    // as after a reply broken off.
    replyAbandoned_ = true;
    return failedKeeping();
  }
  if (!finishPictureFile(file, path, size, *record)) return failed();
  log("Finished transfering file.");
  host.pictures().markTransferred(*record);
  if (settings.convertKDGtoJPG && kdc::isKdcName(record->cameraFileName)) {
    // The conversion reports only to the log; its failure does not change the result of the
    // transfer.
    convertKdcToJpg(path, size);
  }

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
  // The record leaves the list only after the camera has confirmed the delete; on failure the list
  // still shows the picture.
  host.pictures().remove(record.get());
  return 1;
}

// The size of reply sets how many bytes are read, so it must match the kind asked for. After a
// failure reply may be partly filled.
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
  // Sized exactly, as the fixed-size span below requires that very length.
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
