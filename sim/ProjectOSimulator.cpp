/*
 * Plays the camera's end of a packet protocol over a simulated serial link. serve() starts an
 * exchange from one byte: a wake-up byte goes to wakeUpAnswer(), a packet start to readCommand()
 * and then answer(), which picks the register write, register read, action or data transfer. These
 * reply on the link themselves, and a byte read ahead of its time is left in nextStart_ for the
 * next serve(). Pictures, selection, faults and counters are shared with other threads under
 * mutex_, which is not recursive, so it is released before the link is used or a helper that locks
 * is called. A picture must be selected before its size, name or data can be read, or it can be
 * deleted.
 */
#include "sim/ProjectOSimulator.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <utility>

#include "sim/JpegCodec.h"

namespace sim {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How long the camera waits for a command before it looks round again.
constexpr milliseconds idle(1000);

// A speed write for code 5 looks like 1B 53 06 00, then the payload 00 11 05 00 00 00, then its
// sum 16 00.
constexpr std::uint8_t packetStart = 0x1B;
constexpr std::uint8_t commandKind = 0x43;  // "C"
constexpr std::uint8_t speedKind = 0x53;    // "S"
// No command's payload is longer; a longer length is a broken packet.
constexpr std::size_t longestPayload = 16;

// The first payload byte picks the command; answer() also demands the exact payload length that
// goes with it.
constexpr std::uint8_t writeCommand = 0x00;
constexpr std::uint8_t readRegisterCommand = 0x01;
constexpr std::uint8_t actionCommand = 0x02;
constexpr std::uint8_t sendCommand = 0x04;
// Items for the send command share one number space with the text registers below, so send() can
// switch over both.
constexpr std::uint8_t sendPicture = 0x0E;
constexpr std::uint8_t sendThumbnail = 0x0F;

constexpr std::uint8_t selectionRegister = 0x04;
constexpr std::uint8_t countRegister = 0x0A;
constexpr std::uint8_t sizeRegister = 0x0C;
constexpr std::uint8_t thumbnailSizeRegister = 0x0D;
constexpr std::uint8_t speedRegister = 0x11;
constexpr std::uint8_t fileNameRegister = 0x4F;
constexpr std::uint8_t fileInformationRegister = 0x2F;
constexpr std::uint8_t deleteAction = 7;

// The integer registers of the family's register table that the camera
// keeps besides the pictures' own, with what it reads there: its settings
// (standard resolution, automatic shutter and aperture, colour, automatic
// flash), its battery and its card; and 40 and 51, which hosts read as they
// connect and list, with small values as a camera in its everyday settings
// holds (our hosts do not tell what they mean).
constexpr std::uint8_t resolutionRegister = 0x01;
constexpr std::uint8_t clockRegister = 0x02;  // seconds since 1970
constexpr std::uint8_t shutterRegister = 0x03;
constexpr std::uint8_t apertureRegister = 0x05;
constexpr std::uint8_t colourRegister = 0x06;
constexpr std::uint8_t flashRegister = 0x07;
constexpr std::uint8_t framesLeftRegister = 0x0B;
constexpr std::uint8_t batteryRegister = 0x10;  // per cent
constexpr std::uint8_t memoryLeftRegister = 0x1C;
constexpr std::uint8_t register40 = 0x28;
constexpr std::uint8_t register51 = 0x33;

// Its card, and the size of a picture at standard resolution, by which it
// counts the pictures still to be taken.
constexpr std::uint32_t cardBytes = 8 << 20;
constexpr std::uint32_t standardPictureBytes = 240 << 10;

// Its text registers: camera ID, serial number, firmware, model.
constexpr std::uint8_t cameraIdRegister = 0x16;
constexpr std::uint8_t serialNumberRegister = 0x19;
constexpr std::uint8_t firmwareRegister = 0x1A;
constexpr std::uint8_t modelRegister = 0x1B;
constexpr std::string_view cameraId = "SIMULATED";
constexpr std::string_view serialNumber = "000000001";
constexpr std::string_view firmware = "1.00";
constexpr std::string_view model = "PROJECT O";

// Both sides must return to this rate whenever the camera falls asleep, or the next wake-up byte
// would not be understood.
constexpr std::uint32_t sleepingRate = 19200;
// The rate of each speed code; code 0 is the power-down.
constexpr std::array<std::uint32_t, 7> codeRates{sleepingRate, 9600,   19200, 38400,
                                                 57600,        115200, 230400};

// The sum wraps at 16 bits, as the packets have just two bytes for it.
std::uint16_t sumOf(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
  return sum;
}

// Appends the low count bytes of the value, lowest first: 300 with a count of 2 gives 2C 01.
void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A FAT date and time as seconds since 1970, taken as UTC; 0 for no date.
std::time_t timeOf(std::uint16_t fatDate, std::uint16_t fatTime) {
  if (fatDate == 0) return 0;
  std::tm when{};
  // tm counts years from 1900 and months from 0, FAT from 1980 and 1. Date word 0x2821 has year
  // 20, month 1 and day 1, so tm_year is 100 and tm_mon 0: 1 January 2000.
  when.tm_year = 80 + (fatDate >> 9);
  when.tm_mon = ((fatDate >> 5) & 0x0F) - 1;
  when.tm_mday = fatDate & 0x1F;
  when.tm_hour = fatTime >> 11;
  when.tm_min = (fatTime >> 5) & 0x3F;
  when.tm_sec = (fatTime & 0x1F) * 2;
  return ::timegm(&when);
}

// The size is tested first, so that the two bytes looked at are there. The speed code itself is
// left to writeRegister(), which refuses one out of range.
bool isSpeedWrite(const std::vector<std::uint8_t>& payload) {
  return payload.size() == 6 && payload[0] == writeCommand && payload[1] == speedRegister;
}

// For bytes that are no JPEG picture: a blend between two colours taken
// from them, so that different pictures look different.
RgbImage madeUp(const std::vector<std::uint8_t>& bytes, int width, int height) {
  // The same bytes give the same colours each time, so a test can compute the expected thumbnail
  // itself.
  std::uint32_t hash = 2166136261u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  RgbImage image{width, height, {}};
  image.pixels.resize(static_cast<std::size_t>(width * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // Red grows from left to right and green from top to bottom, while blue stays the same all
      // over. With a low hash byte of 200 and a width of 160, column 80 gets red 100.
      pixel[0] = static_cast<std::uint8_t>((hash & 0xFF) * x / width);
      pixel[1] = static_cast<std::uint8_t>(((hash >> 8) & 0xFF) * y / height);
      pixel[2] = static_cast<std::uint8_t>(hash >> 16);
    }
  }
  return image;
}

}  // namespace

