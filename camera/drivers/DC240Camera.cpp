/*
 * Walks the camera's picture folders over the serial line, checks file sizes before a transfer and
 * fetches JPEG thumbnails. The dc240 functions are free of state: they decode replies and decide
 * which names may be used in a path. getImageList() starts readDirectory() at the picture
 * directory, which calls itself once for each usable folder and adds the files found there as
 * ImageRecords. Those records later supply the camera path and size that askForPicture() and
 * getColourThumbnail() work with. Requests about a file or directory send a command first and then
 * a block with the name, and the reply must be read before the next command.
 */
#include "camera/drivers/DC240Camera.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "camera/LogText.h"
#include "camera/drivers/Camera_JPEG.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"

namespace dc240 {

// The values are matched to the members of CameraInformation by position, so reordering that
// struct would put bytes into the wrong fields without an error wherever the types allow it. The
// picture count is the one two-byte field, taken from bytes 14 and 15.
CameraInformation cameraInformation(std::span<const std::uint8_t, cameraInformationSize> reply) {
  return {reply[1],  reply[8], reply[11], kodak::bigEndian16(reply.data() + 14),
          reply[78], reply[79]};
}

FileInformation fileInformation(std::span<const std::uint8_t, fileInformationSize> reply) {
  return {reply[1], kodak::bigEndian32(reply.data() + 92), kodak::bigEndian16(reply.data() + 96),
          kodak::bigEndian16(reply.data() + 98), kodak::bigEndian32(reply.data() + 104)};
}

std::uint16_t entryCount(std::span<const std::uint8_t, entryCountSize> reply) {
  return kodak::bigEndian16(reply.data());
}

std::size_t entryListSize(std::size_t count) { return 2 + kodak::directoryEntrySize * count; }

std::vector<kodak::DirectoryEntry> entryList(std::span<const std::uint8_t> reply,
                                             std::size_t count) {
  // Only whole entries are counted, and a reply shorter than its 2-byte count gives 0 instead of
  // wrapping round in the unsigned subtraction. With 62 bytes, whole is (62 - 2) / 20 = 3, so a
  // count of 5 still yields at most 3 entries.
  const std::size_t whole = reply.size() < 2 ? 0 : (reply.size() - 2) / kodak::directoryEntrySize;
  const std::size_t taken = std::min(count, whole);
  std::vector<kodak::DirectoryEntry> entries;
  entries.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) {
    const auto bytes =
        reply.subspan(2 + kodak::directoryEntrySize * i).first<kodak::directoryEntrySize>();
    // A name that begins with 0x00 ends a directory: what follows is the
    // fill of the reply's last packet, not an entry.
    if (bytes[0] == 0) break;
    entries.push_back(kodak::directoryEntry(bytes));
  }
  return entries;
}

std::string entryName(const kodak::DirectoryEntry& entry) {
  return entry.name + "." + entry.extension;
}

// Undoes the dot that entryName() puts in for a folder without an extension. "100DC240.   " loses
// its blanks, then the dot, and gives "100DC240"; blanks that stood before the dot are kept. The
// order matters, as the dot is last only once the blanks are gone.
std::string directoryName(std::string_view listedName) {
  std::string name(listedName);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// Guards the walk: the name becomes part of a path, so separators, drive colons, wildcards and
// control characters would make it mean something other than one folder. "." and ".." are refused
// because following them would list the same directory or its parent again.
bool isWalkable(std::string_view name) {
  // Blanks that pad the name to its field do not count.
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || byte < 0x20 || byte == 0x7F;
  });
}

std::optional<std::string> folderPattern(std::string_view modelName) {
  constexpr std::string_view maker = "Kodak ";
  if (modelName.substr(0, maker.size()) != maker || modelName.size() == maker.size()) {
    return std::nullopt;
  }
  return "???" + std::string(modelName.substr(maker.size()));
}

}  // namespace dc240

