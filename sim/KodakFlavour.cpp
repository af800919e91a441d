/*
 * Holds the commands that several models serve alike and the lookups from a command code to its
 * table entry and from a camera type or model name to its flavour; the simulator reaches these
 * commands only through a flavour's table, after it has checked the frame.
 */
#include "sim/KodakFlavour.h"

#include "models/CameraModel.h"
#include "sim/KodakSimulator.h"

namespace sim {

namespace kodakCommands {

void setSpeed(KodakSimulator& camera, const KodakFrame& frame) {
  const auto rate = KodakSimulator::speedOf(frame[2], frame[3]);
  if (!rate) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  // No accept() comes before this: acceptSpeed() sends the 0xD1 itself, and a second one would
  // reach the host as a stray byte.
  camera.acceptSpeed(*rate);
}

void openCard(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  camera.work(KodakWork::readingCard);
  camera.setCardOpen(true);
  camera.complete();
}

void closeCard(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  camera.setCardOpen(false);
  camera.complete();
}

}  // namespace kodakCommands

const KodakCommand* KodakFlavour::command(std::uint8_t code) const {
  for (const KodakCommand& entry : commands) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// Every simulated model; each family's file defines its flavours.
const std::vector<const KodakFlavour*>& KodakFlavour::all() {
  static const std::vector<const KodakFlavour*> flavours{&dc25(),  &dc120(), &dc200(), &dc210(),
                                                         &dc215(), &dc240(), &dc280()};
  return flavours;
}

const KodakFlavour* KodakFlavour::find(std::uint16_t cameraType) {
  for (const KodakFlavour* flavour : all()) {
    if (flavour->cameraType == cameraType) return flavour;
  }
  return nullptr;
}

// A name without a camera type and a type without a flavour both end as nullptr.
const KodakFlavour* KodakFlavour::find(std::string_view modelName) {
  const auto type = cameraTypeNamed(modelName);
  return type ? find(*type) : nullptr;
}

}  // namespace sim