ProjectOSimulator::ProjectOSimulator(Timing timing) : timing_(timing) {}

// Stops here rather than in the base's destructor, by which time this class's members and its
// serve() would be gone.
ProjectOSimulator::~ProjectOSimulator() { stop(); }

// The selection is left as it was and may now lie past the end, which is why its users compare it
// with the list's size. The cached thumbnail is known by number alone, so it must go with the old
// list.
void ProjectOSimulator::setPictures(std::vector<Picture> pictures) {
  const std::lock_guard lock(mutex_);
  pictures_ = std::move(pictures);
  thumbnailCache_.reset();
}

std::vector<Picture> ProjectOSimulator::pictures() const {
  const std::lock_guard lock(mutex_);
  return pictures_;
}

// Replaces the whole set, so faults that work once and were used up are armed again if the new set
// has them.
void ProjectOSimulator::setFaults(const ProjectOFaults& faults) {
  const std::lock_guard lock(mutex_);
  faults_ = faults;
}

void ProjectOSimulator::setIdleTimeout(std::optional<std::chrono::milliseconds> timeout) {
  const std::lock_guard lock(mutex_);
  idleTimeout_ = timeout;
}

void ProjectOSimulator::setThumbnailSize(int width, int height) {
  const std::lock_guard lock(mutex_);
  thumbnailWidth_ = width;
  thumbnailHeight_ = height;
  thumbnailCache_.reset();
}

// Locks mutex_ itself, just long enough to copy the size, so a caller must not hold it. Decoding
// and encoding then run without blocking the other threads.
std::vector<std::uint8_t> ProjectOSimulator::thumbnailOf(
    const std::vector<std::uint8_t>& pictureBytes) const {
  int width = 0;
  int height = 0;
  {
    const std::lock_guard lock(mutex_);
    width = thumbnailWidth_;
    height = thumbnailHeight_;
  }
  const auto picture = JpegCodec::decode(pictureBytes, width, height);
  const RgbImage source = picture ? *picture : madeUp(pictureBytes, width, height);
  return JpegCodec::encode(scaledDown(source, width, height), 85);
}

