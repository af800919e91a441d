// The DC25: its facts and the commands it serves. Its pictures lie in its
// own memory and on its card, each addressed by its number there (from 1,
// in parameters 2-3, big-endian); it has no card commands and no file
// blocks, and its line runs with even parity.

#include "sim/KodakDC25Flavour.h"

#include <algorithm>
#include <optional>

#include "sim/Bytes.h"
#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"
#include "sim/Thumbnail.h"

namespace sim {

namespace dc25 {

namespace {

bool isCameraFile(const std::vector<std::uint8_t>& bytes) {
  return (bytes.size() == highResolutionPackets * packetData && bytes[resolutionByte] == 0) ||
         (bytes.size() == lowResolutionPackets * packetData && bytes[resolutionByte] == 1);
}

}  // namespace

bool lowResolution(const Picture& picture) {
  if (isCameraFile(picture.bytes)) return picture.bytes[resolutionByte] == 1;
  return picture.bytes.size() <= lowResolutionPackets * packetData;
}

std::vector<std::uint8_t> cameraFile(const Picture& picture) {
  const auto& bytes = picture.bytes;
  if (isCameraFile(bytes)) return bytes;
  const bool low = lowResolution(picture);
  std::vector<std::uint8_t> file((low ? lowResolutionPackets : highResolutionPackets) * packetData);
  for (std::size_t i = 0; i < file.size() && !bytes.empty(); ++i) file[i] = bytes[i % bytes.size()];
  file[resolutionByte] = low ? 1 : 0;
  return file;
}

std::vector<std::uint8_t> thumbnail(const Picture& picture) {
  const RgbImage shown =
      scaledDown(Thumbnail::of(picture.bytes).image(), thumbnailWidth, thumbnailRowsShown);
  std::vector<std::uint8_t> rows(thumbnailBytes, 0);
  std::copy(shown.pixels.begin(), shown.pixels.end(), rows.begin());
  return rows;
}

}  // namespace dc25

namespace {

using std::chrono::milliseconds;

// Replies to the picture information commands.
constexpr std::size_t memoryInformationSize = 256;
constexpr std::size_t memorySizeOffset = 8;
constexpr std::size_t cardInformationSize = 1024;
constexpr std::size_t cardSizeOffset = 658;
// The memory holds this many packets' worth of pictures.
constexpr std::size_t memoryPackets = 2048;

// The picture of the kind that parameters 2-3 number, or none.
std::optional<Picture> numbered(KodakSimulator& camera, const KodakFrame& frame, bool inMemory) {
  const std::size_t number = static_cast<std::size_t>(frame[2] << 8 | frame[3]);
  std::size_t seen = 0;
  for (Picture& picture : camera.pictures()) {
    if (picture.inMemory == inMemory && ++seen == number) return std::move(picture);
  }
  return std::nullopt;
}

// 0x7F: 256 bytes; how many more pictures the memory holds at high and at
// standard resolution at 21 and 23; the counts of high and low resolution
// pictures, memory at 17 and 19, card at 25 and 27, as little-endian words.
void sendInformation(KodakSimulator& camera, const KodakFrame&) {
  camera.accept();
  std::uint16_t counts[4] = {0, 0, 0, 0};
  std::size_t memoryUsed = 0;
  for (const Picture& picture : camera.pictures()) {
    const bool low = dc25::lowResolution(picture);
    ++counts[(picture.inMemory ? 0 : 2) + (low ? 1 : 0)];
    if (picture.inMemory)
      memoryUsed += low ? dc25::lowResolutionPackets : dc25::highResolutionPackets;
  }
  const std::size_t memoryLeft = memoryUsed < memoryPackets ? memoryPackets - memoryUsed : 0;
  std::vector<std::uint8_t> info(256, 0);
  info[1] = camera.flavour().typeCode;
  info[21] = static_cast<std::uint8_t>(
      std::min<std::size_t>(memoryLeft / dc25::highResolutionPackets, 0xFF));
  info[23] = static_cast<std::uint8_t>(
      std::min<std::size_t>(memoryLeft / dc25::lowResolutionPackets, 0xFF));
  putLittle16(info, 17, counts[0]);
  putLittle16(info, 19, counts[1]);
  putLittle16(info, 25, counts[2]);
  putLittle16(info, 27, counts[3]);
  if (camera.sendReply(info, camera.flavour().infoPacket)) camera.complete();
}

// 0x55 and 0x65: the picture's size, as many bytes as its file has.
template <bool inMemory>
void sendPictureInformation(KodakSimulator& camera, const KodakFrame& frame) {
  const auto picture = numbered(camera, frame, inMemory);
  if (!picture) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  if (!inMemory) camera.work(KodakWork::readingCard);
  const std::uint32_t size = camera.listedSize(dc25::cameraFile(*picture).size());
  std::vector<std::uint8_t> reply;
  if (inMemory) {
    reply.assign(memoryInformationSize, 0);
    putBig32(reply, memorySizeOffset, size);
  } else {
    reply.assign(cardInformationSize, 0);
    putBig32(reply, cardSizeOffset, size);
  }
  const std::size_t packet = inMemory ? camera.flavour().infoPacket : camera.flavour().listPacket;
  if (camera.sendReply(reply, packet)) camera.complete();
}

// 0x56 and 0x66: the raw thumbnail, made from the picture.
template <bool inMemory>
void sendThumbnail(KodakSimulator& camera, const KodakFrame& frame) {
  const auto picture = numbered(camera, frame, inMemory);
  if (!picture) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  camera.work(KodakWork::makingThumbnail);
  if (camera.sendReply(dc25::thumbnail(*picture), camera.flavour().thumbnailPacket)) {
    camera.complete();
  }
}

// 0x51 and 0x61: the picture's file.
template <bool inMemory>
void sendPicture(KodakSimulator& camera, const KodakFrame& frame) {
  const auto picture = numbered(camera, frame, inMemory);
  if (!picture) {
    camera.refuse(KodakSimulator::cannotDo);
    return;
  }
  camera.accept();
  camera.work(KodakWork::openingFile);
  if (camera.sendReply(dc25::cameraFile(*picture), camera.flavour().filePacket)) {
    camera.complete();
  }
}

// Made on first use, as the flavours are.
const std::vector<KodakCommand>& dc25Commands() {
  constexpr std::uint8_t number = parameterByte(2) | parameterByte(3);
  static const std::vector<KodakCommand> commands{
      {0x41, number, false, kodakCommands::setSpeed},
      {0x51, number, false, sendPicture<true>},
      {0x55, number, false, sendPictureInformation<true>},
      {0x56, number, false, sendThumbnail<true>},
      {0x61, number, false, sendPicture<false>},
      {0x65, number, false, sendPictureInformation<false>},
      {0x66, number, false, sendThumbnail<false>},
      {0x7F, 0, false, sendInformation},
  };
  return commands;
}

}  // namespace

// The packets: 257 bytes for the camera and memory picture information,
// 1025 for the card picture information ("list"), the files and the
// thumbnails. The fields of the DC210's information reply do not apply.
const KodakFlavour& KodakFlavour::dc25() {
  static const KodakFlavour flavour{.cameraType = 3,
                                    .typeCode = 0x25,
                                    .parity = Parity::even,
                                    .controlByte = false,
                                    .infoPacket = 257,
                                    .listPacket = 1025,
                                    .filePacket = 1025,
                                    .thumbnailPacket = 1025,
                                    .cardDirectory = {},
                                    .commands = dc25Commands(),
                                    .thumbnailKinds = {},
                                    .pictureSize = 0,
                                    .fileType = 0,
                                    .cardStatus = 0,
                                    .cameraMode = 0,
                                    .settlingTime = milliseconds(0),
                                    .hostTimeout = milliseconds(2000)};
  return flavour;
}

}  // namespace sim
