// The DC240 and DC280: their facts and the commands they serve. Their card
// holds a tree of folders below "\DCIM\", listed by patterns (command 0x99);
// every picture has a JPEG thumbnail (0x91 tells its size, 0x93 sends it).
// Pictures and thumbnails go out in the packets the host asked for (0x2A).

#include "sim/KodakDC240Flavour.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/CameraModel.h"
#include "sim/Bytes.h"
#include "sim/JpegCodec.h"
#include "sim/KodakFlavour.h"

namespace sim {

namespace {

using std::chrono::milliseconds;

// A path names the card's tree from its root, with or without the card's
// own name in front: "\DCIM\100DC240" and "\PCCARD\DCIM\100DC240" are the
// same folder. The pictures lie below "\DCIM\".
constexpr std::string_view cardName = "\\PCCARD";
constexpr std::string_view pictureFolder = "DCIM";
constexpr std::string_view fileRoot = "\\PCCARD\\DCIM\\";

constexpr std::size_t informationSize = 256;
// Byte 0 of the camera and file information: what kind of table it is.
constexpr std::uint8_t statusTable = 0x01;
constexpr std::size_t countReplySize = 22;
constexpr std::size_t entrySize = 20;
// The attribute byte of an entry: a folder, or a file.
constexpr std::uint8_t folderAttribute = 0x10;
constexpr std::uint8_t fileAttribute = 0x00;
constexpr int thumbnailQuality = 85;
// After a speed change, the time until the camera says it is at the new
// speed.
constexpr milliseconds speedReport(100);
// The packet sizes a host may ask for with 0x2A.
constexpr std::array<std::size_t, 4> hostPacketSizes{258, 514, 1026, 2050};

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// FAT's wildcards, letter case aside: "?" one character, "*" any run.
bool matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  const auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As FAT matches an 8 + 3 name: a name without an extension has an empty one
// after its dot, so that "*.*" finds folders such as "100DC240" too.
bool matchesEntry(std::string_view pattern, const std::string& name) {
  return matches(pattern, name) ||
         (name.find('.') == std::string::npos && matches(pattern, name + "."));
}

// The path below the card's root ("DCIM\100DC240\DCP00001.JPG"), "" for the
// root itself; none for a text that does not start at the root.
std::optional<std::string> belowRoot(std::string_view text) {
  if (text.size() > cardName.size() && upper(text.substr(0, cardName.size())) == cardName &&
      text[cardName.size()] == '\\') {
    text.remove_prefix(cardName.size());
  }
  if (text.empty() || text.front() != '\\') return std::nullopt;
  return std::string(text.substr(1));
}

// The names of a folder path: "100DC240\SUB" gives 100DC240 and SUB. As
// FAT pads names with blanks, blanks after a name do not count.
std::vector<std::string> namesOf(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t from = 0, to = 0; from <= path.size(); from = to + 1) {
    to = std::min(path.find('\\', from), path.size());
    std::string name = path.substr(from, to - from);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(std::move(name));
  }
  return names;
}

// One entry of a folder as the camera lists it.
struct Entry {
  std::string name;  // as patterns match it: "DCP00001.JPG", "100DC240"
  std::vector<std::uint8_t> bytes;
};

Entry entryOf(const std::string& name, bool folder, std::uint16_t fatTime, std::uint16_t fatDate,
              std::uint32_t size) {
  const auto [base, extension] = KodakSimulator::listedName(name);
  Entry entry{name, std::vector<std::uint8_t>(entrySize, 0)};
  std::copy(base.begin(), base.end(), entry.bytes.begin());
  std::copy(extension.begin(), extension.end(), entry.bytes.begin() + 8);
  entry.bytes[11] = folder ? folderAttribute : fileAttribute;
  putBig16(entry.bytes, 12, fatTime);
  putBig16(entry.bytes, 14, fatDate);
  putBig32(entry.bytes, 16, size);
  return entry;
}

// FAT's own first two entries of every folder but the root: "." (the folder
// itself) and ".." (the one above), so that no folder lists empty.
Entry dotsEntry(const std::string& dots) {
  Entry entry{dots, std::vector<std::uint8_t>(entrySize, 0)};
  std::fill_n(entry.bytes.begin(), 11, ' ');
  std::copy(dots.begin(), dots.end(), entry.bytes.begin());
  entry.bytes[11] = folderAttribute;
  return entry;
}

// The entries of a folder below "\DCIM\" ("" for "\DCIM\" itself): "." and
// "..", its folders in name order, then its files in card order; none when
// there is no such folder.
std::optional<std::vector<Entry>> picturesFolder(const KodakSimulator& camera,
                                                 const std::string& folder) {
  const std::vector<Picture> pictures = camera.pictures();
  std::vector<std::string> tree = camera.folders();
  for (const Picture& picture : pictures) {
    if (!picture.folder.empty()) tree.push_back(picture.folder);
  }
  const std::vector<std::string> wanted =
      folder.empty() ? std::vector<std::string>{} : namesOf(upper(folder));
  bool exists = folder.empty();
  std::vector<std::string> children;
  for (const std::string& path : tree) {
    const std::vector<std::string> names = namesOf(path);
    if (names.size() < wanted.size()) continue;
    bool below = true;
    for (std::size_t i = 0; i < wanted.size() && below; ++i) below = upper(names[i]) == wanted[i];
    if (!below) continue;
    exists = true;
    if (names.size() == wanted.size()) continue;
    const std::string& child = names[wanted.size()];
    if (std::none_of(children.begin(), children.end(),
                     [&](const std::string& known) { return upper(known) == upper(child); })) {
      children.push_back(child);
    }
  }
  if (!exists) return std::nullopt;
  std::sort(children.begin(), children.end());
  std::vector<Entry> entries{dotsEntry("."), dotsEntry("..")};
  for (const std::string& child : children) entries.push_back(entryOf(child, true, 0, 0, 0));
  for (const Picture& picture : pictures) {
    if (picture.inMemory || namesOf(upper(picture.folder)) != namesOf(upper(folder))) continue;
    entries.push_back(entryOf(picture.name, false, picture.fatTime, picture.fatDate,
                              camera.listedSize(picture.bytes.size())));
  }
  return entries;
}

// The entries of a folder named from the card's root ("" for the root,
// which holds "DCIM" alone); none when there is no such folder.
std::optional<std::vector<Entry>> entriesOf(const KodakSimulator& camera,
                                            const std::string& folder) {
  if (folder.empty()) return std::vector<Entry>{entryOf(std::string(pictureFolder), true, 0, 0, 0)};
  const std::size_t first = std::min(folder.find('\\'), folder.size());
  std::string top = folder.substr(0, first);
  while (!top.empty() && top.back() == ' ') top.pop_back();
  if (upper(top) != pictureFolder) return std::nullopt;
  return picturesFolder(camera, first < folder.size() ? folder.substr(first + 1) : "");
}

// The entries a listing pattern (a folder's path + a name with wildcards)
// matches; none for a folder the card does not have.
std::vector<Entry> matching(const KodakSimulator& camera, const std::string& pattern) {
  const auto path = belowRoot(pattern);
  if (!path) return {};
  const std::size_t last = path->rfind('\\');
  const std::string folder = last == std::string::npos ? "" : path->substr(0, last);
  const std::string name = last == std::string::npos ? *path : path->substr(last + 1);
  auto entries = entriesOf(camera, folder);
  if (!entries) return {};
  std::erase_if(*entries, [&](const Entry& entry) { return !matchesEntry(name, entry.name); });
  return std::move(*entries);
}

// The name a file block gives the picture.
std::string cameraPathOf(const Picture& picture) {
  const auto [base, extension] = KodakSimulator::listedName(picture.name);
  return std::string(fileRoot) + (picture.folder.empty() ? "" : picture.folder + "\\") + base +
         "." + extension;
}

// Whether a file block's text names the picture: its folders from the
// card's root (blanks after a name aside, as FAT pads them), then its name
// exactly as listed.
bool names(const std::string& text, const Picture& picture) {
  const auto path = belowRoot(text);
  const auto exact = belowRoot(cameraPathOf(picture));
  if (!path || !exact) return false;
  const std::size_t textName = path->rfind('\\');
  const std::size_t exactName = exact->rfind('\\');
  return textName != std::string::npos &&
         path->compare(textName, std::string::npos, *exact, exactName) == 0 &&
         namesOf(path->substr(0, textName)) == namesOf(exact->substr(0, exactName));
}

// The data frame of a file command and the card picture it names, the
// block answered 0xD2; none when it names none (answered 0xE2) or the host
// gave up.
std::optional<Picture> receiveFileBlock(KodakSimulator& camera) {
  const auto block = camera.receiveBlock();
  if (!block) return std::nullopt;
  const auto text = KodakSimulator::fileBlockText(*block);
  std::optional<Picture> found;
  if (text) {
    for (const Picture& picture : camera.pictures()) {
      if (!picture.inMemory && names(*text, picture)) {
        found = picture;
        break;
      }
    }
  }
  if (found) {
    camera.acknowledgeBlock();
  } else {
    camera.refuse(KodakSimulator::cannotDo);
  }
  return found;
}

std::vector<std::uint8_t> thumbnailOf(const Picture& picture) {
  return picture.thumbnail.empty() ? jpegThumbnail(picture.bytes) : picture.thumbnail;
}

// 0x41: the speed in parameters 2 and 3. The camera hears at the new speed
// once its settling time has passed, and some time later says so there with
// the completion byte, by when the host has its port at that speed too. Our
// driver does not wait for it.
void setSpeed(KodakSimulator& camera, const KodakFrame& frame) {
  const auto rate = KodakSimulator::speedOf(frame[2], frame[3]);
  if (!rate) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.acceptSpeed(*rate);
  camera.pause(std::max(camera.flavour().settlingTime, speedReport));
  camera.complete();
}

// 0x2A: the size of the host's packet buffer in parameters 2 and 3, which
// the camera sends pictures and thumbnails in from then on.
void setHostPacketSize(KodakSimulator& camera, const KodakFrame& frame) {
  const std::size_t size = static_cast<std::size_t>(frame[2] << 8 | frame[3]);
  if (std::find(hostPacketSizes.begin(), hostPacketSizes.end(), size) == hostPacketSizes.end()) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  camera.setHostPacketSize(size);
  camera.complete();
}

// 0x7F: 256 bytes: 0x01 (a table of the camera's status), the model's code,
// the card's picture count big-endian at 14.
void sendInformation(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const KodakFlavour& flavour = camera.flavour();
  std::uint16_t onCard = 0;
  for (const Picture& picture : camera.pictures()) {
    if (!picture.inMemory) ++onCard;
  }
  std::vector<std::uint8_t> info(informationSize, 0);
  info[0] = statusTable;
  info[1] = flavour.typeCode;
  info[8] = 0;  // battery good
  info[11] = flavour.cardStatus;
  putBig16(info, 14, onCard);
  info[78] = flavour.fileType;
  info[79] = flavour.pictureSize;
  if (camera.sendReply(info, flavour.infoPacket)) camera.complete();
}

// 0x99, then a file block with a pattern: with parameter 2 = 1 the number
// of matching entries in 22 bytes; with 0 the entries themselves, after two
// bytes that hold their number less one.
void listEntries(KodakSimulator& camera, const KodakFrame& frame) {
  if (frame[2] > 1) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  const bool countOnly = frame[2] == 1;
  camera.accept();
  const auto block = camera.receiveBlock();
  if (!block) return;
  const auto pattern = KodakSimulator::fileBlockText(*block);
  if (!pattern) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.acknowledgeBlock();
  camera.work(KodakWork::readingCard);
  const std::vector<Entry> entries = matching(camera, *pattern);
  const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(entries.size(), 0xFFFF));
  std::vector<std::uint8_t> reply;
  if (countOnly) {
    reply.assign(countReplySize, 0);
    putBig16(reply, 0, count);
  } else {
    reply.assign(2, 0);
    putBig16(reply, 0, count == 0 ? 0 : static_cast<std::uint16_t>(count - 1));
    for (std::size_t i = 0; i < count; ++i) {
      reply.insert(reply.end(), entries[i].bytes.begin(), entries[i].bytes.end());
    }
  }
  if (camera.sendReply(reply, camera.flavour().listPacket)) camera.complete();
}

