/*
 * Talks to a camera over a serial line, where commands and replies travel in packets announced by
 * a poll word and acknowledged before they are sent. openConnection agrees on packet size and
 * speed; after that an exchange is a sendCommand followed by a readReply, the sign-off excepted.
 * getCameraInfo stores the block size and the picture count, on which portionLength and
 * getImageList depend, so it has to run first. The listed records carry the camera's path and
 * name, from which the requests for a picture, a thumbnail or a deletion are built.
 */
#include "camera/drivers/DigitaCamera.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "camera/LogText.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"

namespace {

constexpr std::uint32_t breakMilliseconds = 50;
constexpr std::array<std::uint8_t, digita::trailerSize> trailer{0x00, 0x00};

// The list command's reply: its header and an entry for each picture the
// camera can count.
constexpr std::size_t listReplyLimit =
    digita::listHeaderSize + digita::listEntrySize * std::numeric_limits<std::uint16_t>::max();
// Room for thumbnails other than the one the driver can draw, so that they
// are refused for what they are.
constexpr std::size_t thumbnailReplyLimit = 1 << 16;

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string commandCode(std::uint16_t command) {
  return command > 0xFF ? logText::hex(static_cast<std::uint8_t>(command >> 8)) +
                              logText::hex(static_cast<std::uint8_t>(command))
                        : logText::hex(static_cast<std::uint8_t>(command));
}

}  // namespace

DigitaCamera::DigitaCamera(CameraHost& host) : Camera(host) {}

const char* DigitaCamera::cameraTypeName() const { return "Digita"; }

// Has no effect by itself: the speed is agreed in openConnection, which calls the base class's
// setSpeed directly.
int DigitaCamera::setSpeed(std::uint32_t) { return 1; }

// Empties the input queue and shows each piece to the filter, which openConnection later asks how
// many bytes of the beacon stand ahead of the reply. A failure here does not end the connection
// attempt.
void DigitaCamera::purgeBeacon(digita::BeaconFilter& filter) {
  std::uint16_t waiting = 0;
  if (port.inputQueueCount(waiting) != 0) {
    log(std::nullopt, "...ERROR: could not get the number of characters in the input queue");
    return;
  }
  if (waiting == 0) {
    log(std::nullopt, "no characters to purge from the input queue");
    return;
  }
  log(std::nullopt, "purging " + number(waiting) + " characters in the input queue:");
  std::array<std::uint8_t, 16> scratch{};
  // 35 waiting bytes are read as 16, 16 and 3; asking for a full 16 at the end would wait for
  // bytes that may not come.
  for (std::size_t done = 0; done < waiting; done += scratch.size()) {
    const std::size_t count = std::min(scratch.size(), waiting - done);
    if (!readPort(scratch.data(), count)) break;
    filter.purged(std::span<const std::uint8_t>(scratch.data(), count));
  }
}

