/*
 * Plays the camera's end of a serial link. serve() announces the camera once per host open, then
 * either negotiates speed and packet size or handles one command. A command passes from its poll
 * word through answer() to packets(), which cuts the reply up, and sendReply(), which hands it
 * over against acknowledgements. Configured faults and lies bend this path at fixed points. mutex_
 * guards the pictures, faults, counters and negotiated state; it is held only for short stretches,
 * and methods that take it are called while it is free.
 */
#include "sim/DigitaSimulator.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>

#include "sim/JpegCodec.h"

namespace sim {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// How long the camera waits for the host before it looks round again.
constexpr milliseconds idle(1000);

constexpr std::uint16_t statusCommand = 0x03;
constexpr std::uint16_t productInfoCommand = 0x11;
constexpr std::uint16_t signOffCommand = 0x1A;
constexpr std::uint16_t fileListCommand = 0x40;
constexpr std::uint16_t readFileCommand = 0x42;
constexpr std::uint16_t deleteFileCommand = 0x43;
constexpr std::uint16_t pictureCountCommand = 0x44;
constexpr std::uint16_t connectCommand = 0x91;

// A message starts with a length word, a zero word, the code and the result: 4 + 4 + 2 + 2. The
// three words before the data of a file portion take 12 bytes as well.
constexpr std::size_t headerSize = 12;
// A word of four bytes, then the path and name fields: 4 + 32 + 16.
constexpr std::size_t fileNameSize = 52;
constexpr std::size_t pathField = 32;
constexpr std::size_t nameField = 16;
// After the file name come the kind, offset and length words that readFile() takes, and four more
// bytes it does not look at.
constexpr std::size_t readRequestSize = fileNameSize + 16;
constexpr std::uint32_t thumbnailWidth = 80;

// A poll word has the packet length in its low ten bits and flags above them. A reply of one
// 12-byte packet is announced as 0x180C, start and last together; a 12-byte command from the host
// must come as 0x2C0C.
constexpr std::uint16_t replyStart = 0x1000;
constexpr std::uint16_t lastPacket = 0x0800;
constexpr std::uint16_t hostFlags = 0x2C00;
constexpr std::uint16_t lengthBits = 0x03FF;

struct Identity {
  std::uint16_t cameraType;
  std::uint16_t vendor;
  std::uint16_t product;
};

// The first entry also stands in for a camera type that is not listed.
constexpr std::array<Identity, 5> identities{{
    {1, 0x7D17, 0x0100},
    {8, 0x7D17, 0x0220},
    {10, 0x7D17, 0x0260},
    {11, 0x7D17, 0x0265},
    {13, 0x6A31, 0x0110},
}};

std::uint16_t word16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t word32(const std::uint8_t* bytes) {
  // The bytes are widened before the shift; as plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void append16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value));
}

void append32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A text field as the camera writes it: the text, zeros to the width; with
// filled, the field is padded with '_' and holds no zero at all.
void appendField(Bytes& bytes, const std::string& text, std::size_t width, bool filled = false) {
  // Longer text is cut, and text that fills the width leaves no room for a zero after it.
  std::string field = text.substr(0, width);
  field.resize(width, filled ? '_' : '\0');
  bytes.insert(bytes.end(), field.begin(), field.end());
}

bool usableSpeed(std::uint32_t speed) {
  constexpr std::array<std::uint32_t, 6> speeds{9600, 19200, 38400, 57600, 115200, 230400};
  return std::find(speeds.begin(), speeds.end(), speed) != speeds.end();
}

// For bytes that are no JPEG picture: a blend of two colours taken from them.
RgbImage madeUp(const Bytes& bytes, int width, int height) {
  // An FNV-1a hash, so the same bytes give the same colours each time; the product wraps at 32
  // bits by design of the hash.
  std::uint32_t hash = 2166136261u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  RgbImage image{width, height, Bytes(static_cast<std::size_t>(width * height * 3))};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        // Each channel starts from its own hash byte at the left edge and runs towards 255 minus
        // it at the right. From 200 at width 80, column 40 of row 0 gives (200 * 40 + 55 * 40) /
        // 80 = 127. The row number is then mixed in, so rows differ.
        const unsigned from = (hash >> (8 * c)) & 0xFF;
        pixel[c] =
            static_cast<std::uint8_t>((from * (width - x) + (255 - from) * x) / width ^ (y * 4));
      }
    }
  }
  return image;
}