bool ProjectOSimulator::awake() const {
  const std::lock_guard lock(mutex_);
  return awake_;
}

int ProjectOSimulator::wakeUps() const {
  const std::lock_guard lock(mutex_);
  return wakeUps_;
}

int ProjectOSimulator::powerDowns() const {
  const std::lock_guard lock(mutex_);
  return powerDowns_;
}

int ProjectOSimulator::idleSleeps() const {
  const std::lock_guard lock(mutex_);
  return idleSleeps_;
}

int ProjectOSimulator::refusals() const {
  const std::lock_guard lock(mutex_);
  return refusals_;
}

int ProjectOSimulator::hostTimeOuts() const {
  const std::lock_guard lock(mutex_);
  return hostTimeOuts_;
}

void ProjectOSimulator::timedOut() {
  const std::lock_guard lock(mutex_);
  ++hostTimeOuts_;
}

// Returns the camera to its sleeping state with nothing selected. A byte kept from an interrupted
// exchange is dropped, as it would otherwise open the next one; pictures, faults and counters
// stay.
void ProjectOSimulator::reset() {
  link().setLine({sleepingRate, Parity::none});
  nextStart_.reset();
  const std::lock_guard lock(mutex_);
  awake_ = false;
  selected_ = 0;
}

std::chrono::milliseconds ProjectOSimulator::untilIdle() const {
  const std::lock_guard lock(mutex_);
  if (!awake_ || !idleTimeout_) return idle;
  // Rounded up so that the wait does not end just short of the time-out. The result is kept from 1
  // ms to 1 s: with 5 s left it waits 1 s and serve() comes round again, and with the time already
  // past it still listens for 1 ms.
  const auto left = std::chrono::ceil<milliseconds>(lastBusy_ + *idleTimeout_ - Clock::now());
  return std::clamp(left, milliseconds(1), idle);
}

void ProjectOSimulator::sleepIfIdle() {
  {
    const std::lock_guard lock(mutex_);
    // Checked again here because a wait without a byte may have been just one slice of a longer
    // idle time.
    if (!awake_ || !idleTimeout_ || Clock::now() < lastBusy_ + *idleTimeout_) return;
    awake_ = false;
    ++idleSleeps_;
  }
  link().setLine({sleepingRate, Parity::none});
}

void ProjectOSimulator::serve() {
  // Takes the kept byte and clears it in one step, so it is used once. Such a byte was already
  // read from the link and must come before newer input.
  std::optional<std::uint8_t> first = std::exchange(nextStart_, std::nullopt);
  if (!first) first = link().readByte(untilIdle());
  if (!first) return sleepIfIdle();
  // Busy from the first byte it hears to the end of its answer.
  lastBusy_ = Clock::now();
  // Its destructor notes the time on whichever way serve() is left, so a long transfer does not
  // count as idle time.
  struct Busy {
    Clock::time_point& until;
    ~Busy() { until = Clock::now(); }
  } busy{lastBusy_};
  if (*first == wakeUp) {
    wakeUpAnswer();
    return;
  }
  // Anything else between packets is noise.
  if (*first != packetStart) return;
  const bool isAwake = awake();
  // The packet is read whole even when asleep. Its payload may hold zeros, as a speed write's
  // does, and left on the line these would be taken for wake-up bytes.
  const auto command = readCommand(isAwake);
  if (!command) return;
  // Asleep, only a speed write is heard.
  if (!isAwake && !(command->kind == speedKind && isSpeedWrite(command->payload))) return;
  answer(*command);
}