// The steps run in a fixed order: break, beacon, acknowledgement with the host's speed and packet
// size, the camera's reply, and only then the change of speed, because the reply still arrives at
// the old one.
int DigitaCamera::openConnection(std::uint32_t speed) {
  if (!Camera::openConnection(speed)) return 0;
  if (!sendBreak(breakMilliseconds)) return 0;

  log(std::nullopt, "...purging Digita beacon message...");
  digita::BeaconFilter beacon;
  purgeBeacon(beacon);

  const auto acknowledgement =
      digita::beaconAcknowledgement(static_cast<std::uint32_t>(settings.baudRate), packetSize_);
  log(std::nullopt, "...sending generic beacon acknowledgement...");
  if (!writePort(acknowledgement.data(), acknowledgement.size())) return 0;

  // Room for the reply behind a beacon that came late.
  std::array<std::uint8_t, digita::beaconReplySize + digita::beaconSize> bytes{};
  // Only the length of one reply is read at first, since a longer read would wait in vain when no
  // beacon bytes are in front. If 3 bytes turn out to belong to the beacon, 3 more are read behind
  // them and the reply starts at index 3.
  if (!readPort(bytes.data(), digita::beaconReplySize)) return 0;
  const std::size_t late =
      beacon.ahead(std::span<const std::uint8_t>(bytes.data(), digita::beaconReplySize));
  if (late > 0) {
    logDetail([&] {
      return "..." + number(late) + " bytes of the camera's beacon came after the purge; skipped";
    });
    if (!readPort(bytes.data() + digita::beaconReplySize, late)) return 0;
  }
  const auto reply = digita::beaconReply(std::span<const std::uint8_t, digita::beaconReplySize>(
      bytes.data() + late, digita::beaconReplySize));
  if (reply.result != 0) {
    log(std::nullopt, "ERROR: beacon reply has a result of " + number(reply.result));
    return 0;
  }
  if (reply.packetSize != reply.packetSizeAgain) {
    log(std::nullopt, "ERROR: packet sizes (TO and FROM) are not of equal size");
    return 0;
  }
  // Refused now, and never offered at the next connection: a size no command
  // fits, or a speed the port does not have, would only fail later and less
  // plainly.
  if (!digita::usablePacketSize(reply.packetSize)) {
    log(std::nullopt, "ERROR: the camera asked for " + number(reply.packetSize) +
                          "-byte packets, which cannot carry the commands");
    return 0;
  }
  if (!digita::usableSpeed(reply.speed)) {
    log(std::nullopt, "ERROR: the camera asked for a speed of " + number(reply.speed) +
                          ", which the port cannot be set to");
    return 0;
  }
  // Kept for the next connection too, whose acknowledgement offers this size.
  packetSize_ = reply.packetSize;
  log(std::nullopt, "...beacon negotiation complete; using " + number(packetSize_) +
                        "-byte packets at " + number(reply.speed));
  // The qualified call is needed: the class's own setSpeed would leave the port at the old speed.
  return Camera::setSpeed(reply.speed);
}

// Clears leftover bytes before a poll word goes out, so that they are not read as its
// acknowledgement. When the queue cannot be counted, nothing is dropped and the command goes
// ahead.
void DigitaCamera::dropStaleInput() {
  std::uint16_t waiting = 0;
  if (port.inputQueueCount(waiting) != 0 || waiting == 0) return;
  log(std::nullopt, "...dropping " + number(waiting) + " bytes the camera sent unasked");
  purgeInput();
}

// Sends one command in a single packet: poll word, two-byte acknowledgement, then header, data if
// there is any, and trailer. The result says only that the bytes were written; whether the camera
// accepted the command shows in the echo that readReply reads.
int DigitaCamera::sendCommand(std::uint16_t command, std::span<const std::uint8_t> data) {
  logDetail([&] { return "sending command 0x" + commandCode(command); });
  if (data.size() > digita::maximumCommandData) {
    log(std::nullopt,
        "ERROR: " + number(data.size()) + " bytes of command data do not fit a packet");
    return 0;
  }
  std::array<std::uint8_t, digita::pollWordSize> pollWord{};
  digita::putBigEndian16(pollWord.data(), digita::hostPollWord(data.size()));
  // Two tries at most. A poll word that cannot be written ends the command at once; a missing or
  // wrong answer is worth one repeat.
  for (int attempt = 0;; ++attempt) {
    dropStaleInput();
    log(std::nullopt, "- start poll-with-length to send a CDP command");
    if (!writePort(pollWord.data(), pollWord.size())) {
      log(std::nullopt, "ERROR: failed to initiate a poll-with-length transaction");
      return 0;
    }
    std::array<std::uint8_t, 2> answer{};
    if (readPort(answer.data(), answer.size()) && answer == digita::ack) break;
    log(std::nullopt, "ERROR: invalid poll-with-length ACK received");
    if (attempt == 1) return 0;
    // The camera may have been waiting for the acknowledgement of a packet
    // of its last reply and taken the poll word for a wrong one.
    log(std::nullopt, "...the camera did not answer; sending the poll word once more");
  }

  const auto header = digita::cdpHeader(command, static_cast<std::uint16_t>(data.size()));
  log(std::nullopt, "- camera ready; sending CDP command");
  int sent = writePort(header.data(), header.size());
  if (sent && !data.empty()) {
    log(std::nullopt, "- sending CDP command data");
    sent = writePort(data.data(), data.size());
  }
  if (sent) sent = writePort(trailer.data(), trailer.size());
  log(std::nullopt,
      sent ? "- camera received the CDP command" : "ERROR: failed to send CDP command");
  return sent;
}

