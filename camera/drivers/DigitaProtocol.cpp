/*
 * Lays out and takes apart the bytes of the Digita link: beacon answers, poll words, CDP headers,
 * file requests, picture lists, file portions and thumbnails. Most functions here are stateless
 * and work on the caller's bytes; only BeaconFilter and ReplyAssembly carry state from one call to
 * the next. A reply runs through ReplyAssembly as start, echo and packetRead, then next and
 * packetRead for each further packet until complete() holds. Any Problem other than none ends that
 * sequence, because the object may already have taken over values of the refused packet.
 */
#include "camera/drivers/DigitaProtocol.h"

#include <algorithm>

namespace digita {

namespace {

constexpr std::array<std::uint8_t, 4> acknowledgementStart{0x5A, 0xA5, 0x55, 0x00};

// The poll word's 10 bits, and what a command packet holds at most.
constexpr std::size_t longestPacket = pollLengthMask;
// The longest command the driver sends: the read request.
constexpr std::size_t longestCommand = cdpHeaderSize + fileNameSize + 16;

// Text up to the field's first zero; a field without one is taken whole.
std::string fieldText(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return {field.begin(), end};
}

// Refuses a text as long as the field, so at least one zero stays behind it: 15 characters fit a
// 16-byte field, 16 do not. It writes no padding itself and relies on the caller's field being
// zeroed. A refused text leaves the field untouched.
bool putField(std::uint8_t* field, std::size_t width, std::string_view text) {
  if (text.size() >= width) return false;
  std::copy(text.begin(), text.end(), field);
  return true;
}

}  // namespace

std::uint16_t bigEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  // Each byte is widened before its shift: a plain byte would be promoted to int, and a top byte
  // of 0x80 or more would not fit there once shifted by 24.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void putBigEndian16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 8);
  bytes[1] = static_cast<std::uint8_t>(value);
}

void putBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

BeaconAcknowledgement beaconAcknowledgement(std::uint32_t baud, std::uint16_t packetSize) {
  BeaconAcknowledgement bytes{};
  std::copy(acknowledgementStart.begin(), acknowledgementStart.end(), bytes.begin());
  putBigEndian32(bytes.data() + 4, baud);
  putBigEndian16(bytes.data() + 8, packetSize);
  putBigEndian16(bytes.data() + 10, packetSize);
  std::uint8_t sum = 0;
  // The loop stops before the last byte, which takes the sum modulo 256. For 115200 baud and
  // packet size 1023 the twelve bytes add up to 0x41B, so the last byte is 0x1B.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  bytes.back() = sum;
  return bytes;
}

// Byte 1 is skipped, and nothing is judged here: the result and the two packet sizes are handed on
// as they came.
BeaconReply beaconReply(std::span<const std::uint8_t, beaconReplySize> bytes) {
  return {bytes[0], bigEndian32(bytes.data() + 2), bigEndian16(bytes.data() + 6),
          bigEndian16(bytes.data() + 8)};
}

// seen_ outlives the call, so a beacon split over two pieces is still followed. It runs from 0 to
// 6; the seventh byte brings it back to 0, ready for another beacon.
void BeaconFilter::purged(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (seen_ >= 2) {
      // Inside a beacon: its words may hold anything, A5 5A too.
      seen_ = seen_ + 1 == beaconSize ? 0 : seen_ + 1;
    } else if (seen_ == 1 && byte == beaconSecond) {
      seen_ = 2;
    } else {
      // A byte that breaks the pair may itself start a beacon: A5 A5 5A goes through 1, 1 and 2,
      // so the second A5 is not lost.
      seen_ = byte == beaconFirst ? 1 : 0;
    }
  }
}

// Inside a beacon the rest is known without looking at the new bytes: with 3 seen, 4 are ahead.
// With only A5 seen, a following 5A makes it 6; anything else drops that A5, and a whole beacon of
// 7 may still begin here. The filter itself does not advance.
std::size_t BeaconFilter::ahead(std::span<const std::uint8_t> after) const {
  if (seen_ >= 2) return beaconSize - seen_;
  if (after.size() < 2) return 0;
  if (seen_ == 1 && after[0] == beaconSecond) return beaconSize - 1;
  if (after[0] == beaconFirst && after[1] == beaconSecond) return beaconSize;
  return 0;
}