std::optional<ProjectOSimulator::Command> ProjectOSimulator::readCommand(bool isAwake) {
  // One deadline covers the whole packet, so bytes trickling in do not extend it.
  const auto deadline = Clock::now() + timing_.hostTimeout;
  const auto readBefore = [&](std::size_t count) {
    std::vector<std::uint8_t> bytes;
    // A read may bring fewer bytes than asked for, so the pieces are gathered until the count is
    // reached or the time is up; the callers tell the two apart by the size.
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left <= milliseconds(0)) break;
      const auto piece = link().read(count - bytes.size(), left);
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
  };
  const std::vector<std::uint8_t> head = readBefore(3);
  if (head.size() < 3) {
    // A packet cut short is forgotten; the host times out.
    timedOut();
    return std::nullopt;
  }
  const std::size_t length = static_cast<std::size_t>(head[1] | head[2] << 8);
  // Tested before waiting for the payload, since a garbled length could claim up to 65535 bytes
  // and hold the camera until the deadline. Asleep, a broken packet gets no answer.
  if (length > longestPayload) {
    if (isAwake) refuse();
    return std::nullopt;
  }
  const std::vector<std::uint8_t> rest = readBefore(length + 2);
  if (rest.size() < length + 2) {
    timedOut();
    return std::nullopt;
  }
  // The sum follows the payload, low byte first, and covers the payload alone, not the kind or the
  // length.
  const std::uint16_t sum = static_cast<std::uint16_t>(rest[length] | rest[length + 1] << 8);
  if (sumOf(rest.data(), length) != sum) {
    if (isAwake) refuse();
    return std::nullopt;
  }
  return Command{head[0], std::vector<std::uint8_t>(rest.begin(), rest.begin() + length)};
}

void ProjectOSimulator::answer(const Command& command) {
  const auto& payload = command.payload;
  // "S" is the speed write's kind, and only its.
  const bool speedWrite = isSpeedWrite(payload);
  // The kind and the content must agree: a speed write in a "C" packet is refused, and so is
  // another command in an "S" packet. The test for an empty payload comes first because the switch
  // reads payload[0].
  if (payload.empty() || (command.kind != commandKind && command.kind != speedKind) ||
      (command.kind == speedKind) != speedWrite) {
    refuse();
    return;
  }
  // A handler called here gives the whole answer, hence the returns. A known command of the wrong
  // length breaks out and shares the refusal with the unknown ones.
  switch (payload[0]) {
    case writeCommand:
      if (payload.size() == 6) return writeRegister(command);
      break;
    case readRegisterCommand:
      if (payload.size() == 2) return readRegister(payload[1]);
      break;
    case actionCommand:
      if (payload.size() == 3 && payload[2] == 0) return action(payload[1]);
      break;
    case sendCommand:
      if (payload.size() == 2) return send(payload[1]);
      break;
    default:
      break;
  }
  refuse();
}

void ProjectOSimulator::refuse() {
  // What else is on its way belongs to the packet refused.
  link().discardInput();
  {
    // Counted before the byte goes out, so a test that has received the refusal already finds it
    // in refusals().
    const std::lock_guard lock(mutex_);
    ++refusals_;
  }
  link().write(refusal);
}

void ProjectOSimulator::writeRegister(const Command& command) {
  const std::uint8_t reg = command.payload[1];
  const std::uint32_t value = static_cast<std::uint32_t>(command.payload[2]) |
                              static_cast<std::uint32_t>(command.payload[3]) << 8 |
                              static_cast<std::uint32_t>(command.payload[4]) << 16 |
                              static_cast<std::uint32_t>(command.payload[5]) << 24;
  std::unique_lock lock(mutex_);
  // An unset fault is an empty optional, which equals no register, so this holds just when the
  // fault is set. The lock is let go first because refuse() takes it again.
  if (faults_.refusedRegister == reg) {
    lock.unlock();
    return refuse();
  }
  // 0 selects none.
  if (reg == selectionRegister && value <= pictures_.size() && faults_.refusedSelection != value) {
    selected_ = value;
    lock.unlock();
    link().write(acknowledge);
    return;
  }
  // The value indexes codeRates: 5 gives 115200. Codes 0 and 2 both mean 19200, but 0 puts the
  // camera to sleep and 2 leaves it awake. Waking it this way does not count in wakeUps_.
  if (reg == speedRegister && value < codeRates.size()) {
    const bool powerDown = value == 0;
    awake_ = !powerDown;
    if (powerDown) ++powerDowns_;
    lock.unlock();
    // Moves as its acknowledgement goes out: the host may send at the new
    // speed as soon as it has it.
    link().writeThenSetLine({acknowledge}, {codeRates[value], Parity::none}, timing_.settlingTime);
    return;
  }
  lock.unlock();
  refuse();
}