// Reads one reply into data, replacing what it held. The assembly judges the poll words, the echo
// and the packets, while this method does the reading and writing. progressBase and progressTotal
// place the reply within a larger transfer; a total of 0 means it stands alone. After a failure
// data may hold part of a reply, so callers look at the result first.
int DigitaCamera::readReply(std::vector<std::uint8_t>& data, std::uint32_t progressBase,
                            std::uint32_t progressTotal, std::size_t limit) {
  using Problem = digita::ReplyAssembly::Problem;
  data.clear();
  log(std::nullopt, "- reading poll-with-length reply");
  std::array<std::uint8_t, digita::pollWordSize> pollWord{};
  if (!readPort(pollWord.data(), pollWord.size())) {
    log(std::nullopt, "ERROR: invalid poll-with-length reply received");
    return 0;
  }
  digita::ReplyAssembly reply(packetSize_, limit);
  if (const Problem problem = reply.start(digita::bigEndian16(pollWord.data()));
      problem != Problem::none) {
    log(std::nullopt, digita::problemText(problem));
    return 0;
  }
  log(std::nullopt, "- sending ACK");
  // The acknowledgement lets the camera go on sending, so it goes out only after the assembly has
  // accepted the poll word.
  if (!writePort(digita::ack.data(), digita::ack.size())) return 0;

  log(std::nullopt, "- reading CDP echo");
  std::array<std::uint8_t, digita::cdpHeaderSize> echo{};
  if (!readPort(echo.data(), echo.size())) {
    log(std::nullopt, digita::problemText(Problem::badEcho));
    return 0;
  }
  // A camera that refuses a command still sends the rest of its reply. It is
  // read all the same, so that the next command finds the line in step.
  digita::CdpEcho echoed = digita::cdpEcho(echo);
  const bool refused = echoed.result != 0;
  if (refused) {
    log(std::nullopt, digita::problemText(Problem::badEcho));
    // The refusal is remembered in refused and taken out of the echo, so that the assembly goes on
    // with the rest of the reply.
    echoed.result = 0;
  }
  if (const Problem problem = reply.echo(echoed); problem != Problem::none) {
    if (!refused || problem != Problem::badEcho) log(std::nullopt, digita::problemText(problem));
    return 0;
  }
  const std::size_t length = reply.length();
  logDetail([&] { return "- get ready to read " + number(length) + " bytes of data"; });
  // Sized for the whole reply at once, so that each packet is read straight to its place at
  // received().
  data.resize(length);

  log(std::nullopt, "- start reading data packet:");
  bool good = true;
  for (;;) {
    const std::size_t packet = reply.packetData();
    logDetail([&] { return "- read data packet with len == " + number(packet); });
    if (packet > 0 && !readPort(data.data() + reply.received(), packet)) {
      good = false;
      break;
    }
    if (const Problem problem = reply.packetRead(); problem != Problem::none) {
      log(std::nullopt, digita::problemText(problem));
      good = false;
      break;
    }
    if (reply.complete()) break;
    if (!refused) {
      const std::uint64_t position = std::uint64_t{progressBase} + reply.received();
      const std::uint64_t of = progressTotal != 0 ? progressTotal : length;
      showProgress(position, of);
      log("Transfered " + number(position) + " of " + number(of) + " bytes.");
    }

    // Each further packet is announced and acknowledged like the first, but has no echo.
    if (!readPort(pollWord.data(), pollWord.size())) {
      good = false;
      break;
    }
    if (const Problem problem = reply.next(digita::bigEndian16(pollWord.data()));
        problem != Problem::none) {
      log(std::nullopt, digita::problemText(problem));
      good = false;
      break;
    }
    if (!writePort(digita::ack.data(), digita::ack.size())) {
      good = false;
      break;
    }
  }
  // The progress display is cleared when the reply stands alone or ends the transfer. With 10000
  // bytes in total, a reply that brings the count to 8192 leaves it standing for the next portion.
  if (progressTotal == 0 || std::uint64_t{progressBase} + reply.received() >= progressTotal) {
    host.setProgress(0, 0);
  }
  if (!good) return 0;
  // The trailer is read for a refused command as well, before its data is thrown away; left
  // unread, it could still be arriving when the next command starts.
  std::array<std::uint8_t, digita::trailerSize> end{};
  const int ended = readPort(end.data(), end.size());
  if (refused) {
    data.clear();
    return 0;
  }
  return ended;
}