namespace {

// Both ends carry a backslash because paths are made by plain joining: with the card prefix and a
// folder, a record's path becomes "\PCCARD\DCIM\100DC240\".
constexpr const char* pictureDirectory = "\\DCIM\\";
// Directories are listed from the card's root, files named from the card.
constexpr const char* cardPrefix = "\\PCCARD";
constexpr const char* picturePattern = "*.JPG";
constexpr std::uint8_t hostPacketSizeHigh = 0x02;  // 514, big-endian
constexpr std::uint8_t hostPacketSizeLow = 0x02;

}  // namespace

DC240Camera::DC240Camera(CameraHost& host) : KodakCamera(host) {}

const char* DC240Camera::cameraTypeName() const { return "Kodak DC240"; }

int DC240Camera::getCameraInfo() {
  log("Retrieving camera information.");
  std::array<std::uint8_t, dc240::cameraInformationSize> reply{};
  if (!sendCommand(kodak::cameraInformationCommand) ||
      !readPackets(reply.data(), reply.size(), dc240::replyPacketSize)) {
    return 0;
  }
  const auto info = dc240::cameraInformation(reply);
  imagesInMemory = 0;
  imagesOnCard = info.imagesOnCard;
  log(std::nullopt, "...camera type: " + std::to_string(info.cameraType));
  log(std::nullopt, "...battery status: " + std::to_string(info.batteryStatus));
  log(std::nullopt, "...picture size: " + std::to_string(info.pictureSize));
  log(std::nullopt, "...file type: " + std::to_string(info.fileType));
  log(std::nullopt, "...images on card: " + std::to_string(imagesOnCard));
  log(std::nullopt, "...card status: 0b" + logText::binary(info.cardStatus));

  log("Setting host packet buffer size.");
  // The wait for the camera's done byte happens only if the command was accepted. A failure here
  // makes the call return 0 although the picture counts above have already been stored.
  return sendCommand(dc240::hostPacketSizeCommand, hostPacketSizeHigh, hostPacketSizeLow) &&
                 waitForByte(kodak::commandDone)
             ? 1
             : 0;
}

int DC240Camera::getImageList() {
  log("Reading directory information.");
  auto& store = host.pictures();
  store.setUpdating(false);
  // The limit on pictures applies to one whole walk over all folders, so the running total starts
  // afresh here and not in readDirectory().
  picturesListed_ = 0;
  // The result is kept until updating is on again, so that a walk that fails halfway still
  // refreshes the views with the records it added.
  const int result = readDirectory(pictureDirectory, false);
  store.setUpdating(true);
  store.refresh();
  return result;
}

