#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/ImageRecord.h"

// The Digita link and its CDP messages as plain data: no port, no window.
// DigitaCamera builds and judges every byte through these. Every number on
// the line is big-endian.
namespace digita {

// The camera's announcement at each open: A5 5A, vendor and product (16 bits
// each), a sum.
constexpr std::size_t beaconSize = 7;
constexpr std::uint8_t beaconFirst = 0xA5;
constexpr std::uint8_t beaconSecond = 0x5A;
constexpr std::size_t beaconAcknowledgementSize = 13;
constexpr std::size_t beaconReplySize = 10;

constexpr std::size_t pollWordSize = 2;
constexpr std::size_t cdpHeaderSize = 12;
constexpr std::size_t trailerSize = 2;
// Both sides answer a poll word with these two bytes.
constexpr std::array<std::uint8_t, 2> ack{0x00, 0x01};

// Poll word: the packet's length in the low 10 bits, and flags.
constexpr std::uint16_t pollLengthMask = 0x03FF;
constexpr std::uint16_t pollLastPacket = 0x0800;
constexpr std::uint16_t pollReplyStart = 0x1000;
constexpr std::uint16_t hostPollFlags = 0x2C00;

// The packet size offered until the camera answers another.
constexpr std::uint16_t defaultPacketSize = 1023;
// What one host packet holds after the CDP header.
constexpr std::size_t maximumCommandData = pollLengthMask - cdpHeaderSize;

// CDP command codes.
constexpr std::uint16_t statusCommand = 0x03;
constexpr std::uint16_t productInfoCommand = 0x11;
constexpr std::uint16_t connectCommand = 0x91;
constexpr std::uint16_t fileListCommand = 0x40;
constexpr std::uint16_t readFileCommand = 0x42;
constexpr std::uint16_t deleteFileCommand = 0x43;
constexpr std::uint16_t pictureCountCommand = 0x44;
constexpr std::uint16_t signOffCommand = 0x1A;

// Flags in the first word of the status reply.
constexpr std::uint32_t batteriesLowFlag = 0x04000000;
constexpr std::uint32_t cameraErrorFlag = 0x00200000;
constexpr std::uint32_t externalPowerFlag = 0x00010000;

std::uint16_t bigEndian16(const std::uint8_t* bytes);
std::uint32_t bigEndian32(const std::uint8_t* bytes);
void putBigEndian16(std::uint8_t* bytes, std::uint16_t value);
void putBigEndian32(std::uint8_t* bytes, std::uint32_t value);

// 5A A5 55 00, the speed asked for, the packet size twice, the sum of the
// twelve bytes before it.
using BeaconAcknowledgement = std::array<std::uint8_t, beaconAcknowledgementSize>;
BeaconAcknowledgement beaconAcknowledgement(std::uint32_t baud, std::uint16_t packetSize);

struct BeaconReply {
  std::uint8_t result;  // 0: accepted
  std::uint32_t speed;
  std::uint16_t packetSize;
  std::uint16_t packetSizeAgain;  // must equal packetSize
};
BeaconReply beaconReply(std::span<const std::uint8_t, beaconReplySize> bytes);

// Follows what the purge reads away as the line opens, so that no byte of
// the camera's beacon is taken for its reply to the acknowledgement: the rest
// of a beacon the purge cut into, or a whole beacon that arrived only after
// the purge. A reply never starts with the beacon's A5 (its result is 0), so
// a reply is never taken for a beacon.
class BeaconFilter {
 public:
  // What the purge read, in order, piece by piece.
  void purged(std::span<const std::uint8_t> bytes);
  // How many of the bytes read after the purge, which begin with after (at
  // least two bytes), are still the beacon's.
  std::size_t ahead(std::span<const std::uint8_t> after) const;

 private:
  // Bytes of the beacon seen so far: 0 outside one, 1 after its A5.
  std::size_t seen_ = 0;
};

// A speed the port can be set to.
bool usableSpeed(std::uint32_t speed);
// A packet size that carries the longest command the driver sends and fits
// the poll word's 10 bits.
bool usablePacketSize(std::uint16_t packetSize);

// 0x2C00 | (12 + the data's length): the one packet of a host command.
std::uint16_t hostPollWord(std::size_t dataLength);

// Length (8 + the data's length), four zero bytes, the command, result 0.
using CdpHeader = std::array<std::uint8_t, cdpHeaderSize>;
CdpHeader cdpHeader(std::uint16_t command, std::uint16_t dataLength);

// The header of a camera reply.
struct CdpEcho {
  std::uint32_t length;  // 8 + the reply's data length
  std::uint16_t command;
  std::uint16_t result;  // 0 in a good echo
};
CdpEcho cdpEcho(std::span<const std::uint8_t, cdpHeaderSize> bytes);

// Follows one camera reply as its poll words and its echo arrive, and says
// how many bytes of each packet to read and where they go in a buffer of
// length() bytes. It refuses a reply that is not one, that announces more
// than the caller takes, or whose packets do not add up to what the echo
// announced; each packet it accepts carries at least one byte unless it is
// the first, so that a reply ends after at most length() + 1 packets.
class ReplyAssembly {
 public:
  enum class Problem {
    none,
    notAReply,      // the first poll word lacks 0x1000
    packetTooLong,  // a packet longer than the negotiated packet size
    noRoomForEcho,  // the first packet is shorter than the echo
    badEcho,        // a result other than 0, or a length below 8
    tooLong,        // more data than the caller takes
    overrun,        // a packet that goes past the announced length
    emptyPacket,    // a packet after the first that carries nothing
    endedEarly,     // marked last before the announced length
  };

