// The DC200, DC210 and DC215: their facts and the commands they serve.

#include <algorithm>

#include "sim/Bytes.h"
#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"
#include "sim/Thumbnail.h"

namespace sim {

namespace {

using std::chrono::milliseconds;

// 0x7F: 256 bytes, the card count big-endian at 56.
void sendInformation(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const KodakFlavour& flavour = camera.flavour();
  std::uint16_t onCard = 0;
  for (const Picture& picture : camera.pictures()) {
    if (!picture.inMemory) ++onCard;
  }
  std::vector<std::uint8_t> info(256, 0);
  info[1] = flavour.typeCode;
  info[22] = flavour.pictureSize;
  info[23] = flavour.fileType;
  info[30] = flavour.cardStatus;
  info[33] = flavour.cameraMode;
  putBig16(info, 56, onCard);
  if (camera.sendReply(info, flavour.infoPacket)) camera.complete();
}

// 0x4A: a count, then 20 bytes a card picture: name and extension padded
// with blanks, a byte unused, FAT time and date, the size.
void sendList(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  camera.work(KodakWork::readingCard);
  std::vector<std::uint8_t> list(2, 0);
  std::uint16_t count = 0;
  for (const Picture& picture : camera.pictures()) {
    if (picture.inMemory) continue;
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

// 0x93: the kind in parameter 4, then the file block.
void sendThumbnail(KodakSimulator& camera, const KodakFrame& frame) {
  const std::uint8_t kind = frame[4];
  const auto& kinds = camera.flavour().thumbnailKinds;
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  const auto block = camera.receiveBlock();
  if (!block) return;
  const auto picture = camera.acknowledgeFileBlock(*block);
  if (!picture) return;
  camera.work(KodakWork::makingThumbnail);
  const Thumbnail thumbnail = Thumbnail::of(picture->bytes);
  if (camera.sendReply(kind == 0 ? thumbnail.grey() : thumbnail.colour(),
                       camera.flavour().thumbnailPacket)) {
    camera.complete();
  }
}

// 0x9A: the file block, then the file's bytes.
void sendFile(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const auto block = camera.receiveBlock();
  if (!block) return;
  const auto picture = camera.acknowledgeFileBlock(*block);
  if (!picture) return;
  camera.work(KodakWork::openingFile);
  if (camera.sendReply(picture->bytes, camera.flavour().filePacket)) camera.complete();
}

// 0x9D: the file block, then the completion byte once the file is gone.
void deleteFile(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  const auto block = camera.receiveBlock();
  if (!block) return;
  const auto picture = camera.acknowledgeFileBlock(*block);
  if (!picture) return;
  camera.work(KodakWork::openingFile);
  camera.removePicture(picture->name);
  camera.complete();
}

// Made on first use, as the flavours are: another file's static may ask for
// a flavour before this file's statics are made.
const std::vector<KodakCommand>& dc210Commands() {
  static const std::vector<KodakCommand> commands{
      {0x41, parameterByte(2) | parameterByte(3), false, kodakCommands::setSpeed},
      {0x4A, 0, false, sendList},
      {0x7F, 0, false, sendInformation},
      {0x93, parameterByte(4), true, sendThumbnail},
      {0x96, 0, false, kodakCommands::openCard},
      {0x97, 0, false, kodakCommands::closeCard},
      {0x9A, 0, true, sendFile},
      {0x9D, 0, true, deleteFile},
  };
  return commands;
}

// The information reply's type code is the camera type of the program.
KodakFlavour dc210Family(std::uint16_t cameraType) {
  return KodakFlavour{.cameraType = cameraType,
                      .typeCode = static_cast<std::uint8_t>(cameraType),
                      .parity = Parity::none,
                      .controlByte = true,
                      .infoPacket = 258,
                      .listPacket = 258,
                      .filePacket = 514,
                      .thumbnailPacket = 1026,
                      .cardDirectory = "\\PCCARD\\DCIMAGES\\",
                      .commands = dc210Commands(),
                      .thumbnailKinds = {0, 1},
                      .pictureSize = 1,
                      .fileType = 3,
                      .cardStatus = 0x01,
                      .cameraMode = 1,
                      .settlingTime = milliseconds(0),
                      .hostTimeout = milliseconds(2000)};
}

}  // namespace

const KodakFlavour& KodakFlavour::dc200() {
  static const KodakFlavour flavour = dc210Family(5);
  return flavour;
}

const KodakFlavour& KodakFlavour::dc210() {
  static const KodakFlavour flavour = dc210Family(6);
  return flavour;
}

const KodakFlavour& KodakFlavour::dc215() {
  static const KodakFlavour flavour = dc210Family(7);
  return flavour;
}

}  // namespace sim