// Lists one directory in two exchanges: the first asks how many entries match, the second fetches
// them into a buffer of that size. With files false the entries are folders, and each is listed by
// a nested call with files true, which never goes deeper. The path must end in a backslash, since
// the pattern is appended directly. Returns 0 on failure and 1 otherwise, also for an empty
// directory.
int DC240Camera::readDirectory(const std::string& path, bool files) {
  std::string pattern = path;
  // With the raw path setting, or a model name that gives no pattern, folders is empty and "*" is
  // used. File listings ignore it and ask for the picture pattern.
  const auto folders = settings.useRawPath ? std::nullopt : dc240::folderPattern(model.name);
  const bool raw = !files && !folders;
  pattern += files ? picturePattern : folders ? *folders : "*";
  // Paths are built from names of at most 12 characters, two levels deep:
  // a block that cannot hold one is refused before anything is sent.
  const auto block = kodak::fileBlock(pattern);
  if (!block) {
    log(std::nullopt, "...ERROR: the pattern \"" + pattern + "\" is longer than " +
                          std::to_string(kodak::fileBlockTextSize) + " characters");
    return 0;
  }

  if (!sendCommand(dc240::listCommand, dc240::countEntries)) return 0;
  if (raw) log(std::nullopt, "note: using raw directory path; this may cause strange results");
  log(std::nullopt, "Looking for the number of entries that match \"" + pattern + "\"");
  if (!writePacket(block->data(), block->size())) return 0;
  std::array<std::uint8_t, dc240::entryCountSize> countReply{};
  // A directory whose count cannot be read is taken as empty.
  if (!readPackets(countReply.data(), countReply.size(), dc240::replyPacketSize)) return 1;
  const std::size_t count = dc240::entryCount(countReply);
  log(std::nullopt, "-> " + std::to_string(count) + " entries match");
  if (count == 0) return 1;
  // The limits are checked before the second command, so that giving up leaves no list waiting to
  // be read.
  if (!files && count > maximumFolders) {
    log(std::nullopt, "...ERROR: the camera lists " + std::to_string(count) +
                          " sub-directories; at most " + std::to_string(maximumFolders) +
                          " are walked");
    return 0;
  }
  // Comparing with what is left of the limit avoids a sum that could overflow. The subtraction
  // cannot go below zero, because this check lets no folder take picturesListed_ past
  // maximumPictures.
  if (files && count > maximumPictures - picturesListed_) {
    log(std::nullopt, "...ERROR: the camera lists more than " + std::to_string(maximumPictures) +
                          " pictures; the list is given up");
    return 0;
  }

  // The same pattern block is sent again, as the command without the count parameter returns the
  // entries themselves.
  if (!sendCommand(dc240::listCommand) || !writePacket(block->data(), block->size())) return 0;
  std::vector<std::uint8_t> list(dc240::entryListSize(count));
  if (!readPackets(list.data(), list.size(), dc240::replyPacketSize)) return 0;

  auto& store = host.pictures();
  int result = 1;
  for (const auto& entry : dc240::entryList(list, count)) {
    // A folder that failed ends the walk here, and its 0 is passed on to the caller.
    if (!result) break;
    const std::string name = dc240::entryName(entry);
    if (files) {
      logDetail([&] { return "-> " + name; });
      store.add(std::make_shared<ImageRecord>(cardPrefix + path, name, entry.size, entry.fatDate,
                                              entry.fatTime, true, false));
      ++picturesListed_;
      continue;
    }
    const std::string directory = dc240::directoryName(name);
    if (!dc240::isWalkable(directory)) {
      log(std::nullopt, "...WARNING: the entry \"" + name +
                            "\" names no directory that can be walked; it is skipped");
      continue;
    }
    // This folder list has been read completely by now, so the nested call can use the line
    // without mixing two replies.
    result = readDirectory(path + directory + "\\", true);
  }
  return result;
}

int DC240Camera::askForPicture(const ImageRecord& record) {
  // A directory entry that lists less than the file holds, by less than a
  // packet, would otherwise pass for the whole picture.
  std::array<std::uint8_t, dc240::fileInformationSize> reply{};
  if (!sendFileCommand(dc240::fileInformationCommand, record) ||
      !readPackets(reply.data(), reply.size(), dc240::replyPacketSize)) {
    return 0;
  }
  const std::uint32_t size = dc240::fileInformation(reply).fileSize;
  // A difference in either direction refuses the picture before its transfer is requested.
  if (size != record.size) {
    log(std::nullopt, "...ERROR: the file information gives the picture " + std::to_string(size) +
                          " bytes, its directory entry " + std::to_string(record.size));
    return 0;
  }
  return KodakCamera::askForPicture(record);
}