std::uint8_t clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

std::uint32_t DigitaSetup::randomMhbs() {
  constexpr std::array<std::uint32_t, 5> choices{1024, 2048, 4096, 8192, 16384};
  std::random_device device;
  return choices[device() % choices.size()];
}

DigitaSimulator::DigitaSimulator(DigitaSetup setup) : setup_(std::move(setup)) {}

// Stops while the pictures, faults and other members still exist.
DigitaSimulator::~DigitaSimulator() { stop(); }

// All names are checked before the list is replaced, so a bad one throws and leaves the old
// pictures in place. The part from the first dot on may have four characters, dot included:
// "P1.JPG" passes, "P1.JPEG" does not.
void DigitaSimulator::setPictures(std::vector<Picture> pictures) {
  for (const Picture& picture : pictures) {
    const auto dot = picture.name.find('.');
    const std::size_t base = dot == std::string::npos ? picture.name.size() : dot;
    if (picture.name.empty() || base > 8 || picture.name.size() - base > 4) {
      throw std::invalid_argument("not an 8 + 3 picture name: \"" + picture.name + "\"");
    }
  }
  const std::lock_guard lock(mutex_);
  pictures_ = std::move(pictures);
}

std::vector<Picture> DigitaSimulator::pictures() const {
  const std::lock_guard lock(mutex_);
  return pictures_;
}

void DigitaSimulator::setFaults(const DigitaFaults& faults) {
  const std::lock_guard lock(mutex_);
  faults_ = faults;
}

std::uint16_t DigitaSimulator::packetSize() const {
  const std::lock_guard lock(mutex_);
  return packetSize_;
}

bool DigitaSimulator::negotiated() const {
  const std::lock_guard lock(mutex_);
  return negotiated_;
}

std::vector<DigitaSimulator::Command> DigitaSimulator::commands() const {
  const std::lock_guard lock(mutex_);
  return commands_;
}

void DigitaSimulator::clearCommands() {
  const std::lock_guard lock(mutex_);
  commands_.clear();
}

int DigitaSimulator::hostTimeOuts() const {
  const std::lock_guard lock(mutex_);
  return hostTimeOuts_;
}

int DigitaSimulator::beaconsSent() const {
  const std::lock_guard lock(mutex_);
  return beacons_;
}

void DigitaSimulator::timedOut() {
  const std::lock_guard lock(mutex_);
  ++hostTimeOuts_;
}

std::array<std::uint8_t, 7> DigitaSimulator::beacon(std::uint16_t cameraType) {
  const auto found = std::find_if(identities.begin(), identities.end(),
                                  [&](const Identity& i) { return i.cameraType == cameraType; });
  const Identity identity = found == identities.end() ? identities.front() : *found;
  std::array<std::uint8_t, 7> bytes{0xA5,
                                    0x5A,
                                    static_cast<std::uint8_t>(identity.vendor >> 8),
                                    static_cast<std::uint8_t>(identity.vendor),
                                    static_cast<std::uint8_t>(identity.product >> 8),
                                    static_cast<std::uint8_t>(identity.product),
                                    0};
  // The last byte is the sum of the six before it, modulo 256. For type 1 that is A5 + 5A + 7D +
  // 17 + 01 + 00, which leaves 0x94.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    bytes.back() = static_cast<std::uint8_t>(bytes.back() + bytes[i]);
  return bytes;
}