std::optional<std::vector<std::uint8_t>> ProjectOSimulator::selectedBytes(bool thumbnail) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t number = 0;
  {
    const std::lock_guard lock(mutex_);
    // Covers both no selection and one that a shorter picture list has left behind.
    if (selected_ == 0 || selected_ > pictures_.size()) return std::nullopt;
    number = selected_;
    if (!thumbnail) return pictures_[number - 1].bytes;
    // A host usually asks for the thumbnail's size and then for the thumbnail; the cache spares
    // making it twice.
    if (thumbnailCache_ && thumbnailCache_->first == number) return thumbnailCache_->second;
    bytes = pictures_[number - 1].bytes;
  }
  // Made with the lock released, because thumbnailOf() locks too. The picture's bytes were copied
  // for this.
  std::vector<std::uint8_t> made = thumbnailOf(bytes);
  const std::lock_guard lock(mutex_);
  thumbnailCache_.emplace(number, made);
  return made;
}

void ProjectOSimulator::readRegister(std::uint8_t reg) {
  ProjectOFaults faults;
  std::size_t count = 0;
  {
    const std::lock_guard lock(mutex_);
    faults = faults_;
    count = pictures_.size();
  }
  // The refusal fault goes before everything else, so it also works on registers the camera does
  // not have.
  if (faults.refusedRegister == reg) return refuse();
  std::optional<std::uint32_t> value = settingRegister(reg);
  if (reg == countRegister) {
    value = faults.reportedCount.value_or(static_cast<std::uint32_t>(count));
  } else if (reg == sizeRegister || reg == thumbnailSizeRegister) {
    const bool thumbnail = reg == thumbnailSizeRegister;
    // Without a selection the value stays empty and the read is refused below, even when a fault
    // gives a false size.
    if (const auto bytes = selectedBytes(thumbnail)) {
      value = (thumbnail ? faults.reportedThumbnailSize : faults.reportedPictureSize)
                  .value_or(static_cast<std::uint32_t>(bytes->size()));
    }
  }
  if (!value) return refuse();
  const std::array<std::uint8_t, 4> header =
      faults.replyHeader.value_or(std::array<std::uint8_t, 4>{0x03, 0x00, 0x04, 0x00});
  std::vector<std::uint8_t> reply(header.begin(), header.end());
  // The reply is the header, the value in four bytes and a sum over the value alone. A count of 3
  // reads 03 00 04 00 03 00 00 00 03 00.
  putLittleEndian(reply, *value, 4);
  const bool badSum = faults.badReplySum == reg;
  putLittleEndian(reply, static_cast<std::uint16_t>(sumOf(reply.data() + 4, 4) + (badSum ? 1 : 0)),
                  2);
  link().write(reply);
  // Takes the host's answer off the line here, so that it does not reach serve() as noise. What it
  // says makes no difference: the reply is not sent again.
  awaitAnswer();
}