// Works in a fixed order: ask for the file information, check the thumbnail's size, open a staged
// file, fetch the data into it, put it in place and decode it. Failures before the decoding go
// through failed(), which logs the general message and gives 0.
int DC240Camera::getColourThumbnail(std::uint32_t recordNumber) {
  log("Retrieving colour thumbnail for image " + std::to_string(recordNumber) + ".");
  const auto failed = [this] {
    log("Unable to transfer thumbnail.");
    return 0;
  };
  const auto record = findRecord(recordNumber);
  if (!record) return failed();
  const std::string name = record->cameraPath + record->cameraFileName;
  const auto block = kodak::fileBlock(name);
  if (!block) {
    log(std::nullopt, "...ERROR: the camera file name \"" + name + "\" is longer than " +
                          std::to_string(kodak::fileBlockTextSize) + " characters");
    return failed();
  }
  if (!sendCommand(dc240::fileInformationCommand)) return failed();
  log(std::nullopt, "filename == \"" + name + "\"");
  if (!writePacket(block->data(), block->size())) return failed();
  std::array<std::uint8_t, dc240::fileInformationSize> reply{};
  if (!readPackets(reply.data(), reply.size(), dc240::replyPacketSize)) return failed();
  const auto info = dc240::fileInformation(reply);
  log(std::nullopt, "type    == " + std::to_string(info.fileType));
  log(std::nullopt, "tSize   == " + std::to_string(info.thumbnailSize));
  log(std::nullopt, "tHeight == " + std::to_string(info.thumbnailHeight));
  log(std::nullopt, "tWidth  == " + std::to_string(info.thumbnailWidth));
  // The size is a 32-bit number from the camera and decides how much is read and written, so it is
  // limited before a file is created or data requested.
  if (info.thumbnailSize > maximumThumbnailSize) {
    log(std::nullopt, "...ERROR: a thumbnail of " + std::to_string(info.thumbnailSize) +
                          " bytes is more than the " + std::to_string(maximumThumbnailSize) +
                          " a thumbnail may have");
    return failed();
  }

  // The file is opened before the thumbnail is asked for, so that a file
  // that cannot be written leaves no reply unread; the old one stays until
  // the new one is whole.
  auto& store = host.pictures();
  const std::string fileName = "T_" + store.fileName(*record);
  const std::string path = settings.directory + fileName;
  const auto folded = [](std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 0x7F may have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // A picture of the list may bear that name: its file is never replaced.
  if (store.findFirst(
          [&](const ImageRecord& other) { return folded(other.fileName) == folded(fileName); })) {
    log("Thumbnail file could not be opened.",
        "...ERROR: \"" + fileName + "\" is the file name of a picture of the list");
    return failed();
  }
  platform::StagedFile file;
  if (const int rc = file.create(path, platform::StagedFile::Existing::replace);
      rc != platform::noError) {
    log("Thumbnail file could not be opened.",
        rc == platform::notRegularFile
            ? "...ERROR: \"" + path + "\" is not a plain file; it is left as it is"
            : "...ERROR: DosOpen() returned rc==" + std::to_string(rc));
    return failed();
  }
  if (!sendCommand(kodak::thumbnailCommand, 0, 0, dc240::jpegThumbnailKind) ||
      !writePacket(block->data(), block->size())) {
    return failed();
  }
  int writeError = platform::noError;
  // Receives the data packet by packet and keeps the error code outside the lambda, so that the
  // code below can tell a failed write from a failed transfer. Returning false reports that the
  // data could not be written.
  const auto toFile = [&](std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    writeError = file.write(data.data(), data.size(), written);
    return writeError == platform::noError;
  };
  if (!readPackets(toFile, info.thumbnailSize, dc240::thumbnailPacketSize)) {
    if (writeError != platform::noError) {
      log("Unable to save the thumbnail file.", "...ERROR: wrote " + std::to_string(file.size()) +
                                                    " of " + std::to_string(info.thumbnailSize) +
                                                    " bytes");
    }
    return failed();
  }
  // A transfer that reports success is still checked against the announced size, so a file of the
  // wrong length is never committed.
  if (file.size() != info.thumbnailSize) {
    log("Unable to save the thumbnail file.", "...ERROR: wrote " + std::to_string(file.size()) +
                                                  " of " + std::to_string(info.thumbnailSize) +
                                                  " bytes");
    return failed();
  }
  // The commit has to come before the decoding, which opens the finished file by its path.
  if (const int rc = file.commit(); rc != platform::noError) {
    log("Unable to save the thumbnail file.", "...ERROR: putting \"" + path +
                                                  "\" in place returned rc==" + std::to_string(rc) +
                                                  " (" + platform::errorText(rc) + ")");
    return failed();
  }
  log("Finished transfering thumbnail.");
  // The thumbnail file is already in place here and remains even if the decoder refuses the
  // picture, for example one of 80 x 60, and returns 0.
  return decodeJpegThumbnail(*this, path, *record, JpegThumbnailSizes::only160x120);
}