std::vector<std::uint8_t> DigitaSimulator::thumbnailSamples(
    const std::vector<std::uint8_t>& picture, std::uint32_t rows) {
  constexpr int width = static_cast<int>(thumbnailWidth);
  const int height = static_cast<int>(rows);
  const auto decoded = JpegCodec::decode(picture, width, height);
  // Bytes that do not decode still get a thumbnail, so a picture may hold arbitrary test data.
  const RgbImage image =
      decoded ? scaledDown(*decoded, width, height) : madeUp(picture, width, height);
  // Two bytes a pixel: 60 rows take 80 * 60 * 2 = 9600 bytes.
  Bytes samples(std::size_t{thumbnailWidth} * rows * 2);
  // Two pixels share their colour: Cb with the left one, Cr with the right.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      int luma[2];
      int blue = 0;
      int red = 0;
      for (int i = 0; i < 2; ++i) {
        const std::uint8_t* pixel =
            image.pixels.data() + (static_cast<std::size_t>(y) * width + x + i) * 3;
        const int r = pixel[0];
        const int g = pixel[1];
        const int b = pixel[2];
        // The weights add up to 256, so the shift by 8 scales back and white stays 255; the added
        // 128 rounds. The weights of each colour difference below add up to 0, so any grey gives
        // the middle value 128.
        luma[i] = (77 * r + 150 * g + 29 * b + 128) >> 8;
        blue += ((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128;
        red += ((128 * r - 107 * g - 21 * b + 128) >> 8) + 128;
      }
      std::uint8_t* sample = samples.data() + 2 * (static_cast<std::size_t>(y) * width + x);
      // The sum over the pair is halved to its mean. The clamp matters here: two pixels of pure
      // blue give (128 * 255 + 128 >> 8) + 128 = 256, one more than a byte holds.
      sample[0] = clamp(blue / 2);
      sample[1] = clamp(luma[0]);
      sample[2] = clamp(red / 2);
      sample[3] = clamp(luma[1]);
    }
  }
  return samples;
}

// Goes back to the state before negotiation, so the next serve() waits for an acknowledgement at
// 9600. beaconedOpen_ is left alone: no new beacon goes out until the host opens the port again.
void DigitaSimulator::reset() {
  link().setLine({9600, Parity::none});
  const std::lock_guard lock(mutex_);
  negotiated_ = false;
  packetSize_ = 0;
}

// Gathers pieces until count bytes are there or the moment has come. A late host shows as a short
// result, so callers compare the size.
std::vector<std::uint8_t> DigitaSimulator::readBefore(std::size_t count, Clock::time_point moment) {
  Bytes bytes;
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<milliseconds>(moment - Clock::now());
    // The cast drops fractions, so less than a whole millisecond counts as no time left.
    if (left <= milliseconds(0)) break;
    const Bytes piece = link().read(count - bytes.size(), left);
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

void DigitaSimulator::serve() {
  // Once for each open of the host, at whatever speed the camera has; a
  // BREAK that cuts into it does not make it start again.
  if (link().opens() != beaconedOpen_) {
    // Noted before sending, so that this open counts as served even if the send is broken off.
    beaconedOpen_ = link().opens();
    sendBeacon();
  }
  if (negotiated()) {
    serveCommand();
  } else {
    serveAcknowledgement();
  }
}

void DigitaSimulator::sendBeacon() {
  const auto made = beacon(setup_.cameraType);
  Bytes bytes(made.begin(), made.end());
  std::size_t now = bytes.size();
  {
    const std::lock_guard lock(mutex_);
    if (faults_.wrongBeaconSum) ++bytes.back();
    // With 3 here, three bytes go out now and the other four wait in beaconRest_ until
    // serveAcknowledgement() has heard the host. Without a value all seven go out at once.
    if (faults_.beaconSentAtOpen) now = std::min(now, *faults_.beaconSentAtOpen);
    ++beacons_;
  }
  // The rest is copied out before the resize below cuts it off.
  beaconRest_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(now), bytes.end());
  bytes.resize(now);
  if (!bytes.empty()) link().write(bytes);
}