std::optional<std::uint32_t> ProjectOSimulator::settingRegister(std::uint8_t reg) const {
  // Summed in 64 bits so that large pictures cannot wrap it; pictures that exceed the card then
  // leave 0 bytes rather than a huge number.
  std::uint64_t used = 0;
  std::uint32_t selected = 0;
  {
    const std::lock_guard lock(mutex_);
    for (const Picture& picture : pictures_) used += picture.bytes.size();
    selected = selected_;
  }
  const std::uint32_t memoryLeft =
      used < cardBytes ? static_cast<std::uint32_t>(cardBytes - used) : 0;
  switch (reg) {
    case resolutionRegister:
    case colourRegister:
      return 1;
    case clockRegister:
      return static_cast<std::uint32_t>(std::time(nullptr));
    case shutterRegister:
    case apertureRegister:
    case flashRegister:
      return 0;
    case selectionRegister:
      return selected;
    case framesLeftRegister:
      // Whole pictures only: an empty card gives 8388608 / 245760 = 34, the remainder being
      // dropped.
      return memoryLeft / standardPictureBytes;
    case batteryRegister:
      return 100;
    case memoryLeftRegister:
      return memoryLeft;
    case register40:
      return 4;
    case register51:
      return 60;
    default:
      return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> ProjectOSimulator::fileInformation() {
  std::uint32_t size = 0;
  std::time_t taken = 0;
  {
    const std::lock_guard lock(mutex_);
    if (selected_ == 0 || selected_ > pictures_.size()) return std::nullopt;
    const Picture& picture = pictures_[selected_ - 1];
    size = static_cast<std::uint32_t>(picture.bytes.size());
    taken = timeOf(picture.fatDate, picture.fatTime);
  }
  // Called after the lock above has ended, as it locks too. The list may change in between, so its
  // result is tested again.
  const auto thumbnail = selectedBytes(true);
  if (!thumbnail) return std::nullopt;
  // Eight little-endian words: the sizes of the picture, its thumbnail and
  // its sound, its resolution, whether it is locked, when it was taken (in
  // seconds since 1970), its kind of animation, and one not used.
  std::vector<std::uint8_t> bytes;
  // With four bytes a word this makes 32 bytes.
  for (const std::uint32_t word : {size, static_cast<std::uint32_t>(thumbnail->size()), 0u, 1u, 0u,
                                   static_cast<std::uint32_t>(taken), 0u, 0u}) {
    putLittleEndian(bytes, word, 4);
  }
  return bytes;
}

void ProjectOSimulator::action(std::uint8_t number) {
  bool neverDone = false;
  bool late = false;
  milliseconds deleting(0);
  {
    const std::lock_guard lock(mutex_);
    // Here the flag means that the action is refused before it starts; further down it is used
    // again for an accepted action whose end is not reported.
    if (faults_.refusedAction == number || number != deleteAction || selected_ == 0 ||
        selected_ > pictures_.size()) {
      neverDone = true;
    } else {
      deleting = faults_.deleting;
    }
  }
  if (neverDone) return refuse();
  link().write(acknowledge);
  // The pause is made without the lock, so other threads can still read the camera's state while
  // it is busy deleting.
  if (deleting > milliseconds(0)) link().pause(deleting);
  {
    const std::lock_guard lock(mutex_);
    // Later pictures move down by one: with 2 of 4 deleted, the old 3 becomes 2. A selection or
    // cached thumbnail kept by number would then mean another picture, so both are cleared. This
    // comes before 0x05, so a host told of the end finds the new numbering.
    pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(selected_ - 1));
    selected_ = 0;
    thumbnailCache_.reset();
    neverDone = faults_.actionNeverDone;
    late = faults_.actionDoneLate;
  }
  // The picture is gone by now; just the report of it is held back.
  if (neverDone) return;
  if (late) {
    // Waits without a limit for the host's next byte, reports the end of the action, and then
    // hands that byte to serve() as the start of the next exchange.
    std::optional<std::uint8_t> next;
    while (!next) next = link().readByte(idle);
    link().write(done);
    nextStart_ = next;
    return;
  }
  link().write(done);
}

void ProjectOSimulator::send(std::uint8_t what) {
  std::optional<std::vector<std::uint8_t>> bytes;
  // As C strings, with their zero.
  const auto text = [](std::string_view value) {
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    bytes.push_back(0);
    return bytes;
  };
  switch (what) {
    case sendPicture:
    case sendThumbnail:
      bytes = selectedBytes(what == sendThumbnail);
      break;
    case fileNameRegister: {
      // Held while the name is copied, and released before sendData(), which locks as well.
      const std::lock_guard lock(mutex_);
      if (selected_ != 0 && selected_ <= pictures_.size())
        bytes = text(pictures_[selected_ - 1].name);
      break;
    }
    case fileInformationRegister:
      bytes = fileInformation();
      break;
    case cameraIdRegister:
      bytes = text(cameraId);
      break;
    case serialNumberRegister:
      bytes = text(serialNumber);
      break;
    case firmwareRegister:
      bytes = text(firmware);
      break;
    case modelRegister:
      bytes = text(model);
      break;
    default:
      break;
  }
  // Reached with nothing to send for an unknown item, and for a picture's item when none is
  // selected.
  if (!bytes) return refuse();
  sendData(*bytes);
}

void ProjectOSimulator::sendData(const std::vector<std::uint8_t>& data) {
  std::optional<std::uint16_t> declared;
  bool lastMarkedMore = false;
  std::function<void(std::size_t)> beforePacket;
  {
    const std::lock_guard lock(mutex_);
    // Taken out of the shared faults at once, so that it affects this reply and not the next.
    declared = std::exchange(faults_.declaredLength, std::nullopt);
    lastMarkedMore = faults_.lastMarkedMore;
    // Copied so that it can be called without the lock: it may block, or ask the camera for its
    // state.
    beforePacket = faults_.beforePacket;
  }
  std::size_t offset = 0;
  // A declared length forces a first packet even when there is no data.
  for (std::size_t number = 1; offset < data.size() || declared; ++number) {
    const std::size_t length = declared ? *declared : std::min(packetData, data.size() - offset);
    // The length is what the packet claims, carried what it holds of the data. For 5000 bytes the
    // packets hold 2048, 2048 and 904. If 100 are declared and 60 remain, it carries 60 and then
    // 40 zeros.
    const std::size_t carried = std::min(length, data.size() - offset);
    const bool last = offset + carried >= data.size();
    // Sized first and filled in place: GCC 12 warns wrongly about an insert
    // into a short vector.
    std::vector<std::uint8_t> packet(4 + length, 0);
    packet[0] = last && !lastMarkedMore ? 0x03 : 0x02;
    packet[2] = static_cast<std::uint8_t>(length);
    packet[3] = static_cast<std::uint8_t>(length >> 8);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), carried, packet.begin() + 4);
    // Taken over the full declared length, so a false length still comes with a matching sum.
    std::uint16_t sum = sumOf(packet.data() + 4, length);
    {
      const std::lock_guard lock(mutex_);
      // Read afresh for each packet, as the faults may be changed during a reply. Numbers start at
      // 1, so 0 matches none, and setting it to 0 uses up a fault meant to happen once.
      if (faults_.badSum.packet == number) {
        sum = static_cast<std::uint16_t>(sum + 1);
        if (!faults_.badSum.always) faults_.badSum.packet = 0;
      }
    }
    putLittleEndian(packet, sum, 2);
    // From the second packet on, lengths follow the data again.
    declared.reset();
    if (beforePacket) beforePacket(number);
    link().write(packet);
    // 0x11, silence or a new packet end the reply.
    if (awaitAnswer() != acknowledge) return;
    offset += carried;
  }
}

