/*
 * Plays the camera's end of the serial line. serve() reads one command frame, checks it against
 * the flavour's table, the card state and the faults, and passes it to the entry's function. That
 * function calls back here: accept() or refuse() first, then work() and sendReply(), and
 * complete() only when the whole reply was taken. The mutex guards the pictures, folders, faults,
 * card state, packet size and time-out count, and it is let go before anything is read from or
 * written to the link, so a slow host holds up no other thread.
 */
#include "sim/KodakSimulator.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace sim {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How long the camera waits for a command before it looks round again.
constexpr milliseconds idle(1000);
// How often a broken data frame may be sent again before the camera gives
// up the command.
constexpr int frameAttempts = 10;

constexpr std::uint8_t endOfFrame = 0x1A;
constexpr std::uint8_t dataFrameStart = 0x80;
// The start byte, the 58 bytes of a Block and a checksum byte.
constexpr std::size_t dataFrameSize = 60;

struct SpeedCode {
  std::uint8_t high;
  std::uint8_t low;
  std::uint32_t rate;
};

// A table, because the code alone does not give the number of digits: 0x96 0x00 stands for 9600,
// but 0x19 0x20 for 19200.
constexpr std::array<SpeedCode, 6> speedCodes{{{0x96, 0x00, 9600},
                                               {0x19, 0x20, 19200},
                                               {0x38, 0x40, 38400},
                                               {0x57, 0x60, 57600},
                                               {0x11, 0x52, 115200},
                                               {0x23, 0x04, 230400}}};

std::uint8_t xorOf(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum ^= bytes[i];
  return sum;
}

}  // namespace

KodakSimulator::KodakSimulator(const KodakFlavour& flavour) : flavour_(flavour) {}

// Stopped here and not left to the base class: serve() and reset() use members that are gone once
// this destructor has ended.
KodakSimulator::~KodakSimulator() { stop(); }