// 0x91, then the file block: 256 bytes: 0x01, the code of the model that
// made the file, its type, and 0 at 6; the thumbnail's size at 92, its
// height and width at 96 and 98, the file's size at 104.
void sendFileInformation(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const auto picture = receiveFileBlock(camera);
  if (!picture) return;
  camera.work(KodakWork::openingFile);
  const std::vector<std::uint8_t> thumbnail = thumbnailOf(*picture);
  const auto image = JpegCodec::decode(thumbnail);
  std::vector<std::uint8_t> info(informationSize, 0);
  info[0] = statusTable;
  info[1] = camera.flavour().typeCode;
  info[2] = camera.flavour().fileType;
  info[6] = 0;
  putBig32(info, 92, static_cast<std::uint32_t>(thumbnail.size()));
  putBig16(info, 96, static_cast<std::uint16_t>(image ? image->height : 0));
  putBig16(info, 98, static_cast<std::uint16_t>(image ? image->width : 0));
  putBig32(info, 104, static_cast<std::uint32_t>(picture->bytes.size()));
  if (camera.sendReply(info, camera.flavour().infoPacket)) camera.complete();
}

// 0x93: the kind in parameter 4 (2, the JPEG thumbnail), then the file
// block.
void sendThumbnail(KodakSimulator& camera, const KodakFrame& frame) {
  const auto& kinds = camera.flavour().thumbnailKinds;
  if (std::find(kinds.begin(), kinds.end(), frame[4]) == kinds.end()) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  const auto picture = receiveFileBlock(camera);
  if (!picture) return;
  camera.work(KodakWork::makingThumbnail);
  if (camera.sendReply(thumbnailOf(*picture), camera.hostPacketSize())) {
    camera.complete();
  }
}