std::optional<std::uint8_t> ProjectOSimulator::awaitAnswer() {
  // Fixed once, so noise from the host cannot prolong the wait.
  const auto deadline = Clock::now() + timing_.hostTimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds(0)) {
      timedOut();
      return std::nullopt;
    }
    const auto byte = link().readByte(left);
    // Back to the deadline test, which alone counts a time-out.
    if (!byte) continue;
    if (*byte == acknowledge || *byte == packetBad) return byte;
    if (*byte == packetStart) {
      // The start byte has left the link, so it is kept for serve() to read the rest of the
      // packet. This is not counted as a time-out, though the caller gets the same empty result.
      nextStart_ = packetStart;
      return std::nullopt;
    }
  }
}

std::vector<std::uint8_t> ProjectOSimulator::noise(std::size_t count) {
  // A new seed for each call varies the noise, while a fresh simulator given the same calls
  // repeats it exactly.
  std::minstd_rand random(noiseSeed_++);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) {
    // Drawn again when it hits the signature, which the host would take for the end of the noise.
    do {
      byte = static_cast<std::uint8_t>(random());
    } while (byte == signature);
  }
  return bytes;
}

// Answers an awake camera's wake-up byte as well, and counts each signature it sends.
void ProjectOSimulator::wakeUpAnswer() {
  std::size_t before = 0;
  bool endless = false;
  {
    const std::lock_guard lock(mutex_);
    before = faults_.noiseBeforeSignature;
    endless = faults_.endlessNoise;
  }
  if (endless) {
    // At the line's own pace, until a BREAK or the close ends it.
    constexpr std::size_t chunk = 32;
    // Ten bits on the line for each byte, in microseconds: 32 bytes at 19200 take 16666. The cast
    // below cuts this to 16 ms and the added 1 makes it 17, so the noise does not outrun the line.
    const auto chunkTime = std::chrono::microseconds(chunk * 10'000'000 / link().line().rate);
    for (;;) {
      link().write(noise(chunk));
      link().pause(std::chrono::duration_cast<milliseconds>(chunkTime) + milliseconds(1));
    }
  }
  if (before > 0) link().write(noise(before));
  {
    // Awake by the time the host hears it.
    const std::lock_guard lock(mutex_);
    awake_ = true;
    ++wakeUps_;
  }
  link().write(signature);
}

}  // namespace sim
