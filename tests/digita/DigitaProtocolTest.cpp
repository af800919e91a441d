/*
 * Checks the Digita serial protocol helpers on their own, without a port: bytes go in or come out
 * and are compared with hand-written ones. The order follows a session: beacon and its
 * acknowledgement, the host's command packet, the assembly of a camera reply from packets, then
 * file lists, read requests, file portions and thumbnails. The small builders at the top spell out
 * expected bytes as big-endian words and zero-padded text fields, so the expectations do not lean
 * on the code under test. The parameterized suites take a table of named cases, and two helpers in
 * the tested code carry state between calls: the beacon filter and the reply assembly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "camera/drivers/DigitaProtocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Problem = digita::ReplyAssembly::Problem;

// Copies a fixed-size array into a vector, so that arrays of different lengths can be compared
// with the same Bytes type and a wrong length shows up as a failed comparison.
template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& array) {
  return {array.begin(), array.end()};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Splits the value by shifts, highest byte first, so the result does not depend on the byte order
// of the machine running the tests: 115200 gives 00 01 C2 00.
Bytes word32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Pads the text with zeros up to the width. The resize would also cut a longer text without a
// word, so callers must pass a text that fits the width.
Bytes field(const std::string& text, std::size_t width) {
  Bytes bytes(text.begin(), text.end());
  bytes.resize(width, 0);
  return bytes;
}

// The beacon acknowledgement.

struct AcknowledgementCase {
  std::uint32_t baud;
  std::uint16_t packetSize;
  Bytes bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const AcknowledgementCase& c, std::ostream* os) {
  *os << c.baud << " baud, " << c.packetSize << "-byte packets";
}

class BeaconAcknowledgement : public testing::TestWithParam<AcknowledgementCase> {};

TEST_P(BeaconAcknowledgement, OffersTheSpeedAndThePacketSizeTwiceWithTheSum) {
  // The sum is the low byte of all the bytes before it. For 115200 and 1023 these are 5A A5 55 00,
  // 00 01 C2 00 and 03 FF twice; they add up to 0x41B, so the last byte is 1B.
  EXPECT_EQ(bytesOf(digita::beaconAcknowledgement(GetParam().baud, GetParam().packetSize)),
            GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, BeaconAcknowledgement,
    testing::Values(AcknowledgementCase{115200,
                                        1023,
                                        {0x5A, 0xA5, 0x55, 0x00, 0x00, 0x01, 0xC2, 0x00, 0x03, 0xFF,
                                         0x03, 0xFF, 0x1B}},
                    AcknowledgementCase{9600,
                                        512,
                                        {0x5A, 0xA5, 0x55, 0x00, 0x00, 0x00, 0x25, 0x80, 0x02, 0x00,
                                         0x02, 0x00, 0xFD}},
                    AcknowledgementCase{230400,
                                        80,
                                        {0x5A, 0xA5, 0x55, 0x00, 0x00, 0x03, 0x84, 0x00, 0x00, 0x50,
                                         0x00, 0x50, 0x7B}}));

TEST(BeaconReply, GivesResultSpeedAndBothPacketSizesAsSent) {
  // The values are chosen to differ wherever a mix-up could hide. The second byte, 7E, belongs to
  // no checked field, so a result read as two bytes would not be 2, and the sizes 512 and 511
  // differ so that swapping them shows.
  const Bytes bytes{0x02, 0x7E, 0x00, 0x01, 0xC2, 0x00, 0x02, 0x00, 0x01, 0xFF};
  const auto reply =
      digita::beaconReply(std::span<const std::uint8_t, 10>(bytes.data(), bytes.size()));
  EXPECT_EQ(reply.result, 2);
  EXPECT_EQ(reply.speed, 115200u);
  EXPECT_EQ(reply.packetSize, 512);
  EXPECT_EQ(reply.packetSizeAgain, 511);
}

TEST(BeaconReply, UsableSpeedsAndPacketSizes) {
  for (const std::uint32_t speed : {9600u, 19200u, 38400u, 57600u, 115200u, 230400u}) {
    EXPECT_TRUE(digita::usableSpeed(speed)) << speed;
  }
  // Besides values outside the range, 14400 lies between two usable speeds, so a check of the
  // limits alone would not pass here.
  for (const std::uint32_t speed : {0u, 4800u, 14400u, 460800u}) {
    EXPECT_FALSE(digita::usableSpeed(speed)) << speed;
  }
  // The read request (12 + 68 bytes) must fit one packet; the poll word has
  // ten bits of length.
  EXPECT_FALSE(digita::usablePacketSize(0));
  // The limits are tried from both sides: 80 is the 12-byte header plus the 68 bytes of a read
  // request, and 1023 is the largest number ten bits can hold.
  EXPECT_FALSE(digita::usablePacketSize(79));
  EXPECT_TRUE(digita::usablePacketSize(80));
  EXPECT_TRUE(digita::usablePacketSize(1023));
  EXPECT_FALSE(digita::usablePacketSize(1024));
  EXPECT_FALSE(digita::usablePacketSize(65535));
}

// The beacon's bytes that come after the purge.

struct BeaconCase {
  const char* name;
  // Bytes already thrown away before the reply is awaited. They may hold noise, a whole beacon or
  // the start of one.
  Bytes purged;
  Bytes after;  // what is read next: the beacon's rest, then the reply
  // How many bytes at the front of "after" still belong to the beacon and have to be skipped to
  // reach the reply.
  std::size_t ahead;
};

void PrintTo(const BeaconCase& c, std::ostream* os) { *os << c.name; }

// The seventh byte is the low byte of the sum of the first six: they add up to 0x194, hence 94. A
// beacon can be told from noise by this as well as by its A5 5A start.
const Bytes beacon{0xA5, 0x5A, 0x7D, 0x17, 0x01, 0x00, 0x94};
// A beacon whose vendor word is A5 5A itself.
const Bytes beaconOfA55A{0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xFD};
// Starts with zeros, so it can't be taken for the 5A that would continue a lone A5 left at the end
// of the purge.
const Bytes reply{0x00, 0x00, 0x00, 0x01, 0xC2, 0x00, 0x03, 0xFF, 0x03, 0xFF};

// Takes the half-open range from "from" up to but not including "to", so part(b, 0, n) and part(b,
// n, size) together give b again. Both ends must lie within the bytes.
Bytes part(const Bytes& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

class BeaconFilter : public testing::TestWithParam<BeaconCase> {};

TEST_P(BeaconFilter, TellsHowManyBytesBeforeTheReplyAreTheBeaconsWhereverThePurgeCut) {
  const BeaconCase& c = GetParam();
  // However the purge's reads cut the bytes up.
  for (std::size_t split = 0; split <= c.purged.size(); ++split) {
    SCOPED_TRACE(split);
    // A new filter for each split, because it remembers what was purged across calls. The two
    // purged() calls must add up to the same answer wherever the cut lies, including at 0 and at
    // the end, where one of them gets no bytes.
    digita::BeaconFilter filter;
    filter.purged(part(c.purged, 0, split));
    filter.purged(part(c.purged, split, c.purged.size()));
    const std::size_t ahead = filter.ahead(c.after);
    EXPECT_EQ(ahead, c.ahead);
    // Checks the purpose of the count and not just its value: skipping that many bytes must land
    // exactly on the first byte of the reply.
    EXPECT_EQ(part(c.after, ahead, ahead + reply.size()), reply);
  }
}

// In cutInsideAnA55ABeacon the purge ends in a second A5 5A, which looks like a new start. Counted
// from there the seven bytes would be A5 5A A5 5A FD 00 00, whose sum FB does not match; counted
// from the first A5 5A the sum FD does, so 3 bytes remain. In noiseEndingInA5 the purged A5 is
// followed by 00 and not by 5A, so nothing of the reply may be skipped.
INSTANTIATE_TEST_SUITE_P(
    Cuts, BeaconFilter,
    testing::Values(
        BeaconCase{"nothingAtAll", {}, reply, 0}, BeaconCase{"beaconPurged", beacon, reply, 0},
        BeaconCase{"noiseAndBeaconPurged", concat({{0x13, 0xA5, 0x00}, beacon}), reply, 0},
        BeaconCase{"beaconWithA55AInsidePurged", beaconOfA55A, reply, 0},
        BeaconCase{"beaconAfterThePurge", {}, concat({beacon, reply}), 7},
        BeaconCase{"beaconAfterPurgedNoise", {0x80, 0xC0, 0xFF}, concat({beacon, reply}), 7},
        BeaconCase{"cutAfterItsFirstByte", part(beacon, 0, 1), concat({part(beacon, 1, 7), reply}),
                   6},
        BeaconCase{"cutAfterThree", part(beacon, 0, 3), concat({part(beacon, 3, 7), reply}), 4},
        BeaconCase{"cutBeforeItsSum", part(beacon, 0, 6), concat({part(beacon, 6, 7), reply}), 1},
        BeaconCase{"cutInsideAnA55ABeacon", part(beaconOfA55A, 0, 4),
                   concat({part(beaconOfA55A, 4, 7), reply}), 3},
        BeaconCase{"noiseEndingInA5", {0x11, 0xA5}, reply, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's command packet.

TEST(HostCommand, PollWordAndHeaderCountTheHeaderAndTheData) {
  // The low ten bits are 12 header bytes plus the data and the flags above them are 0x2C00: 56
  // bytes of data give 68, or 0x44, and so 0x2C44.
  EXPECT_EQ(digita::hostPollWord(0), 0x2C0C);
  EXPECT_EQ(digita::hostPollWord(56), 0x2C44);
  EXPECT_EQ(digita::hostPollWord(68), 0x2C50);
  // The header's own length field leaves out its four bytes and counts the remaining 8 plus the
  // data. Hence 8 for no data and 64 for 56 bytes, while the poll word says 12 and 68 for the same
  // packets.
  EXPECT_EQ(bytesOf(digita::cdpHeader(0x03, 0)), (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0x00, 0x03, 0, 0}));
  EXPECT_EQ(bytesOf(digita::cdpHeader(0x40, 56)),
            (Bytes{0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x40, 0, 0}));
}

TEST(HostCommand, EchoFieldsAreBigEndian) {
  // The two bytes of the length and of the result differ from each other, so a value read in the
  // wrong byte order can't pass. The four zeros after the length are not part of the checked
  // fields.
  const Bytes bytes{0x00, 0x00, 0x10, 0x0C, 0, 0, 0, 0, 0x00, 0x42, 0x12, 0x34};
  const auto echo = digita::cdpEcho(std::span<const std::uint8_t, 12>(bytes.data(), bytes.size()));
  EXPECT_EQ(echo.length, 0x100Cu);
  EXPECT_EQ(echo.command, 0x42);
  EXPECT_EQ(echo.result, 0x1234);
}

TEST(HostCommand, FixedDataOfTheListConnectAndMhbsCommands) {
  // Two words, a 32-byte path and a 16-byte name make 56 bytes, the data length used for the poll
  // word 0x2C44 above.
  EXPECT_EQ(bytesOf(digita::fileListRequest()),
            concat({word32(1), word32(1), field("/", 32), field("", 16)}));
  EXPECT_EQ(bytesOf(digita::connectData()), concat({word32(90), word32(0)}));
  EXPECT_EQ(bytesOf(digita::mhbsKey), (Bytes{'m', 'h', 'b', 's'}));
}

// One camera reply, packet by packet.

struct ReplyCase {
  const char* name;
  std::uint16_t packetSize;
  // The most data bytes the command accepts, without the 12 bytes of the echo: with 4108, an
  // announced 4109 is refused.
  std::size_t limit;
  // The words in the order the camera sends them. 0x1000 marks the first packet of a reply, 0x0800
  // the last one, and the low ten bits give the packet's length, which in the first packet
  // includes the 12-byte echo.
  std::vector<std::uint16_t> pollWords;
  digita::CdpEcho echo;
  // The data each accepted packet carries.
  std::vector<std::size_t> packets;
  Problem problem;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyAssembly : public testing::TestWithParam<ReplyCase> {};

// Drives the assembly in the order it needs: start() with the first poll word, echo() once the 12
// bytes are in, then packetRead() after a packet's data and next() with the following poll word.
// The first problem ends the walk, and the packets accepted up to then are compared too, which
// shows at which step the reply was refused.
TEST_P(ReplyAssembly, ReadsEachPacketIntoItsPlaceOrRefusesTheReply) {
  const ReplyCase& c = GetParam();
  digita::ReplyAssembly reply(c.packetSize, c.limit);
  std::vector<std::size_t> packets;
  Problem problem = reply.start(c.pollWords.at(0));
  if (problem == Problem::none) problem = reply.echo(c.echo);
  for (std::size_t next = 1; problem == Problem::none;) {
    // Never past the buffer the echo sized.
    ASSERT_LE(reply.received() + reply.packetData(), reply.length());
    // Noted before packetRead() judges the packet, so a reply that ends too early still lists its
    // last packet: markedLastBeforeTheEnd expects 1011 and then endedEarly.
    packets.push_back(reply.packetData());
    problem = reply.packetRead();
    // Completeness is tested before another poll word is asked for. A camera that has sent
    // everything sends no more words, so waiting for one would stall a real transfer.
    if (problem != Problem::none || reply.complete()) break;
    // Stops the test before the index below could run past the case's poll words.
    ASSERT_LT(next, c.pollWords.size()) << "asked for a poll word the camera did not send";
    problem = reply.next(c.pollWords[next++]);
  }
  EXPECT_EQ(problem, c.problem) << digita::problemText(problem);
  EXPECT_EQ(packets, c.packets);
  if (c.problem == Problem::none) {
    EXPECT_TRUE(reply.complete());
    EXPECT_EQ(reply.received(), reply.length());
  }
}

// Builds an echo from the data length alone. Its length field also counts the 8 echo bytes that
// follow it, so 3000 bytes of data are announced as 3008, and 8 is the smallest valid value.
digita::CdpEcho echoOf(std::uint32_t dataLength, std::uint16_t result = 0) {
  return {dataLength + 8, 0x42, result};
}

// With 3000 bytes of data the first packet of 1023 carries 1023 - 12 = 1011, the second 1023, and
// the last the remaining 966, or 0x3C6, which with the last-packet flag is 0x0BC6. The refusals
// sit close to their limits: 0x1201 is 513 bytes against a packet size of 512, and 0x1808 is 8
// bytes, too few for the echo. In laterPacketPastTheEchoLength 1011 + 1023 = 2034 would pass the
// 1500 announced.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyAssembly,
    testing::Values(
        ReplyCase{"echoAloneMarkedLast", 1023, 100, {0x180C}, echoOf(0), {0}, Problem::none},
        ReplyCase{"threeThousandBytesIn1023BytePackets",
                  1023,
                  4096,
                  {0x13FF, 0x03FF, 0x0BC6},
                  echoOf(3000),
                  {1011, 1023, 966},
                  Problem::none},
        ReplyCase{"echoAloneInTheFirstPacket",
                  1023,
                  100,
                  {0x100C, 0x0814},
                  echoOf(20),
                  {0, 20},
                  Problem::none},
        // Complete: no poll word is read for a packet the camera did not mark.
        ReplyCase{"lastPacketNotMarked", 1023, 2000, {0x13FF}, echoOf(1011), {1011}, Problem::none},
        ReplyCase{"firstPollWordWithoutReplyFlag",
                  1023,
                  100,
                  {0x080C},
                  echoOf(0),
                  {},
                  Problem::notAReply},
        ReplyCase{"firstPacketLongerThanPacketSize",
                  512,
                  4096,
                  {0x1201},
                  echoOf(1000),
                  {},
                  Problem::packetTooLong},
        ReplyCase{"laterPacketLongerThanPacketSize",
                  512,
                  4096,
                  {0x1200, 0x0201},
                  echoOf(1000),
                  {500},
                  Problem::packetTooLong},
        ReplyCase{"firstPacketShorterThanTheEcho",
                  1023,
                  100,
                  {0x1808},
                  echoOf(0),
                  {},
                  Problem::noRoomForEcho},
        ReplyCase{"resultNotZero", 1023, 100, {0x180C}, echoOf(0, 3), {}, Problem::badEcho},
        ReplyCase{"echoLengthBelowEight", 1023, 100, {0x180C}, {7, 0x42, 0}, {}, Problem::badEcho},
        ReplyCase{"echoLengthZero", 1023, 100, {0x180C}, {0, 0x42, 0}, {}, Problem::badEcho},
        ReplyCase{
            "moreThanTheCommandTakes", 1023, 4108, {0x13FF}, echoOf(4109), {}, Problem::tooLong},
        ReplyCase{
            "hugeEchoLength", 1023, 1 << 20, {0x13FF}, {0xFFFFFFFF, 0x42, 0}, {}, Problem::tooLong},
        ReplyCase{
            "firstPacketPastTheEchoLength", 1023, 4096, {0x1820}, echoOf(10), {}, Problem::overrun},
        ReplyCase{"laterPacketPastTheEchoLength",
                  1023,
                  4096,
                  {0x13FF, 0x0BFF},
                  echoOf(1500),
                  {1011},
                  Problem::overrun},
        ReplyCase{"emptyPacketAfterTheFirst",
                  1023,
                  4096,
                  {0x13FF, 0x0000},
                  echoOf(1500),
                  {1011},
                  Problem::emptyPacket},
        ReplyCase{"markedLastBeforeTheEnd",
                  1023,
                  4096,
                  {0x1BFF},
                  echoOf(3000),
                  {1011},
                  Problem::endedEarly},
        ReplyCase{"echoAloneMarkedLastButDataAnnounced",
                  1023,
                  4096,
                  {0x180C},
                  echoOf(20),
                  {0},
                  Problem::endedEarly}),
    [](const auto& info) { return std::string(info.param.name); });

// File names and the list.

TEST(FileName, FieldsKeepATerminatingZeroAndTooLongTextsAreRefused) {
  const auto file = digita::fileName(1, "/DCIM/100DIGIT/", "DCP00001.JPG");
  ASSERT_TRUE(file);
  EXPECT_EQ(bytesOf(*file),
            concat({word32(1), field("/DCIM/100DIGIT/", 32), field("DCP00001.JPG", 16)}));

  // The longest texts that still leave one zero in fields of 32 and 16 bytes. The two refusals
  // each lengthen only one of them, so both limits are shown to be checked.
  const std::string path31(31, 'p');
  const std::string name15(15, 'n');
  EXPECT_TRUE(digita::fileName(2, path31, name15));
  EXPECT_FALSE(digita::fileName(2, path31 + "p", name15));
  EXPECT_FALSE(digita::fileName(2, path31, name15 + "n"));
}

// One list entry of 4 + 32 + 16 + 4 + 4 = 60 bytes. Path and name are passed as raw fields so that
// cases can leave out the zero or put other bytes behind it. The last word is a marker that must
// not turn up in the parsed size or in the next entry.
Bytes entry(std::uint32_t drive, const Bytes& path, const Bytes& name, std::uint32_t size) {
  return concat({word32(drive), path, name, word32(size), word32(0xDEADBEEF)});
}

struct ListCase {
  const char* name;
  Bytes reply;
  // The count handed to the parser separately. It may differ from the one in the reply's first
  // word, and the cases expect this one to be followed.
  std::size_t count;
  std::vector<digita::FileEntry> entries;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListEntries : public testing::TestWithParam<ListCase> {};

TEST_P(ListEntries, TakesTheCountedEntriesTheReplyHoldsWhole) {
  const auto entries = digita::listEntries(GetParam().reply, GetParam().count);
  // An assertion that stops the test, because the loop below uses the same index for both lists.
  ASSERT_EQ(entries.size(), GetParam().entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].drive, GetParam().entries[i].drive);
    EXPECT_EQ(entries[i].path, GetParam().entries[i].path);
    EXPECT_EQ(entries[i].name, GetParam().entries[i].name);
    EXPECT_EQ(entries[i].size, GetParam().entries[i].size);
  }
}

const Bytes first = entry(1, field("/DCIM/100DIGIT/", 32), field("DCP00001.JPG", 16), 123456);
// The size 0 and the drive 3 differ from the first entry, so values carried over from the entry
// before would be noticed.
const Bytes second = entry(3, field("/", 32), field("B.JPG", 16), 0);

// The count is an upper limit, not a promise: counting 3 with two entries present gives two, and a
// second entry with 59 of its 60 bytes is dropped whole. Two bytes are less than the leading count
// word, so they give an empty list. Text fields end at the first zero or, when there is none, at
// the full 32 or 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListEntries,
    testing::Values(
        ListCase{"two",
                 concat({word32(2), first, second}),
                 2,
                 {{1, "/DCIM/100DIGIT/", "DCP00001.JPG", 123456}, {3, "/", "B.JPG", 0}}},
        ListCase{"countOfNone", concat({word32(2), first, second}), 0, {}},
        ListCase{"fewerInTheReplyThanCounted",
                 concat({word32(2), first, second}),
                 3,
                 {{1, "/DCIM/100DIGIT/", "DCP00001.JPG", 123456}, {3, "/", "B.JPG", 0}}},
        ListCase{"lastEntryCutShort",
                 concat({word32(2), first, part(second, 0, 59)}),
                 2,
                 {{1, "/DCIM/100DIGIT/", "DCP00001.JPG", 123456}}},
        ListCase{"shorterThanItsHeader", {0, 0}, 5, {}},
        ListCase{"namesWithoutTerminatingZero",
                 concat({word32(1), entry(1, Bytes(32, 'P'), Bytes(16, 'N'), 7)}),
                 1,
                 {{1, std::string(32, 'P'), std::string(16, 'N'), 7}}},
        ListCase{"bytesAfterTheZeroIgnored",
                 concat({word32(1), entry(1, concat({field("/A/", 4), Bytes(28, 'x')}),
                                          concat({field("C.JPG", 6), Bytes(10, 'y')}), 9)}),
                 1,
                 {{1, "/A/", "C.JPG", 9}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Read requests and file portions.

TEST(ReadRequest, NamesTheFileAndGivesKindOffsetLengthAndSizeBigEndian) {
  // Both texts fit their fields, so the optional holds a value and may be dereferenced directly.
  const auto file = *digita::fileName(1, "/D/", "E.JPG");
  // The file name (drive, path, name), then kind 1 for a thumbnail.
  EXPECT_EQ(
      bytesOf(digita::readRequest(file, digita::FileKind::thumbnail, 0x01020304, 4096, 10000)),
      concat({word32(1), field("/D/", 32), field("E.JPG", 16), word32(1), word32(0x01020304),
              word32(4096), word32(10000)}));
  // The same file again for a whole picture, where the kind word is 0. With either kind the
  // request is 52 bytes of file name plus four words, 68 in all.
  EXPECT_EQ(bytesOf(digita::readRequest(file, digita::FileKind::picture, 0, 4096, 10000)),
            concat({word32(1), field("/D/", 32), field("E.JPG", 16), word32(0), word32(0),
                    word32(4096), word32(10000)}));
}

struct PortionCase {
  const char* name;
  Bytes prefix;
  std::size_t carried;  // bytes after the prefix
  // Offset, asked length and file size are the host's side of the exchange: what it requested and
  // what the list told it. The prefix holds what the camera claims.
  std::uint32_t offset;
  std::uint32_t asked;
  std::uint32_t fileSize;
  digita::PortionCheck::Problem problem;
  // How many bytes may be written to the file. Looked at only when the problem is none.
  std::uint32_t bytes;
};

void PrintTo(const PortionCase& c, std::ostream* os) { *os << c.name; }

class Portion : public testing::TestWithParam<PortionCase> {};

// Builds the reply from the prefix and a run of filler bytes, so the number that arrived can be
// set apart from the number the prefix counts. A refused portion must also have a text to show to
// the user.
TEST_P(Portion, WritesWhatThePrefixCountsWhenTheBytesAreThere) {
  const PortionCase& c = GetParam();
  Bytes reply = c.prefix;
  reply.resize(c.prefix.size() + c.carried, 0x55);
  const auto check = digita::checkPortion(reply, c.offset, c.asked, c.fileSize);
  EXPECT_EQ(check.problem, c.problem) << digita::problemText(check);
  if (c.problem == digita::PortionCheck::Problem::none) {
    EXPECT_EQ(check.bytes, c.bytes);
    // Guards the caller's write: the accepted count must never reach beyond the data that is
    // there.
    EXPECT_LE(check.bytes, check.arrived);
  } else {
    EXPECT_FALSE(digita::problemText(check).empty());
  }
}

Bytes prefix(std::uint32_t offset, std::uint32_t count, std::uint32_t size) {
  return concat({word32(offset), word32(count), word32(size)});
}

using PortionProblem = digita::PortionCheck::Problem;

// The count is trimmed at the end of the file: at offset 8168 of 10000 the camera counts 4084, but
// only 1832 bytes are left. A count of zero is accepted for an empty file and is a problem when
// the file has bytes to come, since the transfer would not advance. In hugeCount the asked length
// is just as large, so only the comparison with the 10 bytes that arrived can refuse it.
INSTANTIATE_TEST_SUITE_P(Portions, Portion,
                         testing::Values(
                             // A camera of mhbs 4096 that fills each reply: 12 + 4084 bytes.
                             PortionCase{"firstOfThree", prefix(0, 4084, 10000), 4084, 0, 4096,
                                         10000, PortionProblem::none, 4084},
                             PortionCase{"secondOfThree", prefix(4084, 4084, 10000), 4084, 4084,
                                         4096, 10000, PortionProblem::none, 4084},
                             PortionCase{"lastCutAtTheFilesSize", prefix(8168, 4084, 10000), 4084,
                                         8168, 4096, 10000, PortionProblem::none, 1832},
                             PortionCase{"asManyAsAsked", prefix(0, 4096, 10000), 4096, 0, 4096,
                                         10000, PortionProblem::none, 4096},
                             PortionCase{"fewerThanAsked", prefix(100, 17, 10000), 17, 100, 4096,
                                         10000, PortionProblem::none, 17},
                             PortionCase{"moreBytesThanCounted", prefix(100, 17, 10000), 300, 100,
                                         4096, 10000, PortionProblem::none, 17},
                             PortionCase{"emptyFile", prefix(0, 0, 0), 0, 0, 4096, 0,
                                         PortionProblem::none, 0},
                             PortionCase{"carriesNothing", prefix(0, 0, 10000), 0, 0, 4096, 10000,
                                         PortionProblem::nothing, 0},
                             PortionCase{"noPrefix",
                                         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                         0,
                                         0,
                                         4096,
                                         10000,
                                         PortionProblem::noPrefix,
                                         0},
                             PortionCase{"anotherOffset", prefix(4085, 4084, 10000), 4084, 4084,
                                         4096, 10000, PortionProblem::wrongOffset, 0},
                             // Listed 5000, the camera's file holds 20000.
                             PortionCase{"fileOfAnotherSize", prefix(0, 4084, 20000), 4084, 0, 4096,
                                         5000, PortionProblem::otherFileSize, 0},
                             PortionCase{"countLargerThanAsked", prefix(0, 4097, 10000), 4097, 0,
                                         4096, 10000, PortionProblem::moreThanAsked, 0},
                             PortionCase{"countLargerThanArrived", prefix(0, 4000, 10000), 3999, 0,
                                         4096, 10000, PortionProblem::moreThanArrived, 0},
                             PortionCase{"hugeCount", prefix(0, 0xFFFFFFFF, 10000), 10, 0,
                                         0xFFFFFFFF, 10000, PortionProblem::moreThanArrived, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Thumbnails.

TEST(Thumbnail, HeaderMustSay54By80OfType2) {
  // The 12 leading bytes stand where a portion's prefix goes, so the thumbnail's own words begin
  // at offset 12. Its data size is 54 * 80 * 2 = 8640.
  Bytes reply = concat({Bytes(12, 0), word32(8640), word32(54), word32(80), word32(2)});
  const auto usable = digita::thumbnailHeader(std::span<const std::uint8_t, 28>(reply.data(), 28));
  EXPECT_EQ(usable.dataSize, 8640u);
  EXPECT_TRUE(usable.usable());
  // Spoils the height at 16, the width at 20 and the type at 24 one at a time, so each of the
  // three must be checked by itself.
  for (const auto& [at, value] : {std::pair{16, 60}, {20, 96}, {24, 1}}) {
    Bytes changed = reply;
    // The temporary vector lives until the end of the full expression, so its iterator stays valid
    // for the whole copy.
    std::copy_n(word32(static_cast<std::uint32_t>(value)).begin(), 4, changed.begin() + at);
    EXPECT_FALSE(
        digita::thumbnailHeader(std::span<const std::uint8_t, 28>(changed.data(), 28)).usable())
        << at;
  }
}

TEST(Thumbnail, SecondByteOfEachSampleIsItsGreyInTheMiddleOfTheBitmap) {
  // 54 rows of 80 samples of two bytes.
  std::array<std::uint8_t, 8640> samples{};
  for (std::size_t row = 0; row < 54; ++row) {
    for (std::size_t x = 0; x < 80; ++x) {
      samples[2 * (80 * row + x)] = 0x11;  // colour: not used
      // The value changes with both row and column, so a shifted, mirrored or upside-down image
      // does not match. It wraps past 255 in the lower rows, as the expected value further down
      // does.
      samples[2 * (80 * row + x) + 1] = static_cast<std::uint8_t>(row * 4 + x + 3);
    }
  }
  ImageRecord::Thumbnail bitmap;
  // A background that the drawing has to leave alone. It makes the border around the image
  // testable.
  bitmap.fill(204);
  digita::drawThumbnail(bitmap, samples);
  const auto pixel = [&](std::size_t row, std::size_t column) {
    // A bitmap row has 96 pixels of three bytes, 288 in all.
    return bitmap.data() + row * 288 + column * 3;
  };
  for (std::size_t row = 0; row < 72; ++row) {
    for (std::size_t column = 0; column < 96; ++column) {
      const std::uint8_t* at = pixel(row, column);
      // The 54 by 80 image is centred in 72 by 96: (72 - 54) / 2 = 9 rows and (96 - 80) / 2 = 8
      // columns are left on each side.
      const bool inside = row >= 9 && row <= 62 && column >= 8 && column <= 87;
      // Rows counted from the bottom: the camera's top row is row 62.
      const std::uint8_t expected =
          inside ? static_cast<std::uint8_t>(((62 - row) * 4 + (column - 8) + 3) & 0xFC) : 204;
      // The three colour bytes must be equal, as the pixel is grey. The mask 0xFC drops the two
      // lowest bits: in row 62, column 8 the sample is 3 and 0 is expected, in column 9 it is 4
      // and stays 4.
      ASSERT_TRUE(at[0] == expected && at[1] == expected && at[2] == expected)
          << "row " << row << " column " << column << ": " << int(at[0]) << " not "
          << int(expected);
    }
  }
}

}  // namespace