// The order is status, connect, block size, picture count, and the first failure ends it. The
// answers pass through one buffer, which readReply clears each time. Replies are measured before
// words are taken from them, as a reply can arrive whole and yet be shorter than expected.
int DigitaCamera::getCameraInfo() {
  std::vector<std::uint8_t> reply;
  if (!sendCommand(digita::statusCommand) || !readReply(reply)) return 0;
  if (reply.size() < 4) {
    log(std::nullopt, "ERROR: the status reply holds " + number(reply.size()) + " bytes");
    return 0;
  }
  const std::uint32_t flags = digita::bigEndian32(reply.data());
  if (flags & digita::batteriesLowFlag) log(std::nullopt, "WARNING: batteries may be low!");
  if (flags & digita::cameraErrorFlag) log(std::nullopt, "WARNING: camera error flag is set!");
  if (flags & digita::externalPowerFlag) {
    log(std::nullopt, "NOTE: external power source being used");
  }

  const auto connect = digita::connectData();
  if (!sendCommand(digita::connectCommand, connect) || !readReply(reply)) return 0;

  log(std::nullopt, "- get the \"mhbs\" (maximum host block size)");
  if (!sendCommand(digita::productInfoCommand, digita::mhbsKey) || !readReply(reply) ||
      reply.size() < digita::mhbsReplySize) {
    log(std::nullopt, "ERROR: failed to obtain the \"mhbs\"");
    return 0;
  }
  mhbs_ = digita::bigEndian32(reply.data() + digita::mhbsOffset);
  log(std::nullopt, "camera is using a \"mhbs\" size of " + number(mhbs_));
  // A camera that takes nothing at a time would never get a picture across.
  if (mhbs_ == 0) {
    log(std::nullopt, "ERROR: failed to obtain the \"mhbs\"");
    return 0;
  }
  if (mhbs_ > longestPortion) {
    log(std::nullopt, "...portions are asked for " + number(longestPortion) + " bytes at a time");
  }

  log(std::nullopt, "- get the number of images");
  if (!sendCommand(digita::pictureCountCommand) || !readReply(reply)) return 0;
  if (reply.size() < 8) {
    log(std::nullopt, "ERROR: the picture count reply holds " + number(reply.size()) + " bytes");
    return 0;
  }
  const std::uint32_t count = digita::bigEndian32(reply.data());
  log(std::nullopt, "number of images: " + number(count));
  log(std::nullopt, "images available: " + number(digita::bigEndian32(reply.data() + 4)));
  imagesOnCard = static_cast<std::uint16_t>(count);
  return 1;
}

