/*
 * Builds a DC25 flavour whose information and picture information replies carry counts and sizes
 * chosen by a test, while the other commands are served as usual. HostileDC25 stores the lies in
 * one file-wide variable under a mutex, and the replaced serving functions read a copy of it for
 * each command, so a test can change them while the simulator runs.
 */
#include "tests/dc25/HostileDC25.h"

#include <mutex>
#include <vector>

#include "sim/KodakSimulator.h"

namespace test {

namespace {

std::mutex lock;
DC25Lies told;

DC25Lies lies() {
  const std::lock_guard guard(lock);
  return told;
}

void serveTruly(sim::KodakSimulator& camera, const sim::KodakFrame& frame) {
  // Goes to the plain DC25 flavour, not to the one made here, whose handler would call back
  // without end.
  sim::KodakFlavour::dc25().command(frame[0])->serve(camera, frame);
}

void putBig32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  // High byte first: 0x0001E800 is stored as 00 01 E8 00.
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
}

// 0x7F with the counts told.
void information(sim::KodakSimulator& camera, const sim::KodakFrame& frame) {
  const auto counts = lies().counts;
  if (!counts) return serveTruly(camera, frame);
  camera.accept();
  std::vector<std::uint8_t> info(256, 0);
  info[1] = 0x25;
  const std::size_t offsets[] = {17, 19, 25, 27};
  for (std::size_t i = 0; i < 4; ++i) {
    info[offsets[i]] = static_cast<std::uint8_t>((*counts)[i]);
    info[offsets[i] + 1] = static_cast<std::uint8_t>((*counts)[i] >> 8);
  }
  if (camera.sendReply(info, 257)) camera.complete();
}

// 0x55 and 0x65 with the size told, for the pictures the camera has.
template <bool inMemory>
void pictureInformation(sim::KodakSimulator& camera, const sim::KodakFrame& frame) {
  const auto size = lies().pictureSize;
  if (!size) return serveTruly(camera, frame);
  const std::size_t number = static_cast<std::size_t>(frame[2] << 8 | frame[3]);
  std::size_t held = 0;
  // Adds 1 for each picture kept in the place this instance serves; numbers run from 1 to that
  // count.
  for (const sim::Picture& picture : camera.pictures()) held += picture.inMemory == inMemory;
  if (number == 0 || number > held) {
    camera.refuse(sim::KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  std::vector<std::uint8_t> reply(inMemory ? 256 : 1024, 0);
  putBig32(reply, inMemory ? 8 : 658, *size);
  if (camera.sendReply(reply, inMemory ? 257 : 1025)) camera.complete();
}

sim::KodakFlavour makeFlavour() {
  sim::KodakFlavour flavour = sim::KodakFlavour::dc25();
  for (sim::KodakCommand& command : flavour.commands) {
    if (command.code == 0x7F) command.serve = information;
    if (command.code == 0x55) command.serve = pictureInformation<true>;
    if (command.code == 0x65) command.serve = pictureInformation<false>;
  }
  return flavour;
}

}  // namespace

HostileDC25::HostileDC25(const DC25Lies& lies) { tell(lies); }

// Puts the truth back, since the lies outlive this object and would reach the next test.
HostileDC25::~HostileDC25() { tell({}); }

void HostileDC25::tell(const DC25Lies& lies) {
  const std::lock_guard guard(lock);
  told = lies;
}

const sim::KodakFlavour& HostileDC25::flavour() {
  // Made once and kept for the whole run; the lies are not part of it, so telling new ones needs
  // no new flavour.
  static const sim::KodakFlavour made = makeFlavour();
  return made;
}

}  // namespace test