bool usableSpeed(std::uint32_t speed) {
  constexpr std::array<std::uint32_t, 6> speeds{9600, 19200, 38400, 57600, 115200, 230400};
  return std::find(speeds.begin(), speeds.end(), speed) != speeds.end();
}

bool usablePacketSize(std::uint16_t packetSize) {
  // The range is 80 to 1023: the read request takes 12 header bytes, 52 of file name and 16 of
  // numbers.
  return packetSize >= longestCommand && packetSize <= longestPacket;
}

// The mask keeps the length from spilling into the flags, but it also wraps: data beyond
// maximumCommandData (1011 bytes) would announce a wrong length. A read request of 68 data bytes
// gives 0x2C50.
std::uint16_t hostPollWord(std::size_t dataLength) {
  return static_cast<std::uint16_t>(hostPollFlags |
                                    ((dataLength + cdpHeaderSize) & pollLengthMask));
}

CdpHeader cdpHeader(std::uint16_t command, std::uint16_t dataLength) {
  CdpHeader bytes{};
  // The length leaves out its own four bytes, hence 8 and not 12. The bytes not written here stay
  // zero from the initialisation.
  putBigEndian32(bytes.data(), 8u + dataLength);
  putBigEndian16(bytes.data() + 8, command);
  return bytes;
}

CdpEcho cdpEcho(std::span<const std::uint8_t, cdpHeaderSize> bytes) {
  return {bigEndian32(bytes.data()), bigEndian16(bytes.data() + 8), bigEndian16(bytes.data() + 10)};
}

ReplyAssembly::ReplyAssembly(std::uint16_t packetSize, std::size_t limit)
    : packetSize_(packetSize), limit_(limit) {}

// The length checked here is that of the whole packet, for the first one with the echo included,
// since the negotiated size covers both.
ReplyAssembly::Problem ReplyAssembly::take(std::size_t packetLength, std::uint16_t pollWord) {
  if (packetLength > packetSize_) return Problem::packetTooLong;
  packet_ = packetLength;
  last_ = (pollWord & pollLastPacket) != 0;
  return Problem::none;
}

ReplyAssembly::Problem ReplyAssembly::start(std::uint16_t pollWord) {
  if (!(pollWord & pollReplyStart)) return Problem::notAReply;
  const std::size_t length = pollWord & pollLengthMask;
  if (const Problem problem = take(length, pollWord); problem != Problem::none) return problem;
  // Tested before the subtraction below, which would otherwise wrap to a huge unsigned length. A
  // first packet of exactly 12 bytes passes and carries no data.
  if (length < cdpHeaderSize) return Problem::noRoomForEcho;
  packet_ = length - cdpHeaderSize;
  return Problem::none;
}

// The length is held against 8 before 8 is taken off, and against the limit before it becomes
// length(), so a buffer of that size stays within what the caller allows. Only now can the first
// packet's data be checked against the total, which start did not know yet.
ReplyAssembly::Problem ReplyAssembly::echo(const CdpEcho& echo) {
  if (echo.result != 0 || echo.length < 8) return Problem::badEcho;
  if (echo.length - 8u > limit_) return Problem::tooLong;
  length_ = echo.length - 8u;
  if (packet_ > length_) return Problem::overrun;
  return Problem::none;
}

// With packet size 1023 and an echo length of 1508, the first packet brings 1011 of 1500 bytes and
// a second brings 489. Clearing packet_ keeps a repeated call from counting the same packet twice.
ReplyAssembly::Problem ReplyAssembly::packetRead() {
  received_ += packet_;
  packet_ = 0;
  return last_ && !complete() ? Problem::endedEarly : Problem::none;
}

ReplyAssembly::Problem ReplyAssembly::next(std::uint16_t pollWord) {
  const std::size_t length = pollWord & pollLengthMask;
  if (const Problem problem = take(length, pollWord); problem != Problem::none) return problem;
  if (length == 0) return Problem::emptyPacket;
  // The subtraction cannot wrap: echo and this test keep received_ from passing length_.
  if (length > length_ - received_) return Problem::overrun;
  return Problem::none;
}