void DigitaSimulator::serveAcknowledgement() {
  const auto first = link().readByte(idle);
  // Whatever is not the start of an acknowledgement goes unheard.
  if (!first || *first != 0x5A) return;
  // Thirteen bytes in all: the start 5A A5 55 00, the speed, the packet size twice, and a sum over
  // the first twelve.
  const Bytes rest = readBefore(12, Clock::now() + setup_.hostTimeout);
  if (rest.size() < 12) {
    timedOut();
    return;
  }
  Bytes bytes{*first};
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  // A damaged acknowledgement gets no reply at all, whereas a sound one with unusable values is
  // answered with a result other than 0.
  if (bytes[1] != 0xA5 || bytes[2] != 0x55 || bytes[3] != 0x00 || sum != bytes[12]) return;

  const std::uint32_t speed = word32(bytes.data() + 4);
  const std::uint16_t offered = word16(bytes.data() + 8);
  // The smaller side wins: an offer of 1023 against a largest packet of 512 gives 512.
  const std::uint16_t size = std::min(offered, setup_.largestPacket);
  // Both copies of the offered size must agree and lie between 16 and 1023, the most the length
  // bits can express.
  std::uint8_t result = usableSpeed(speed) && offered == word16(bytes.data() + 10) &&
                                offered >= 16 && offered <= lengthBits
                            ? 0
                            : 1;
  {
    const std::lock_guard lock(mutex_);
    if (faults_.beaconResult != 0) result = faults_.beaconResult;
  }
  // The held back end of the beacon goes out ahead of the reply; the exchange empties it so that
  // it is sent once.
  if (!beaconRest_.empty()) link().write(std::exchange(beaconRest_, {}));
  Bytes reply{result, 0};
  append32(reply, speed);
  append16(reply, size);
  append16(reply, size);
  link().write(reply);
  // A refusal changes neither speed nor state, so the host may send another acknowledgement on the
  // same line.
  if (result != 0) return;
  // Only now, after the reply was written at the old speed, does the line change.
  link().setLine({speed, Parity::none});
  link().ignoreInputFor(setup_.settlingTime);
  const std::lock_guard lock(mutex_);
  negotiated_ = true;
  packetSize_ = size;
}

void DigitaSimulator::serveCommand() {
  const auto first = link().readByte(idle);
  if (!first) return;
  // The first byte may take its time, but once it is there the second must follow within the host
  // time-out.
  const Bytes second = readBefore(1, Clock::now() + setup_.hostTimeout);
  if (second.empty()) {
    timedOut();
    return;
  }
  const std::uint16_t pollWord = static_cast<std::uint16_t>(*first << 8 | second[0]);
  const std::size_t length = pollWord & lengthBits;
  // Not a host's poll word, or a packet it cannot take: it does not answer.
  if ((pollWord & ~lengthBits) != hostFlags || length < headerSize || length > packetSize() ||
      deaf()) {
    link().discardInput();
    return;
  }
  // Acknowledges the poll word; the host sends the command itself only after this.
  link().write(Bytes{0x00, 0x01});
  // Two zero bytes follow the command and are not counted in its length.
  const Bytes bytes = readBefore(length + 2, Clock::now() + setup_.hostTimeout);
  if (bytes.size() < length + 2) {
    timedOut();
    return;
  }
  const std::uint16_t code = word16(bytes.data() + 8);
  // The length word does not count itself, so a command of 12 bytes carries 8.
  const bool wellFormed = word32(bytes.data()) == length - 4 && word32(bytes.data() + 4) == 0 &&
                          word16(bytes.data() + 10) == 0 && bytes[length] == 0 &&
                          bytes[length + 1] == 0;
  const Bytes data(bytes.begin() + headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(length));
  std::optional<std::uint16_t> failed;
  std::optional<std::size_t> shortened;
  bool silent = false;
  {
    const std::lock_guard lock(mutex_);
    // Recorded before any fault is applied, so malformed, failed and silent commands also show in
    // commands() and count towards deafAfterCommands.
    commands_.push_back({code, data});
    if (faults_.failedCommand == code) failed = faults_.result;
    if (faults_.shortCommand == code) shortened = faults_.shortBytes;
    silent = faults_.silentCommand == code;
  }
  if (silent) return;
  // Sign-off has no reply; the line simply drops back to its starting state.
  if (wellFormed && code == signOffCommand) {
    reset();
    return;
  }
  // A command that fails is not carried out.
  Answer reply = failed       ? Answer{*failed, {}, true}
                 : wellFormed ? answer(code, data)
                              : Answer{badRequest, {}, true};
  if (!reply.reply) return;
  // Cut before packets() works out the length word, so the message is short but consistent in
  // itself.
  if (shortened && reply.data.size() > *shortened) reply.data.resize(*shortened);
  sendReply(packets(code, reply, lieFor(code)));
}

