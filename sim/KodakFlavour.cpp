#include "sim/KodakFlavour.h"

namespace sim {

namespace {

// DC200/DC210/DC215: 256 bytes, the card count big-endian at 56.
std::vector<std::uint8_t> dc210Information(const KodakFlavour& flavour,
                                           const KodakCardSummary& summary) {
  std::vector<std::uint8_t> info(256, 0);
  info[1] = flavour.typeCode;
  info[22] = flavour.pictureSize;
  info[23] = flavour.fileType;
  info[30] = flavour.cardStatus;
  info[33] = flavour.cameraMode;
  info[56] = static_cast<std::uint8_t>(summary.picturesOnCard >> 8);
  info[57] = static_cast<std::uint8_t>(summary.picturesOnCard);
  return info;
}

// Speed change, picture list, camera information, thumbnail, card open and
// close, send a file, delete a file.
const std::vector<std::uint8_t> dc210Commands{0x41, 0x4A, 0x7F, 0x93, 0x96, 0x97, 0x9A, 0x9D};

KodakFlavour dc210Family(std::string_view name, std::uint8_t typeCode) {
  return KodakFlavour{.typeName = name,
                      .typeCode = typeCode,
                      .parity = Parity::none,
                      .controlByte = true,
                      .infoPacket = 258,
                      .listPacket = 258,
                      .filePacket = 514,
                      .thumbnailPacket = 1026,
                      .cardDirectory = "\\PCCARD\\DCIMAGES\\",
                      .commands = dc210Commands,
                      .thumbnailKinds = {0, 1},
                      .pictureSize = 1,
                      .fileType = 3,
                      .cardStatus = 0x01,
                      .cameraMode = 1,
                      .information = dc210Information};
}

}  // namespace

const KodakFlavour& KodakFlavour::dc200() {
  static const KodakFlavour flavour = dc210Family("Kodak DC200", 5);
  return flavour;
}

const KodakFlavour& KodakFlavour::dc210() {
  static const KodakFlavour flavour = dc210Family("Kodak DC210", 6);
  return flavour;
}

const KodakFlavour& KodakFlavour::dc215() {
  static const KodakFlavour flavour = dc210Family("Kodak DC215", 7);
  return flavour;
}

const std::vector<const KodakFlavour*>& KodakFlavour::all() {
  static const std::vector<const KodakFlavour*> flavours{&dc200(), &dc210(), &dc215()};
  return flavours;
}

const KodakFlavour* KodakFlavour::find(std::string_view typeName) {
  for (const KodakFlavour* flavour : all()) {
    if (flavour->typeName == typeName) return flavour;
  }
  return nullptr;
}

}  // namespace sim