  ReplyAssembly(std::uint16_t packetSize, std::size_t limit);

  // The reply's first poll word; its packet holds the echo first.
  Problem start(std::uint16_t pollWord);
  Problem echo(const CdpEcho& echo);
  // The data the echo announces: the size of the buffer.
  std::size_t length() const { return length_; }
  // The data of the current packet goes to the buffer at received().
  std::size_t received() const { return received_; }
  std::size_t packetData() const { return packet_; }
  // The current packet has been read; endedEarly when it was marked last
  // before the announced length was reached.
  Problem packetRead();
  // All the announced data has come: no poll word is read after it, even
  // from a camera that did not mark its last packet.
  bool complete() const { return received_ >= length_; }
  // The poll word of the next packet.
  Problem next(std::uint16_t pollWord);

 private:
  Problem take(std::size_t packetLength, std::uint16_t pollWord);

  std::uint16_t packetSize_;
  std::size_t limit_;
  std::size_t length_ = 0;
  std::size_t received_ = 0;
  std::size_t packet_ = 0;  // the current packet's data, the echo aside
  bool last_ = false;
};

// The detail text of a problem, for the log.
std::string problemText(ReplyAssembly::Problem problem);

// A Digita file name: the drive, the directory path (31 characters at most)
// and the name (15 at most), each text field zero-filled.
constexpr std::size_t fileNameSize = 52;
constexpr std::size_t pathFieldSize = 32;
constexpr std::size_t nameFieldSize = 16;
using FileNameBytes = std::array<std::uint8_t, fileNameSize>;

// None when a text does not fit its field with its terminating zero: cut,
// it would name some other file in the camera.
std::optional<FileNameBytes> fileName(std::uint32_t drive, std::string_view path,
                                      std::string_view name);

struct FileEntry {
  std::uint32_t drive;
  std::string path;  // up to the field's first zero, or the whole field
  std::string name;
  std::uint32_t size;
};
constexpr std::size_t listHeaderSize = 4;
constexpr std::size_t listEntrySize = 60;
// The data of the file list command: 1, then drive 1, path "/" and no name.
std::array<std::uint8_t, 4 + fileNameSize> fileListRequest();
// The first count entries of a list reply, as far as the reply holds them
// whole.
std::vector<FileEntry> listEntries(std::span<const std::uint8_t> reply, std::size_t count);

// The data of the command sent at connect: 90, then four zero bytes.
std::array<std::uint8_t, 8> connectData();
// The data of the product information command for the maximum host block
// size, and where its value stands in the reply.
constexpr std::array<std::uint8_t, 4> mhbsKey{'m', 'h', 'b', 's'};
constexpr std::size_t mhbsOffset = 12;
constexpr std::size_t mhbsReplySize = 16;

// The read request of command 0x42.
enum class FileKind : std::uint32_t { picture = 0, thumbnail = 1 };
using ReadRequest = std::array<std::uint8_t, fileNameSize + 16>;
ReadRequest readRequest(const FileNameBytes& file, FileKind kind, std::uint32_t offset,
                        std::uint32_t length, std::uint32_t fileSize);

// A file portion reply: a prefix of offset, the bytes this reply carries and
// the file's size, then those bytes. The file's size must be the one the
// list gave: a list that says less would pass a cut-off picture for whole.
constexpr std::size_t portionPrefixSize = 12;
struct PortionCheck {
  enum class Problem {
    none,
    noPrefix,         // shorter than its prefix
    wrongOffset,      // not the portion asked for
    otherFileSize,    // gives the file another size than the list did
    moreThanAsked,    // counts more than the length asked for
    moreThanArrived,  // counts more than the bytes that came
    nothing,          // carries no byte of a file not yet complete
  };
  Problem problem;
  std::uint32_t offset;    // as the prefix says
  std::uint32_t count;     // as the prefix says
  std::uint32_t fileSize;  // as the prefix says
  std::uint32_t listed;    // as the list said
  std::uint32_t arrived;   // bytes after the prefix
  // What goes into the file: the count, cut at the file's size.
  std::uint32_t bytes;
};
PortionCheck checkPortion(std::span<const std::uint8_t> reply, std::uint32_t offset,
                          std::uint32_t asked, std::uint32_t fileSize);
std::string problemText(const PortionCheck& check);

// The thumbnail reply: 12 bytes, its data size, height, width and type, then
// height x width samples of two bytes (YCbCr 4:2:2), rows top first.
constexpr std::uint32_t thumbnailWidth = 80;
constexpr std::uint32_t thumbnailHeight = 54;
constexpr std::uint32_t thumbnailType = 2;
constexpr std::size_t thumbnailHeaderSize = 28;
constexpr std::size_t thumbnailSamplesSize = thumbnailWidth * thumbnailHeight * 2;
struct ThumbnailHeader {
  std::uint32_t dataSize;
  std::uint32_t height;
  std::uint32_t width;
  std::uint32_t type;
  bool usable() const;
};
ThumbnailHeader thumbnailHeader(std::span<const std::uint8_t, thumbnailHeaderSize> reply);
// Draws the samples in grey levels (the second byte of each, its two lowest
// bits cleared) into columns 8-87 and rows 9-62 of the record's bitmap; the
// border keeps what it had.
void drawThumbnail(ImageRecord::Thumbnail& bitmap,
                   std::span<const std::uint8_t, thumbnailSamplesSize> samples);

}  // namespace digita