// 0x9A: the file block, then the file's bytes.
void sendFile(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const auto picture = receiveFileBlock(camera);
  if (!picture) return;
  camera.work(KodakWork::openingFile);
  if (camera.sendReply(picture->bytes, camera.hostPacketSize())) camera.complete();
}

// 0x9D: the file block, then the completion byte once the file is gone.
void deleteFile(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const auto picture = receiveFileBlock(camera);
  if (!picture) return;
  camera.work(KodakWork::openingFile);
  std::vector<Picture> left = camera.pictures();
  const auto gone = std::find_if(left.begin(), left.end(), [&](const Picture& candidate) {
    return !candidate.inMemory && cameraPathOf(candidate) == cameraPathOf(*picture);
  });
  if (gone != left.end()) left.erase(gone);
  camera.setPictures(std::move(left));
  camera.complete();
}

// Made on first use, as the flavours are.
const std::vector<KodakCommand>& dc240Commands() {
  static const std::vector<KodakCommand> commands{
      {0x2A, parameterByte(2) | parameterByte(3), false, setHostPacketSize},
      {0x41, parameterByte(2) | parameterByte(3), false, setSpeed},
      {0x7F, 0, false, sendInformation},
      {0x91, 0, true, sendFileInformation},
      {0x93, parameterByte(4), true, sendThumbnail},
      {0x96, 0, false, kodakCommands::openCard},
      {0x97, 0, false, kodakCommands::closeCard},
      {0x99, parameterByte(2), true, listEntries},
      {0x9A, 0, true, sendFile},
      {0x9D, 0, true, deleteFile},
  };
  return commands;
}