bool DigitaSimulator::deaf() const {
  const std::lock_guard lock(mutex_);
  // With a limit of 2, two commands are taken and the poll word of the third goes unanswered.
  // clearCommands() starts the count again.
  return faults_.deafAfterCommands && commands_.size() >= *faults_.deafAfterCommands;
}

DigitaLie DigitaSimulator::lieFor(std::uint16_t code) const {
  const std::lock_guard lock(mutex_);
  // Without a lieCommand the lie applies to the reply of each command.
  if (faults_.lieCommand && *faults_.lieCommand != code) return DigitaLie::none;
  return faults_.lie;
}

DigitaSimulator::Answer DigitaSimulator::answer(std::uint16_t code, const Bytes& data) {
  Answer reply;
  switch (code) {
    case statusCommand:
      if (!data.empty()) return {badRequest, {}, true};
      append32(reply.data, setup_.statusFlags);
      append32(reply.data, 0);
      return reply;
    case connectCommand:
      // The request must have eight bytes, but their content is not looked at.
      if (data.size() != 8) return {badRequest, {}, true};
      return reply;
    case productInfoCommand:
      // "mhbs" is the one item known. The reply repeats the name and adds type, size and value, 16
      // bytes in all.
      if (data != Bytes{'m', 'h', 'b', 's'}) return {badRequest, {}, true};
      reply.data = data;
      append32(reply.data, 1);  // a number
      append32(reply.data, 4);  // of four bytes
      append32(reply.data, setup_.mhbs);
      return reply;
    case pictureCountCommand: {
      if (!data.empty()) return {badRequest, {}, true};
      const std::lock_guard lock(mutex_);
      append32(reply.data, static_cast<std::uint32_t>(pictures_.size()));
      append32(reply.data, setup_.picturesAvailable);
      return reply;
    }
    case fileListCommand:
      return list(data);
    case readFileCommand:
      return readFile(data);
    case deleteFileCommand:
      return deleteFile(data);
    default:
      return {unknownCommand, {}, true};
  }
}

// The caller holds mutex_ and has made sure that file points to at least 52 bytes. The whole field
// is compared, padding included, so a name sent back with the '_' filling of unterminatedNames is
// not found.
std::optional<std::size_t> DigitaSimulator::pictureNamed(const std::uint8_t* file) const {
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    Bytes expected;
    append32(expected, 1);
    appendField(expected, setup_.directory, pathField);
    appendField(expected, pictures_[i].name, nameField);
    if (std::equal(expected.begin(), expected.end(), file)) return i;
  }
  return std::nullopt;
}

DigitaSimulator::Answer DigitaSimulator::list(const Bytes& data) {
  Bytes root;
  append32(root, 1);
  append32(root, 1);
  appendField(root, "/", pathField);
  appendField(root, "", nameField);
  if (data != root) return {badRequest, {}, true};
  Answer reply;
  const std::lock_guard lock(mutex_);
  // The inner minimum keeps the unsigned difference from wrapping: three pictures with five fewer
  // listed give 0.
  const std::size_t listed = pictures_.size() - std::min(pictures_.size(), faults_.listedFewer);
  append32(reply.data, static_cast<std::uint32_t>(listed));
  for (std::size_t i = 0; i < listed; ++i) {
    // An entry takes 4 + 32 + 16 + 4 + 4 = 60 bytes, so a list of three has 4 + 180.
    append32(reply.data, 1);
    appendField(reply.data, setup_.directory, pathField, faults_.unterminatedNames);
    appendField(reply.data, pictures_[i].name, nameField, faults_.unterminatedNames);
    append32(reply.data,
             faults_.listedSize.value_or(static_cast<std::uint32_t>(pictures_[i].bytes.size())));
    append32(reply.data, 0);
  }
  return reply;
}