// Splits at the first dot, so "P1.JPG" gives "P1" and "JPG" with blanks added, and a second dot
// lands in the extension and is rejected. A name without a dot is valid and gets three blanks,
// which is how folder names pass.
std::pair<std::string, std::string> KodakSimulator::listedName(const std::string& name) {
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

std::optional<std::uint32_t> KodakSimulator::speedOf(std::uint8_t high, std::uint8_t low) {
  for (const SpeedCode& code : speedCodes) {
    if (code.high == high && code.low == low) return code.rate;
  }
  return std::nullopt;
}

void KodakSimulator::setPictures(std::vector<Picture> pictures) {
  // Called only for its exception. It runs before the list is replaced, so a bad name leaves the
  // old pictures in place, and listedName() cannot throw later while a command is served.
  for (const Picture& picture : pictures) listedName(picture.name);
  const std::lock_guard lock(mutex_);
  pictures_ = std::move(pictures);
}

// Returns a copy, so a command can walk the pictures, or move one out, without holding the lock.
std::vector<Picture> KodakSimulator::pictures() const {
  const std::lock_guard lock(mutex_);
  return pictures_;
}

void KodakSimulator::setFolders(std::vector<std::string> folders) {
  for (const std::string& folder : folders) {
    // Checks each part between backslashes: "DCIM\100DC240" gives 0 to 4, then 5 to 13, and from =
    // 14 ends the loop. Because from may equal the size, an empty name and a leading or trailing
    // backslash each yield an empty part, which throws.
    for (std::size_t from = 0, to = 0; from <= folder.size(); from = to + 1) {
      to = std::min(folder.find('\\', from), folder.size());
      listedName(folder.substr(from, to - from));
    }
  }
  const std::lock_guard lock(mutex_);
  folders_ = std::move(folders);
}

std::vector<std::string> KodakSimulator::folders() const {
  const std::lock_guard lock(mutex_);
  return folders_;
}

void KodakSimulator::setFaults(const KodakFaults& faults) {
  const std::lock_guard lock(mutex_);
  faults_ = faults;
}

bool KodakSimulator::cardOpen() const {
  const std::lock_guard lock(mutex_);
  return cardOpen_;
}

int KodakSimulator::hostTimeOuts() const {
  const std::lock_guard lock(mutex_);
  return hostTimeOuts_;
}

void KodakSimulator::timedOut() {
  const std::lock_guard lock(mutex_);
  ++hostTimeOuts_;
}

void KodakSimulator::setCardOpen(bool open) {
  const std::lock_guard lock(mutex_);
  cardOpen_ = open;
}

// Removes every card picture of that name, whatever its folder; pictures in the camera's memory
// stay.
bool KodakSimulator::removePicture(const std::string& name) {
  const std::lock_guard lock(mutex_);
  return std::erase_if(pictures_, [&](const Picture& candidate) {
           return !candidate.inMemory && candidate.name == name;
         }) > 0;
}

void KodakSimulator::setHostPacketSize(std::size_t size) {
  const std::lock_guard lock(mutex_);
  hostPacketSize_ = size;
}

std::size_t KodakSimulator::hostPacketSize() const {
  const std::lock_guard lock(mutex_);
  return hostPacketSize_;
}

std::uint32_t KodakSimulator::listedSize(std::size_t size) const {
  const std::lock_guard lock(mutex_);
  return faults_.listedSize.value_or(static_cast<std::uint32_t>(size));
}

// Pictures, folders, faults and the time-out count outlive a reset; only the line, the card state
// and the packet size go back to their starting values.
void KodakSimulator::reset() {
  link().setLine({9600, flavour_.parity});
  setCardOpen(false);
  setHostPacketSize(flavour_.filePacket);
}

// A command that reads bytes 2 and 3 has the mask 0x04 | 0x08 = 0x0C, so bytes 1, 4, 5 and 6 must
// be 0.
bool KodakSimulator::unusedParametersClear(const Frame& frame, const KodakCommand& command) {
  for (int byte = 1; byte <= 6; ++byte) {
    if (!(command.parameters & parameterByte(byte)) && frame[static_cast<std::size_t>(byte)] != 0) {
      return false;
    }
  }
  return true;
}

// The moment limits the whole read, so bytes that trickle in do not extend it. A result shorter
// than count means that the time ran out; less than a millisecond left counts as none.
std::vector<std::uint8_t> KodakSimulator::readBefore(std::size_t count, Clock::time_point moment) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<milliseconds>(moment - Clock::now());
    if (left <= milliseconds(0)) break;
    const std::vector<std::uint8_t> piece = link().read(count - bytes.size(), left);
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

void KodakSimulator::serve() {
  // Silence between commands is normal and is not counted as a time-out; that starts with the
  // first byte of a frame.
  const auto first = link().readByte(idle);
  if (!first) return;
  Frame frame{*first};
  const std::vector<std::uint8_t> rest = readBefore(7, Clock::now() + flavour_.hostTimeout);
  // A frame cut short is forgotten; the host times out and starts anew.
  if (rest.size() < 7) {
    timedOut();
    return;
  }
  std::copy(rest.begin(), rest.end(), frame.begin() + 1);

  // The order decides the answer: an unknown or malformed frame gets 0xE1 even while the card is
  // closed, and a refusal set in the faults shows only for a frame that would otherwise be served.
  const KodakCommand* command = flavour_.command(frame[0]);
  if (!command || frame[7] != endOfFrame || !unusedParametersClear(frame, *command)) {
    refuse(unknownCommand);
    return;
  }
  if (command->needsCard && !cardOpen()) {
    refuse(cannotDo);
    return;
  }
  // Copied out so that the lock is free again before the command runs: its calls take the same
  // mutex, which is not recursive.
  std::optional<std::uint8_t> refusal;
  {
    const std::lock_guard lock(mutex_);
    if (faults_.refusedCommand == frame[0]) refusal = faults_.refusal;
  }
  if (refusal) {
    refuse(*refusal);
    return;
  }
  command->serve(*this, frame);
}

void KodakSimulator::accept() {
  std::size_t noisy = 0;
  {
    const std::lock_guard lock(mutex_);
    noisy = faults_.noiseBeforeAcceptance;
  }
  std::vector<std::uint8_t> bytes;
  // Drawn byte by byte, leaving out those the host could take for an answer, until exactly the
  // wanted number is reached.
  while (bytes.size() < noisy) {
    const std::uint8_t byte = link().noise(1)[0];
    const bool meaningful = byte == accepted || byte == intact || byte == again || byte == done ||
                            byte == unknownCommand || byte == cannotDo;
    if (!meaningful) bytes.push_back(byte);
  }
  bytes.push_back(accepted);
  link().write(bytes);
}

void KodakSimulator::refuse(std::uint8_t refusal) {
  // Dropped before answering: once answered, the host may already send its
  // next frame.
  link().discardInput();
  link().write(refusal);
}

void KodakSimulator::complete() {
  std::size_t stray = 0;
  {
    const std::lock_guard lock(mutex_);
    // Read and cleared under one lock, so the stray bytes follow a single completion.
    stray = std::exchange(faults_.strayBytesAfterReply, 0);
  }
  // The stray bytes follow the completion byte at once, so they wait on the
  // line by the time the host sends its next command.
  std::vector<std::uint8_t> bytes{done};
  if (stray > 0) {
    const std::vector<std::uint8_t> noise = link().noise(stray);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
  }
  link().write(bytes);
}

void KodakSimulator::work(KodakWork what) {
  milliseconds time(0);
  {
    const std::lock_guard lock(mutex_);
    switch (what) {
      case KodakWork::makingThumbnail:
        time = faults_.makingThumbnail;
        break;
      case KodakWork::openingFile:
        time = faults_.openingFile;
        break;
      case KodakWork::readingCard:
        time = faults_.readingCard;
        break;
    }
  }
  if (time > milliseconds(0)) link().pause(time);
}

void KodakSimulator::pause(milliseconds duration) { link().pause(duration); }

void KodakSimulator::acceptSpeed(std::uint32_t rate) {
  link().writeThenSetLine({accepted}, {rate, flavour_.parity}, flavour_.settlingTime);
}

// Each attempt gets a fresh time-out. After ten rejected frames it gives up without counting a
// time-out, the last 0xE3 already sent; frames rejected through the faults count among the ten.
std::optional<KodakSimulator::Block> KodakSimulator::receiveBlock() {
  for (int attempt = 0; attempt < frameAttempts; ++attempt) {
    const std::vector<std::uint8_t> bytes =
        readBefore(dataFrameSize, Clock::now() + flavour_.hostTimeout);
    if (bytes.size() < dataFrameSize) {
      timedOut();
      return std::nullopt;
    }
    bool rejected = false;
    {
      const std::lock_guard lock(mutex_);
      rejected = faults_.rejectedBlocks > 0;
      if (rejected) --faults_.rejectedBlocks;
    }
    // The checksum covers the 58 bytes between the start byte and the last byte; the start byte is
    // checked on its own.
    if (rejected || bytes[0] != dataFrameStart ||
        xorOf(bytes.data() + 1, dataFrameSize - 2) != bytes.back()) {
      link().write(again);
      continue;
    }
    Block block;
    std::copy(bytes.begin() + 1, bytes.end() - 1, block.begin());
    return block;
  }
  return std::nullopt;
}

std::optional<std::string> KodakSimulator::fileBlockText(const Block& block) {
  // Hosts differ in what follows the text's zero (the marks, zeros, whatever
  // their buffer held); the camera reads the text alone.
  const auto textEnd = std::find(block.begin(), block.end(), 0);
  if (textEnd == block.end()) return std::nullopt;
  return std::string(block.begin(), textEnd);
}

void KodakSimulator::answerFileBlock(bool known) { link().write(known ? intact : cannotDo); }

// The first match in camera order wins, and the caller gets a copy that stays valid if the picture
// is then removed.
std::optional<Picture> KodakSimulator::acknowledgeFileBlock(const Block& block) {
  const auto named = fileBlockText(block);
  std::optional<Picture> found;
  if (named) {
    const std::lock_guard lock(mutex_);
    const auto picture =
        std::find_if(pictures_.begin(), pictures_.end(), [&](const Picture& candidate) {
          // Exactly as the list gives it: name and extension padded with
          // blanks, in the case the camera keeps.
          const auto [base, extension] = listedName(candidate.name);
          return !candidate.inMemory &&
                 *named == std::string(flavour_.cardDirectory) + base + "." + extension;
        });
    if (picture != pictures_.end()) found = *picture;
  }
  answerFileBlock(found.has_value());
  return found;
}

void KodakSimulator::acknowledgeBlock() { link().write(intact); }

// The offset must lie within the data, or the subtraction for count would wrap around; the loop in
// sendReply() sees to that. A short last packet keeps its full size, filled with zeros.
std::vector<std::uint8_t> KodakSimulator::packet(const std::vector<std::uint8_t>& data,
                                                 std::size_t offset, std::size_t packetSize,
                                                 std::size_t number) {
  const std::size_t lead = flavour_.controlByte ? 1 : 0;
  std::vector<std::uint8_t> bytes(packetSize, 0);
  // A packet of 1025 bytes without a control byte carries 1024 data bytes. The checksum leaves the
  // control byte out.
  const std::size_t room = packetSize - lead - 1;
  const std::size_t count = std::min(room, data.size() - offset);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count, bytes.begin() + lead);
  bytes.back() = xorOf(bytes.data() + lead, room);
  if (lead) bytes.front() = 0x01;

  const std::lock_guard lock(mutex_);
  // Applied after the checksum is computed, so the flipped bits are sure to make it wrong. Setting
  // the packet to 0 ends a one-time fault, since packets are numbered from 1.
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
  // Must equal the room that packet() works out, or data would be skipped or sent twice between
  // packets.
  const std::size_t room = packetSize - (flavour_.controlByte ? 2 : 1);
  std::function<void(std::size_t)> beforePacket;
  {
    const std::lock_guard lock(mutex_);
    // Copied so that it is called without the lock; the callback can then block, or change the
    // faults, without a deadlock.
    beforePacket = faults_.beforePacket;
  }
  std::size_t number = 1;
  // With room for 1024, a reply of 2500 bytes goes out from offsets 0, 1024 and 2048, the last
  // packet carrying 452. Empty data sends nothing and counts as success.
  for (std::size_t offset = 0; offset < data.size(); offset += room, ++number) {
    if (beforePacket) beforePacket(number);
    bool answered = false;
    while (!answered) {
      // Built anew for each resend, so a one-time fault is gone the second time. Resends have no
      // limit: the host may answer 0xE3 as often as it likes, and each sending starts a new
      // time-out.
      link().write(packet(data, offset, packetSize, number));
      // Only 0xD2 or 0xE3 answers a packet; anything else is dropped, even
      // what looks like the host's next command, until the camera's own
      // time-out gives the reply up.
      const auto until = Clock::now() + flavour_.hostTimeout;
      std::optional<std::uint8_t> answer;
      while (!answer) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left <= milliseconds(0)) {
          timedOut();
          return false;
        }
        answer = link().readByte(left);
        if (answer && *answer != intact && *answer != again) answer.reset();
      }
      answered = *answer == intact;
    }
  }
  return true;
}

}  // namespace sim