// The information replies carry the model's own code: 5 for the DC240, 6 for
// the DC280. Pictures and thumbnails go out in 514-byte packets until the
// host asks for others.
KodakFlavour dc240Family(std::uint16_t cameraType, std::uint8_t modelCode) {
  return KodakFlavour{.cameraType = cameraType,
                      .typeCode = modelCode,
                      .parity = Parity::none,
                      .controlByte = true,
                      .infoPacket = 258,
                      .listPacket = 258,
                      .filePacket = 514,
                      .thumbnailPacket = 514,
                      .cardDirectory = fileRoot,
                      .commands = dc240Commands(),
                      .thumbnailKinds = {2},
                      .pictureSize = 1,
                      .fileType = 3,
                      .cardStatus = 0x08,
                      .cameraMode = 0,
                      .settlingTime = milliseconds(0),
                      .hostTimeout = milliseconds(2000)};
}

// For bytes that are no picture: four colours from their bytes in the
// corners, blended, so that different files look different.
RgbImage madeUp(const std::vector<std::uint8_t>& bytes, int width, int height) {
  std::uint32_t hash = 2166136261u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  RgbImage image{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      pixel[0] = static_cast<std::uint8_t>((hash & 0xFF) * x / std::max(1, width - 1));
      pixel[1] = static_cast<std::uint8_t>(((hash >> 8) & 0xFF) * y / std::max(1, height - 1));
      pixel[2] = static_cast<std::uint8_t>(hash >> 16);
    }
  }
  return image;
}

// "DC240" for the Kodak DC240.
std::string modelOf(const KodakFlavour& flavour) {
  const CameraModel* model = cameraModel(flavour.cameraType);
  const std::string_view name = model ? model->name : "Kodak DC240";
  const std::size_t space = name.rfind(' ');
  return std::string(space == std::string_view::npos ? name : name.substr(space + 1));
}

}  // namespace

std::vector<std::uint8_t> jpegThumbnail(const std::vector<std::uint8_t>& picture, int width,
                                        int height) {
  const auto decoded = JpegCodec::decode(picture, width, height);
  const RgbImage source = decoded ? *decoded : madeUp(picture, width, height);
  return JpegCodec::encode(scaledDown(source, width, height), thumbnailQuality);
}

void fillTreeCard(KodakSimulator& camera, std::vector<Picture> pictures) {
  const std::string own = modelOf(camera.flavour());
  const std::string other = own == "DC240" ? "DC280" : "DC240";
  const std::size_t count = pictures.size();
  // A card of one or two pictures keeps them where the camera finds them.
  const std::size_t found = count >= 3 ? count - 1 : count;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < (found + 1) / 2) {
      pictures[i].folder = "100" + own;
    } else if (i < found) {
      pictures[i].folder = "101" + own;
    } else {
      pictures[i].folder = "100" + other;
    }
  }
  camera.setFolders({"100" + own, "101" + own, "102" + own, "100" + other});
  camera.setPictures(std::move(pictures));
}

const KodakFlavour& KodakFlavour::dc240() {
  static const KodakFlavour flavour = dc240Family(9, 5);
  return flavour;
}

const KodakFlavour& KodakFlavour::dc280() {
  static const KodakFlavour flavour = dc240Family(12, 6);
  return flavour;
}

}  // namespace sim
