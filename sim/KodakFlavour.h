#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/PtyLink.h"

namespace sim {

// What a simulated Kodak camera tells about itself in its information reply.
struct KodakCardSummary {
  std::uint16_t picturesOnCard = 0;
  std::uint16_t picturesInMemory = 0;
};

// The facts that set one Kodak model apart from the others; the simulator
// walks these instead of asking which model it is.
struct KodakFlavour {
  std::string_view typeName;  // as the program's camera list names it
  std::uint8_t typeCode;      // byte 1 of the information reply
  Parity parity;
  // Reply packets: whether a control byte 0x01 leads each packet, and the
  // packet size (control byte and checksum included) per kind of reply, the
  // size the host reads that reply with.
  bool controlByte;
  std::size_t infoPacket;
  std::size_t listPacket;
  std::size_t filePacket;
  std::size_t thumbnailPacket;
  std::string_view cardDirectory;  // the camera path of every card picture
  // The command codes the model accepts; others are refused.
  std::vector<std::uint8_t> commands;
  // The thumbnail kinds (parameter 4 of 0x93) it answers: 0 grey, 1 colour.
  std::vector<std::uint8_t> thumbnailKinds;
  // Information reply fields besides the counts.
  std::uint8_t pictureSize;
  std::uint8_t fileType;
  std::uint8_t cardStatus;
  std::uint8_t cameraMode;
  // Builds the information reply in the model's layout.
  std::vector<std::uint8_t> (*information)(const KodakFlavour&, const KodakCardSummary&);

  static const KodakFlavour& dc200();
  static const KodakFlavour& dc210();
  static const KodakFlavour& dc215();
  // The flavour simulated for a camera type name, or none.
  static const KodakFlavour* find(std::string_view typeName);
  static const std::vector<const KodakFlavour*>& all();
};

}  // namespace sim
