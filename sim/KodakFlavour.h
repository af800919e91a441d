#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/PtyLink.h"

namespace sim {

class KodakSimulator;

// A command frame as the camera receives it: the code, parameters 1 to 6,
// and the end-of-frame mark 0x1A.
using KodakFrame = std::array<std::uint8_t, 8>;

// The bit that stands for parameter byte n (1-6) of a frame.
constexpr std::uint8_t parameterByte(int n) { return static_cast<std::uint8_t>(1u << n); }

// One command a model knows, as its flavour registers it.
struct KodakCommand {
  std::uint8_t code;
  // The parameter bytes it reads, parameterByte(n) for byte n; the camera
  // refuses a frame with any other parameter byte set.
  std::uint8_t parameters;
  // Refused while the card is closed.
  bool needsCard;
  // Called once the frame has passed the simulator's checks. It accepts the
  // command, or refuses what the parameters ask for, and carries it out
  // through the simulator's public calls.
  void (*serve)(KodakSimulator& camera, const KodakFrame& frame);
};

// Commands that several models serve alike, for their flavours' tables.
namespace kodakCommands {
// 0x41: the speed in parameters 2 and 3. No completion byte follows.
void setSpeed(KodakSimulator& camera, const KodakFrame& frame);
// 0x96: the card read, then open.
void openCard(KodakSimulator& camera, const KodakFrame& frame);
// 0x97.
void closeCard(KodakSimulator& camera, const KodakFrame& frame);
}  // namespace kodakCommands

// The facts that set one Kodak model apart from the others, with the
// commands it serves; the simulator walks these instead of asking which
// model it is. Each model family keeps its flavours and its commands in a
// file of its own (KodakDC210Flavour.cpp for the DC200/DC210/DC215).
struct KodakFlavour {
  // The model as the program's camera model table has it.
  std::uint16_t cameraType;
  std::uint8_t typeCode;  // byte 1 of the information reply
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
  // The commands the model accepts; others are unknown to it.
  std::vector<KodakCommand> commands;
  // The thumbnail kinds (parameter 4 of 0x93) it answers: 0 grey, 1 colour.
  std::vector<std::uint8_t> thumbnailKinds;
  // Information reply fields besides the counts.
  std::uint8_t pictureSize;
  std::uint8_t fileType;
  std::uint8_t cardStatus;
  std::uint8_t cameraMode;
  // After a speed change the camera needs this long before it hears
  // anything at the new speed.
  std::chrono::milliseconds settlingTime;
  // How long the camera waits for the host within a command (the rest of a
  // frame, a data frame, the answer to a reply packet) before it gives the
  // command up. A test may shorten it on a copy of the flavour.
  std::chrono::milliseconds hostTimeout;

  // The command of that code, or none.
  const KodakCommand* command(std::uint8_t code) const;

  static const KodakFlavour& dc120();
  static const KodakFlavour& dc200();
  static const KodakFlavour& dc210();
  static const KodakFlavour& dc215();
  static const KodakFlavour& dc25();
  static const KodakFlavour& dc240();
  static const KodakFlavour& dc280();
  // The flavour simulated for a camera type, or for the name the model table
  // gives it; none when that model has no Kodak flavour.
  static const KodakFlavour* find(std::uint16_t cameraType);
  static const KodakFlavour* find(std::string_view modelName);
  static const std::vector<const KodakFlavour*>& all();
};

}  // namespace sim