DigitaSimulator::Answer DigitaSimulator::readFile(const Bytes& data) {
  if (data.size() != readRequestSize) return {badRequest, {}, true};
  const std::uint32_t kind = word32(data.data() + fileNameSize);
  const std::uint32_t offset = word32(data.data() + fileNameSize + 4);
  const std::uint32_t length = word32(data.data() + fileNameSize + 8);
  // Fetched before the lock below, because lieFor() takes mutex_ itself.
  const DigitaLie lie = lieFor(readFileCommand);
  const std::lock_guard lock(mutex_);
  const auto index = pictureNamed(data.data());
  if (!index) return {noSuchFile, {}, true};
  const Bytes& bytes = pictures_[*index].bytes;
  Answer reply;
  if (kind == 1) {
    const Bytes samples = thumbnailSamples(bytes, setup_.thumbnailHeight);
    // The 16 are the four words from the sample count to the final 2, which belong to the
    // thumbnail; 9600 bytes of samples give 9616. The offset and the two sizes before them are not
    // counted.
    const auto size = static_cast<std::uint32_t>(16 + samples.size());
    append32(reply.data, 0);
    append32(reply.data, size);
    append32(reply.data, size);
    append32(reply.data, static_cast<std::uint32_t>(samples.size()));
    append32(reply.data, setup_.thumbnailHeight);
    append32(reply.data, thumbnailWidth);
    append32(reply.data, 2);
    reply.data.insert(reply.data.end(), samples.begin(), samples.end());
    return reply;
  }
  // An offset equal to the picture's size is allowed and yields an empty portion. Refusing larger
  // ones also keeps the subtraction below from wrapping.
  if (kind != 0 || length == 0 || offset > bytes.size()) return {badRequest, {}, true};

  std::uint32_t most = length;
  if (setup_.portionLimit != 0) most = std::min(most, setup_.portionLimit);
  std::uint32_t count =
      std::min<std::uint32_t>(most, static_cast<std::uint32_t>(bytes.size() - offset));
  // Successive portions of 1000 bytes come out as 250, 500, 750 and 1000. A count of 2 or 3
  // divides to 0 and is raised to 1, so the host still gets on.
  if (faults_.unevenPortions && count > 1) {
    // A quarter, a half, three quarters, the whole, and over again.
    count = std::max<std::uint32_t>(1, count / 4 * (portions_ % 4 + 1));
  }
  ++portions_;
  // From here count is what the reply carries, while counted and said are what it claims; the lies
  // pull them apart.
  std::uint32_t counted = count;
  std::uint32_t said = offset;
  switch (lie) {
    case DigitaLie::portionBeyondArrived:
      counted = count + 1;
      break;
    case DigitaLie::portionBeyondAsked:
      count = counted = length + 100;
      break;
    case DigitaLie::wrongOffset:
      said = offset + 1;
      break;
    case DigitaLie::emptyPortions:
      count = counted = 0;
      break;
    default:
      break;
  }
  append32(reply.data, said);
  append32(reply.data, counted);
  append32(reply.data, static_cast<std::uint32_t>(bytes.size()));
  const std::size_t from = std::min<std::size_t>(offset, bytes.size());
  // A lie can make count larger than what the picture has left, so the copy stops at the end of
  // the picture and the resize below fills up with zeros.
  const std::size_t taken = std::min<std::size_t>(count, bytes.size() - from);
  reply.data.insert(reply.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(from + taken));
  reply.data.resize(headerSize + count, 0);
  // If 512 bytes are asked for and 100 remain, the reply claims 100 but its data is filled up to
  // 12 + 512.
  if (faults_.paddedPortions)
    reply.data.resize(std::max<std::size_t>(reply.data.size(), headerSize + most), 0);
  return reply;
}

DigitaSimulator::Answer DigitaSimulator::deleteFile(const Bytes& data) {
  if (data.size() != fileNameSize) return {badRequest, {}, true};
  const std::lock_guard lock(mutex_);
  const auto index = pictureNamed(data.data());
  if (!index) return {noSuchFile, {}, true};
  pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(*index));
  return {};
}