std::string problemText(ReplyAssembly::Problem problem) {
  using Problem = ReplyAssembly::Problem;
  switch (problem) {
    case Problem::none:
      return {};
    case Problem::notAReply:
      return "ERROR: invalid poll-with-length reply received";
    case Problem::packetTooLong:
      return "ERROR: the camera announced a packet longer than the packet size";
    case Problem::noRoomForEcho:
      return "ERROR: the first packet of the reply is shorter than its CDP echo";
    case Problem::badEcho:
      return "ERROR: invalid CDP echo or result code";
    case Problem::tooLong:
      return "ERROR: the reply is longer than this command's reply can be";
    case Problem::overrun:
      return "ERROR: the camera sent more data than its reply announced";
    case Problem::emptyPacket:
      return "ERROR: the camera announced an empty packet";
    case Problem::endedEarly:
      return "ERROR: the reply ended before the data it announced";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // point out an enumerator left without a text.
  return {};
}

std::optional<FileNameBytes> fileName(std::uint32_t drive, std::string_view path,
                                      std::string_view name) {
  // The zeroed array supplies the terminators and the padding that putField leaves out.
  FileNameBytes bytes{};
  putBigEndian32(bytes.data(), drive);
  if (!putField(bytes.data() + 4, pathFieldSize, path) ||
      !putField(bytes.data() + 4 + pathFieldSize, nameFieldSize, name)) {
    return std::nullopt;
  }
  return bytes;
}

std::array<std::uint8_t, 4 + fileNameSize> fileListRequest() {
  std::array<std::uint8_t, 4 + fileNameSize> bytes{};
  putBigEndian32(bytes.data(), 1);
  // Taken without a test because "/" and the empty name fit their fields.
  const FileNameBytes root = *fileName(1, "/", "");
  std::copy(root.begin(), root.end(), bytes.begin() + 4);
  return bytes;
}

std::vector<FileEntry> listEntries(std::span<const std::uint8_t> reply, std::size_t count) {
  // A header cut short counts as no entries instead of wrapping the subtraction, and the division
  // drops a partial last entry: 154 bytes hold two entries, with 30 bytes left over. The smaller
  // of held and count also bounds the reservation, so a large count alone claims no memory.
  const std::size_t held =
      reply.size() < listHeaderSize ? 0 : (reply.size() - listHeaderSize) / listEntrySize;
  std::vector<FileEntry> entries;
  entries.reserve(std::min(count, held));
  for (std::size_t i = 0; i < std::min(count, held); ++i) {
    const auto entry = reply.subspan(listHeaderSize + listEntrySize * i, listEntrySize);
    entries.push_back({bigEndian32(entry.data()), fieldText(entry.subspan(4, pathFieldSize)),
                       fieldText(entry.subspan(4 + pathFieldSize, nameFieldSize)),
                       bigEndian32(entry.data() + fileNameSize)});
  }
  return entries;
}

std::array<std::uint8_t, 8> connectData() {
  std::array<std::uint8_t, 8> bytes{};
  putBigEndian32(bytes.data(), 90);
  return bytes;
}

ReadRequest readRequest(const FileNameBytes& file, FileKind kind, std::uint32_t offset,
                        std::uint32_t length, std::uint32_t fileSize) {
  ReadRequest bytes{};
  std::copy(file.begin(), file.end(), bytes.begin());
  putBigEndian32(bytes.data() + fileNameSize, static_cast<std::uint32_t>(kind));
  putBigEndian32(bytes.data() + fileNameSize + 4, offset);
  putBigEndian32(bytes.data() + fileNameSize + 8, length);
  putBigEndian32(bytes.data() + fileNameSize + 12, fileSize);
  return bytes;
}

// The tests run in order and the first failure is the one reported; bytes stays 0 unless they all
// pass. Data beyond the count is tolerated and ignored.
PortionCheck checkPortion(std::span<const std::uint8_t> reply, std::uint32_t offset,
                          std::uint32_t asked, std::uint32_t fileSize) {
  using Problem = PortionCheck::Problem;
  PortionCheck check{Problem::none, 0, 0, 0, fileSize, 0, 0};
  if (reply.size() < portionPrefixSize) {
    check.problem = Problem::noPrefix;
    return check;
  }
  check.offset = bigEndian32(reply.data());
  check.count = bigEndian32(reply.data() + 4);
  check.fileSize = bigEndian32(reply.data() + 8);
  check.arrived = static_cast<std::uint32_t>(
      std::min<std::size_t>(reply.size() - portionPrefixSize, UINT32_MAX));
  if (check.offset != offset) {
    check.problem = Problem::wrongOffset;
  } else if (check.fileSize != fileSize) {
    check.problem = Problem::otherFileSize;
  } else if (check.count > asked) {
    check.problem = Problem::moreThanAsked;
  } else if (check.count > check.arrived) {
    check.problem = Problem::moreThanArrived;
  } else {
    // At offset 2048 of a 2500-byte file, 452 bytes are left, so a portion counting 1024 gives
    // 452. At or past the end nothing is left and 0 bytes is no problem; before the end it is one,
    // as the transfer would not move on.
    const std::uint32_t left = offset < fileSize ? fileSize - offset : 0;
    check.bytes = std::min(check.count, left);
    if (check.bytes == 0 && left > 0) check.problem = Problem::nothing;
  }
  return check;
}

std::string problemText(const PortionCheck& check) {
  using Problem = PortionCheck::Problem;
  const auto number = [](std::uint32_t value) { return std::to_string(value); };
  switch (check.problem) {
    case Problem::none:
      return {};
    case Problem::noPrefix:
      return "ERROR: the file portion is shorter than its prefix";
    case Problem::wrongOffset:
      return "ERROR: the camera sent the portion at offset " + number(check.offset);
    case Problem::otherFileSize:
      return "ERROR: the portion gives the file " + number(check.fileSize) +
             " bytes, the list gave it " + number(check.listed);
    case Problem::moreThanAsked:
      return "ERROR: the portion counts " + number(check.count) + " bytes, more than asked for";
    case Problem::moreThanArrived:
      return "ERROR: the portion counts " + number(check.count) + " bytes but carries " +
             number(check.arrived);
    case Problem::nothing:
      return "ERROR: the portion carries no byte of the file";
  }
  return {};
}

bool ThumbnailHeader::usable() const {
  // These must match exactly because drawThumbnail works with fixed dimensions; dataSize takes no
  // part.
  return height == thumbnailHeight && width == thumbnailWidth && type == thumbnailType;
}

ThumbnailHeader thumbnailHeader(std::span<const std::uint8_t, thumbnailHeaderSize> reply) {
  return {bigEndian32(reply.data() + 12), bigEndian32(reply.data() + 16),
          bigEndian32(reply.data() + 20), bigEndian32(reply.data() + 24)};
}

void drawThumbnail(ImageRecord::Thumbnail& bitmap,
                   std::span<const std::uint8_t, thumbnailSamplesSize> samples) {
  // Centred in the 96 x 72 bitmap, whose rows run from the bottom.
  constexpr std::size_t left = 8;
  // The 54 rows leave 9 free on either side: the first sample row goes to bitmap row 62, the last
  // to 62 - 53 = 9, so the subtraction below never wraps.
  constexpr std::size_t topRow = 62;
  for (std::size_t row = 0; row < thumbnailHeight; ++row) {
    for (std::size_t x = 0; x < thumbnailWidth; ++x) {
      // Samples are two bytes wide: x = 0 of row 1 reads byte 2 * 80 + 1 = 161. Clearing the two
      // lowest bits turns 0xFF into 0xFC.
      const std::uint8_t grey =
          static_cast<std::uint8_t>(samples[2 * (thumbnailWidth * row + x) + 1] & 0xFC);
      std::uint8_t* pixel =
          bitmap.data() + (topRow - row) * ImageRecord::thumbnailRowBytes + (left + x) * 3;
      pixel[0] = pixel[1] = pixel[2] = grey;
    }
  }
}

}  // namespace digita
