#include "sim/KodakSimulator.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>

#include "sim/Thumbnail.h"

namespace sim {

namespace {

using std::chrono::milliseconds;

// How long the camera waits for the rest of a frame once it has begun, and
// for the host's next step within a command.
constexpr milliseconds byteGap(1000);
constexpr milliseconds hostStep(5000);
// How often a broken data frame may be sent again before the camera gives
// up the command.
constexpr int frameAttempts = 10;

namespace command {
constexpr std::uint8_t setSpeed = 0x41;
constexpr std::uint8_t pictureList = 0x4A;
constexpr std::uint8_t information = 0x7F;
constexpr std::uint8_t thumbnail = 0x93;
constexpr std::uint8_t openCard = 0x96;
constexpr std::uint8_t closeCard = 0x97;
constexpr std::uint8_t sendFile = 0x9A;
constexpr std::uint8_t deleteFile = 0x9D;
}  // namespace command

constexpr std::uint8_t endOfFrame = 0x1A;
constexpr std::uint8_t dataFrameStart = 0x80;

struct SpeedCode {
  std::uint8_t high;
  std::uint8_t low;
  std::uint32_t rate;
};

// The rate's first four decimal digits in packed BCD.
constexpr std::array<SpeedCode, 6> speedCodes{{{0x96, 0x00, 9600},
                                               {0x19, 0x20, 19200},
                                               {0x38, 0x40, 38400},
                                               {0x57, 0x60, 57600},
                                               {0x11, 0x52, 115200},
                                               {0x23, 0x04, 230400}}};

// The rate a speed change asks for.
std::optional<std::uint32_t> requestedRate(const std::array<std::uint8_t, 8>& frame) {
  for (const SpeedCode& code : speedCodes) {
    if (code.high == frame[2] && code.low == frame[3]) return code.rate;
  }
  return std::nullopt;
}

std::uint8_t xorOf(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum ^= bytes[i];
  return sum;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Name and extension of an 8 + 3 name, each padded with blanks.
std::pair<std::string, std::string> splitName(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string::npos) {
    throw std::invalid_argument("not an 8 + 3 picture name: \"" + name + "\"");
  }
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return {base, extension};
}

void putBig16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void putBig32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  putBig16(bytes, at, static_cast<std::uint16_t>(value >> 16));
  putBig16(bytes, at + 2, static_cast<std::uint16_t>(value));
}

}  // namespace

KodakSimulator::KodakSimulator(const KodakFlavour& flavour) : flavour_(flavour) {}

KodakSimulator::~KodakSimulator() { stop(); }

void KodakSimulator::setPictures(std::vector<Picture> pictures) {
  for (const Picture& picture : pictures) splitName(picture.name);
  const std::lock_guard lock(mutex_);
  pictures_ = std::move(pictures);
}

std::vector<Picture> KodakSimulator::pictures() const {
  const std::lock_guard lock(mutex_);
  return pictures_;
}

void KodakSimulator::setFaults(const KodakFaults& faults) {
  const std::lock_guard lock(mutex_);
  faults_ = faults;
}

bool KodakSimulator::cardOpen() const {
  const std::lock_guard lock(mutex_);
  return cardOpen_;
}

void KodakSimulator::reset() {
  link().setLine({9600, flavour_.parity});
  const std::lock_guard lock(mutex_);
  cardOpen_ = false;
}

bool KodakSimulator::accepts(std::uint8_t command) const {
  if (std::find(flavour_.commands.begin(), flavour_.commands.end(), command) ==
      flavour_.commands.end()) {
    return false;
  }
  const std::lock_guard lock(mutex_);
  return faults_.refusedCommand != command;
}

void KodakSimulator::serve() {
  const auto first = link().readByte(byteGap);
  if (!first) return;
  std::vector<std::uint8_t> bytes{*first};
  const std::vector<std::uint8_t> rest = link().readExactly(7, byteGap, byteGap);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  // A frame cut short is forgotten; the host times out and starts anew.
  if (bytes.size() < 8) return;
  Frame frame;
  std::copy(bytes.begin(), bytes.end(), frame.begin());

  const std::uint8_t code = frame[0];
  bool known = frame[7] == endOfFrame && accepts(code);
  if (known && code == command::setSpeed) known = requestedRate(frame).has_value();
  if (known && code == command::thumbnail) {
    known = std::find(flavour_.thumbnailKinds.begin(), flavour_.thumbnailKinds.end(), frame[4]) !=
            flavour_.thumbnailKinds.end();
  }
  if (!known) {
    std::uint8_t refusal = 0;
    {
      const std::lock_guard lock(mutex_);
      refusal = faults_.refusal;
    }
    // Whatever else is on the way belongs to the broken frame. Dropped before
    // answering: once answered, the host may already send its next frame.
    link().discardInput();
    link().write(refusal);
    return;
  }

  link().write(accepted);
  switch (code) {
    case command::setSpeed:
      // The camera moves once its 0xD1 has left; no completion byte follows.
      link().setLine({*requestedRate(frame), flavour_.parity});
      break;
    case command::pictureList:
      sendList();
      break;
    case command::information:
      sendInformation();
      break;
    case command::thumbnail:
      sendThumbnail(frame[4]);
      break;
    case command::openCard:
      setCard(true);
      break;
    case command::closeCard:
      setCard(false);
      break;
    case command::sendFile:
      sendFile();
      break;
    case command::deleteFile:
      deleteFile();
      break;
  }
}

void KodakSimulator::setCard(bool open) {
  {
    const std::lock_guard lock(mutex_);
    cardOpen_ = open;
  }
  link().write(done);
}