std::vector<DigitaSimulator::Packet> DigitaSimulator::packets(std::uint16_t code,
                                                              const Answer& answer,
                                                              DigitaLie lie) const {
  Bytes message;
  // The 8 covers the zero word, the code and the result; the length word leaves itself out. The
  // lies change this number only, not the bytes that follow.
  std::uint32_t length = static_cast<std::uint32_t>(8 + answer.data.size());
  if (lie == DigitaLie::echoBelowEight) length = 4;
  if (lie == DigitaLie::endsEarly) length += 100;
  append32(message, length);
  append32(message, 0);
  append16(message, code);
  append16(message, answer.result);
  message.insert(message.end(), answer.data.begin(), answer.data.end());

  const std::size_t size = packetSize();
  // A message of 112 bytes at packet size 64 is cut into 64 and 48, announced as 0x1040 and
  // 0x0830.
  std::size_t first = std::min(size, message.size());
  if (lie == DigitaLie::shortFirstPacket) first = std::min<std::size_t>(8, message.size());
  if (lie == DigitaLie::oversizedPacket) {
    first = size + 1;
    // The message is stretched with zeros so that the larger first packet has bytes to take.
    message.resize(std::max(message.size(), first), 0);
  }
  std::vector<Packet> result;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t take = result.empty() ? first : std::min(size, message.size() - at);
    Packet packet{static_cast<std::uint16_t>(take & lengthBits),
                  Bytes(message.begin() + static_cast<std::ptrdiff_t>(at),
                        message.begin() + static_cast<std::ptrdiff_t>(at + take))};
    if (result.empty()) packet.pollWord |= replyStart;
    result.push_back(std::move(packet));
    at += take;
  }
  // There is a packet to mark, since the message has at least its 12 header bytes.
  result.back().pollWord |= lastPacket;
  switch (lie) {
    case DigitaLie::notAReply:
      result.front().pollWord &= static_cast<std::uint16_t>(~replyStart);
      break;
    case DigitaLie::extraPacket:
      // The mark moves from the true last packet to an added one of ten zeros, beyond what the
      // length word announced.
      result.back().pollWord &= static_cast<std::uint16_t>(~lastPacket);
      result.push_back({static_cast<std::uint16_t>(10 | lastPacket), Bytes(10, 0)});
      break;
    case DigitaLie::emptyPacket: {
      // The empty packet goes in second. If the reply had only one packet, the empty one must take
      // over the last mark, or the reply would have no end.
      const bool alone = result.size() == 1;
      result.front().pollWord &= static_cast<std::uint16_t>(~lastPacket);
      result.insert(result.begin() + 1, Packet{alone ? lastPacket : std::uint16_t{0}, {}});
      break;
    }
    default:
      break;
  }
  return result;
}

bool DigitaSimulator::sendReply(const std::vector<Packet>& packets) {
  std::function<void(std::size_t)> beforePacket;
  std::chrono::milliseconds lateTrailer{0};
  {
    const std::lock_guard lock(mutex_);
    // Copied so that the callback runs without mutex_ held and may itself call methods that lock
    // it, such as setFaults().
    beforePacket = faults_.beforePacket;
    lateTrailer = faults_.lateTrailer;
  }
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (beforePacket) beforePacket(i + 1);
    Bytes pollWord;
    append16(pollWord, packets[i].pollWord);
    link().write(pollWord);
    // Each packet is held back until the host has acknowledged its poll word with 00 01.
    const Bytes answer = readBefore(2, Clock::now() + setup_.hostTimeout);
    if (answer.size() < 2) {
      timedOut();
      return false;
    }
    // Anything but the acknowledgement ends the reply.
    if (answer != Bytes{0x00, 0x01}) {
      link().discardInput();
      return false;
    }
    // An empty packet still has its poll word sent and acknowledged, but no bytes follow.
    if (!packets[i].bytes.empty()) link().write(packets[i].bytes);
  }
  if (lateTrailer > std::chrono::milliseconds(0)) link().pause(lateTrailer);
  // Two zero bytes close the reply, as they close a command from the host; lateTrailer delays just
  // these.
  link().write(Bytes{0x00, 0x00});
  return true;
}

}  // namespace sim
