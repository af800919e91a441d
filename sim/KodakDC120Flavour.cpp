// The DC120: pictures in its own memory and on its card, ".kdc" files, no
// control byte in its reply packets; its facts and the commands it serves.
// It deletes nothing and makes no thumbnails: 0x93 and 0x9D are unknown to it.

#include <algorithm>
#include <string>

#include "sim/Bytes.h"
#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"

namespace sim {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view memoryDirectory = "\\MEMORY\\";
// Parameter 1 of the list command.
constexpr std::uint8_t listMemory = 0;
constexpr std::uint8_t listCard = 1;

// A card status of 0: no card in the slot. The card then lists nothing and
// its list command is refused, as are its files.
bool hasCard(const KodakSimulator& camera) { return camera.flavour().cardStatus != 0; }

bool reachable(const KodakSimulator& camera, const Picture& picture) {
  return picture.inMemory || (hasCard(camera) && camera.cardOpen());
}

std::uint16_t countIn(const std::vector<Picture>& pictures, bool inMemory) {
  return static_cast<std::uint16_t>(
      std::count_if(pictures.begin(), pictures.end(),
                    [&](const Picture& picture) { return picture.inMemory == inMemory; }));
}

// 0x7F: 256 bytes: the type at 1, the card status at 30, the memory's count
// big-endian at 36 and the card's at 56.
void sendInformation(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const KodakFlavour& flavour = camera.flavour();
  const auto pictures = camera.pictures();
  std::vector<std::uint8_t> info(256, 0);
  info[1] = flavour.typeCode;
  info[30] = flavour.cardStatus;
  putBig16(info, 36, countIn(pictures, true));
  putBig16(info, 56, hasCard(camera) ? countIn(pictures, false) : 0);
  if (camera.sendReply(info, flavour.infoPacket)) camera.complete();
}

// 0x4A: parameter 1 names the store; the reply is a count, then 20 bytes a
// picture: name and extension padded with blanks, a byte unused, FAT time
// and date, the size.
void sendList(KodakSimulator& camera, const KodakFrame& frame) {
  const std::uint8_t store = frame[1];
  if (store > listCard || (store == listCard && (!hasCard(camera) || !camera.cardOpen()))) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  const bool memory = store == listMemory;
  if (!memory) camera.work(KodakWork::readingCard);
  std::vector<std::uint8_t> list(2, 0);
  std::uint16_t count = 0;
  for (const Picture& picture : camera.pictures()) {
    if (picture.inMemory != memory) continue;
    const auto [base, extension] = KodakSimulator::listedName(picture.name);
    std::vector<std::uint8_t> entry(20, 0);
    std::copy(base.begin(), base.end(), entry.begin());
    std::copy(extension.begin(), extension.end(), entry.begin() + 8);
    putBig16(entry, 12, picture.fatTime);
    putBig16(entry, 14, picture.fatDate);
    putBig32(entry, 16, camera.listedSize(picture.bytes.size()));
    list.insert(list.end(), entry.begin(), entry.end());
    ++count;
  }
  putBig16(list, 0, count);
  if (camera.sendReply(list, camera.flavour().listPacket)) camera.complete();
}

// The card's slot can be empty; opening it still succeeds.
void openCard(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  if (hasCard(camera)) camera.work(KodakWork::readingCard);
  camera.setCardOpen(true);
  camera.complete();
}

// 0x9A: the file block naming a picture as the host lists it (the store's
// directory, the name and the extension without their blanks), then the
// file's bytes. A card picture needs the open card.
void sendFile(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const auto block = camera.receiveBlock();
  if (!block) return;
  const auto named = KodakSimulator::fileBlockText(*block);
  std::optional<Picture> found;
  if (named) {
    for (const Picture& picture : camera.pictures()) {
      const std::string_view directory =
          picture.inMemory ? memoryDirectory : camera.flavour().cardDirectory;
      if (*named == std::string(directory) + picture.name && reachable(camera, picture)) {
        found = picture;
        break;
      }
    }
  }
  camera.answerFileBlock(found.has_value());
  if (!found) return;
  camera.work(KodakWork::openingFile);
  if (camera.sendReply(found->bytes, camera.flavour().filePacket)) camera.complete();
}

const std::vector<KodakCommand>& dc120Commands() {
  static const std::vector<KodakCommand> commands{
      {0x41, parameterByte(2) | parameterByte(3), false, kodakCommands::setSpeed},
      {0x4A, parameterByte(1), false, sendList},
      {0x7F, 0, false, sendInformation},
      {0x96, 0, false, openCard},
      {0x97, 0, false, kodakCommands::closeCard},
      {0x9A, 0, false, sendFile},
  };
  return commands;
}

}  // namespace

const KodakFlavour& KodakFlavour::dc120() {
  static const KodakFlavour flavour{.cameraType = 4,
                                    .typeCode = 4,
                                    .parity = Parity::none,
                                    .controlByte = false,
                                    .infoPacket = 257,
                                    .listPacket = 257,
                                    .filePacket = 513,
                                    .thumbnailPacket = 0,
                                    .cardDirectory = "\\PCCARD\\DC120IMG\\",
                                    .commands = dc120Commands(),
                                    .thumbnailKinds = {},
                                    .pictureSize = 0,
                                    .fileType = 0,
                                    .cardStatus = 0x01,
                                    .cameraMode = 0,
                                    .settlingTime = milliseconds(0),
                                    .hostTimeout = milliseconds(2000)};
  return flavour;
}

}  // namespace sim