void KodakSimulator::sendInformation() {
  KodakCardSummary summary;
  {
    const std::lock_guard lock(mutex_);
    for (const Picture& picture : pictures_) {
      ++(picture.inMemory ? summary.picturesInMemory : summary.picturesOnCard);
    }
  }
  sendReply(flavour_.information(flavour_, summary), flavour_.infoPacket);
}

void KodakSimulator::sendList() {
  std::vector<std::uint8_t> list(2, 0);
  {
    const std::lock_guard lock(mutex_);
    std::uint16_t count = 0;
    for (const Picture& picture : pictures_) {
      if (picture.inMemory) continue;
      const auto [base, extension] = splitName(picture.name);
      std::vector<std::uint8_t> entry(20, 0);
      std::copy(base.begin(), base.end(), entry.begin());
      std::copy(extension.begin(), extension.end(), entry.begin() + 8);
      putBig16(entry, 12, picture.fatTime);
      putBig16(entry, 14, picture.fatDate);
      putBig32(entry, 16, static_cast<std::uint32_t>(picture.bytes.size()));
      list.insert(list.end(), entry.begin(), entry.end());
      ++count;
    }
    putBig16(list, 0, count);
  }
  sendReply(list, flavour_.listPacket);
}

std::optional<KodakSimulator::Block> KodakSimulator::receiveBlock() {
  for (int attempt = 0; attempt < frameAttempts; ++attempt) {
    const std::vector<std::uint8_t> bytes = link().readExactly(60, hostStep, byteGap);
    if (bytes.size() < 60) return std::nullopt;
    bool rejected = false;
    {
      const std::lock_guard lock(mutex_);
      rejected = faults_.rejectedBlocks > 0;
      if (rejected) --faults_.rejectedBlocks;
    }
    if (rejected || bytes[0] != dataFrameStart || xorOf(bytes.data() + 1, 58) != bytes[59]) {
      link().write(again);
      continue;
    }
    Block block;
    std::copy(bytes.begin() + 1, bytes.begin() + 59, block.begin());
    return block;
  }
  return std::nullopt;
}

std::optional<Picture> KodakSimulator::acknowledgeBlock(const Block& block) {
  const auto end = std::find(block.begin(), block.begin() + 48, 0);
  const std::string named = upper(std::string(block.begin(), end));
  std::optional<Picture> found;
  std::uint8_t refusal = 0;
  {
    const std::lock_guard lock(mutex_);
    refusal = faults_.refusal;
    const auto picture =
        std::find_if(pictures_.begin(), pictures_.end(), [&](const Picture& candidate) {
          // By its name, or as the list gives it: name and extension padded with blanks.
          const auto [base, extension] = splitName(candidate.name);
          const std::string directory(flavour_.cardDirectory);
          return !candidate.inMemory && (upper(directory + candidate.name) == named ||
                                         upper(directory + base + "." + extension) == named);
        });
    if (picture != pictures_.end()) found = *picture;
  }
  link().write(found ? intact : refusal);
  return found;
}

void KodakSimulator::sendFile() {
  const auto block = receiveBlock();
  if (!block) return;
  if (const auto picture = acknowledgeBlock(*block)) sendReply(picture->bytes, flavour_.filePacket);
}

void KodakSimulator::deleteFile() {
  const auto block = receiveBlock();
  if (!block) return;
  const auto picture = acknowledgeBlock(*block);
  if (!picture) return;
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(pictures_, [&](const Picture& candidate) {
      return !candidate.inMemory && candidate.name == picture->name;
    });
  }
  link().write(done);
}

void KodakSimulator::sendThumbnail(std::uint8_t kind) {
  const auto block = receiveBlock();
  if (!block) return;
  const auto picture = acknowledgeBlock(*block);
  if (!picture) return;
  const Thumbnail thumbnail = Thumbnail::of(picture->bytes);
  sendReply(kind == 0 ? thumbnail.grey() : thumbnail.colour(), flavour_.thumbnailPacket);
}

std::vector<std::uint8_t> KodakSimulator::packet(const std::vector<std::uint8_t>& data,
                                                 std::size_t offset, std::size_t packetSize,
                                                 std::size_t number) {
  const std::size_t lead = flavour_.controlByte ? 1 : 0;
  std::vector<std::uint8_t> bytes(packetSize, 0);
  const std::size_t room = packetSize - lead - 1;
  const std::size_t count = std::min(room, data.size() - offset);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count, bytes.begin() + lead);
  bytes.back() = xorOf(bytes.data() + lead, room);
  if (lead) bytes.front() = 0x01;

  const std::lock_guard lock(mutex_);
  if (faults_.badChecksum.packet == number) {
    bytes.back() ^= 0xFF;
    if (!faults_.badChecksum.always) faults_.badChecksum.packet = 0;
  }
  if (lead && faults_.wrongControlByte.packet == number) {
    bytes.front() = faults_.controlByte;
    if (!faults_.wrongControlByte.always) faults_.wrongControlByte.packet = 0;
  }
  return bytes;
}

bool KodakSimulator::sendReply(const std::vector<std::uint8_t>& data, std::size_t packetSize) {
  const std::size_t room = packetSize - (flavour_.controlByte ? 2 : 1);
  std::function<void(std::size_t)> beforePacket;
  {
    const std::lock_guard lock(mutex_);
    beforePacket = faults_.beforePacket;
  }
  std::size_t number = 1;
  for (std::size_t offset = 0; offset < data.size(); offset += room, ++number) {
    if (beforePacket) beforePacket(number);
    for (;;) {
      link().write(packet(data, offset, packetSize, number));
      const auto answer = link().readByte(hostStep);
      if (!answer) return false;
      if (*answer == intact) break;
      if (*answer == again) continue;
      // Not an answer: the host has given up and begun something new.
      link().unread(*answer);
      return false;
    }
  }
  link().write(done);
  return true;
}

}  // namespace sim