// A list with fewer entries than the count is still used, with a warning; a failed reply adds
// nothing. Updating is switched back on in either case.
int DigitaCamera::getImageList() {
  const auto request = digita::fileListRequest();
  if (!sendCommand(digita::fileListCommand, request)) return 0;
  std::vector<std::uint8_t> reply;
  const int result = readReply(reply, 0, 0, listReplyLimit);
  ImageStore& store = host.pictures();
  store.setUpdating(false);
  if (result) {
    const auto entries = digita::listEntries(reply, imagesOnCard);
    if (entries.size() < imagesOnCard) {
      log(std::nullopt, "WARNING: the camera's list holds " + number(entries.size()) + " of its " +
                            number(imagesOnCard) + " pictures");
    }
    for (const auto& entry : entries) {
      store.add(std::make_shared<ImageRecord>(entry.drive, entry.path, entry.name, entry.size));
    }
  }
  store.setUpdating(true);
  store.refresh();
  return result;
}

// Builds the file name that the read and delete commands carry; none, with the reason logged, when
// the record's path or name does not fit. Callers then stop before sending anything.
std::optional<digita::FileNameBytes> DigitaCamera::cameraFile(const ImageRecord& record) {
  auto file = digita::fileName(record.drive, record.cameraPath, record.cameraFileName);
  if (!file) {
    log(std::nullopt, "...ERROR: the camera file \"" + record.cameraPath + record.cameraFileName +
                          "\" does not fit a Digita file name");
  }
  return file;
}

// The smaller of the camera's block size and the driver's own limit. getCameraInfo refuses a block
// size of 0, which would make transferImage ask for empty portions.
std::uint32_t DigitaCamera::portionLength() const { return std::min(mhbs_, longestPortion); }

// Fetches the picture portion by portion into a staged file, which goes to finishPictureFile once
// size bytes have been written. The record, the camera's file name and the local file are settled
// before the first command, so a failure there costs no traffic.
int DigitaCamera::transferImage(std::uint32_t recordNumber) {
  log("Retrieving the image " + number(recordNumber) + " from the camera.");
  const auto failed = [this] {
    host.setProgress(0, 0);
    log("Unable to transfer file.");
    return 0;
  };
  platform::StagedFile file;
  // What arrived stays for "Delete Failed Transfers", under its staged name:
  // never under the picture's.
  const auto failedKeeping = [&] {
    keepFailed(file);
    return failed();
  };
  const auto record = findRecord(recordNumber);
  if (!record) return failed();
  const std::string path = localPath(*record);
  log(std::nullopt, "opening " + path);
  const auto camera = cameraFile(*record);
  if (!camera) return failed();
  switch (createPictureFile(file, path, "Image file may already exist.")) {
    case PictureFile::created:
      break;
    case PictureFile::exists:
      // Counts as success: no command is sent and the camera's copy is not queued for deletion.
      return 1;
    case PictureFile::failed:
      return failed();
  }

  const std::uint32_t size = record->size;
  // An empty reply would pass for a whole picture.
  if (size == 0) {
    log(std::nullopt, "...ERROR: the camera lists the picture with 0 bytes; it is not asked for");
    return failedKeeping();
  }
  const std::uint32_t asked = portionLength();
  std::vector<std::uint8_t> reply;
  reply.reserve(digita::portionPrefixSize + asked);
  std::uint32_t offset = 0;
  // Runs until offset reaches size. With 10000 bytes and portions of 4096, the requests start at
  // 0, 4096 and 8192, and the last one brings 1808.
  do {
    const auto request =
        digita::readRequest(*camera, digita::FileKind::picture, offset, asked, size);
    if (!sendCommand(digita::readFileCommand, request)) {
      log(std::nullopt, "ERROR: unable to request a portion of the file!");
      return failedKeeping();
    }
    if (!readReply(reply, offset, size, digita::portionPrefixSize + asked)) {
      log(std::nullopt, "ERROR: unable to read data packet!");
      return failedKeeping();
    }
    // Each portion moves on by what it carries, which the camera may make
    // less than asked for.
    const auto portion = digita::checkPortion(reply, offset, asked, size);
    if (portion.problem != digita::PortionCheck::Problem::none) {
      log(std::nullopt, digita::problemText(portion));
      return failedKeeping();
    }
    std::size_t written = 0;
    // The prefix in front of the portion's bytes is not part of the picture and is skipped. The
    // count is checked beside the error code, so that a short write does not pass for a whole one.
    const int rc = file.write(reply.data() + digita::portionPrefixSize, portion.bytes, written);
    if (rc != platform::noError || written != portion.bytes) {
      log("Unable to write to the file.",
          "...ERROR: wrote " + number(written) + " of " + number(portion.bytes) + " bytes");
      return failedKeeping();
    }
    offset += portion.bytes;
  } while (offset < size);

  if (!finishPictureFile(file, path, size, *record)) return failed();
  log("Finished transfering file.");
  host.pictures().markTransferred(*record);
  // Comes after finishPictureFile has succeeded, so this method asks for a deletion only when the
  // local file is finished. The deletion is queued as a request of its own, not run here.
  if (settings.deleteAfterTransfer && model.can.deletes) {
    log(std::nullopt, "...transfer was complete, now delete the file");
    queueRequest(requestDelete, recordNumber);
  }
  log("");
  return 1;
}

// One read from offset 0; unlike a picture, a thumbnail is not put together from portions. The
// reply's length is checked twice: first for the header, then, once the header is usable, for the
// samples as well.
int DigitaCamera::getColourThumbnail(std::uint32_t recordNumber) {
  log("Retrieving the thumbnail " + number(recordNumber) + " from the camera.");
  const auto record = findRecord(recordNumber);
  if (!record) return 0;
  const auto camera = cameraFile(*record);
  if (!camera) return 0;
  const auto request =
      digita::readRequest(*camera, digita::FileKind::thumbnail, 0, portionLength(), record->size);
  if (!sendCommand(digita::readFileCommand, request)) return 0;
  std::vector<std::uint8_t> reply;
  if (!readReply(reply, 0, 0, thumbnailReplyLimit)) return 0;
  if (reply.size() < digita::thumbnailHeaderSize) {
    log("ERROR: thumbnail cannot be processed.",
        "...ERROR: the thumbnail reply holds " + number(reply.size()) + " bytes");
    return 0;
  }
  const auto header =
      digita::thumbnailHeader(std::span<const std::uint8_t, digita::thumbnailHeaderSize>(
          reply.data(), digita::thumbnailHeaderSize));
  logDetail([&] { return "thumbnail data size = " + number(header.dataSize); });
  logDetail([&] { return "thumbnail height = " + number(header.height); });
  logDetail([&] { return "thumbnail width = " + number(header.width); });
  logDetail([&] { return "thumbnail type = " + number(header.type); });
  if (!header.usable() ||
      reply.size() < digita::thumbnailHeaderSize + digita::thumbnailSamplesSize) {
    log("ERROR: thumbnail cannot be processed.");
    return 0;
  }
  ImageStore& store = host.pictures();
  auto bitmap = store.thumbnail(*record);
  digita::drawThumbnail(
      bitmap, std::span<const std::uint8_t, digita::thumbnailSamplesSize>(
                  reply.data() + digita::thumbnailHeaderSize, digita::thumbnailSamplesSize));
  store.setThumbnail(*record, bitmap);
  store.refresh(record.get());
  return 1;
}

int DigitaCamera::getGrayscaleThumbnail(std::uint32_t) {
  log(std::nullopt, "WARNING; grayscale thumbnail function not supported");
  return 0;
}

// The record leaves the store only after the camera's reply was read without a refusal, so a
// failed deletion keeps the picture listed.
int DigitaCamera::deleteImage(std::uint32_t recordNumber) {
  log("Deleting image #" + number(recordNumber) + " from the camera.");
  const auto record = findRecord(recordNumber);
  if (!record) return 0;
  const auto camera = cameraFile(*record);
  if (!camera || !sendCommand(digita::deleteFileCommand, *camera)) return 0;
  std::vector<std::uint8_t> reply;
  const int result = readReply(reply);
  if (result) host.pictures().remove(record.get());
  return result;
}

// No reply is read here; the result tells only whether the command was sent.
int DigitaCamera::signOff() { return sendCommand(digita::signOffCommand); }
