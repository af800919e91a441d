/*
 * Tests the simulated camera by talking raw bytes to it through its serial device, so that the
 * tests of the real driver can rest on its behaviour. The fixture starts a camera with three
 * pictures and opens a host port at 19200; a test then wakes the camera and exchanges packets with
 * it. Camera and host each keep their own line speed, and they hear one another only while the two
 * agree. Single-byte answers, register replies and runs of data packets are each read in full, and
 * silence is checked where nothing more may come. The last tests start camsim as a separate
 * process and talk to it in the same way.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>

#include "sim/JpegCodec.h"
#include "sim/Picture.h"
#include "sim/ProjectOSimulator.h"
#include "tests/projecto/ProjectOWire.h"
#include "tests/sim/SerialHost.h"
#include "tests/support/Wait.h"

namespace {

using namespace test::projectOWire;
using sim::ProjectOSimulator;
using test::SerialHost;

// The signature and the refusal are the same byte. Only what the host has just sent tells them
// apart: a wake-up byte or a packet.
constexpr std::uint8_t signature = 0x15;
constexpr std::uint8_t refusal = 0x15;
constexpr std::uint8_t done = 0x05;

std::vector<sim::Picture> numberedPictures(const std::vector<std::size_t>& sizes) {
  std::vector<sim::Picture> pictures;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    sim::Picture picture;
    picture.bytes.resize(sizes[i]);
    // Bytes count up from i * 7 and wrap after 255, so the pictures start with 0, 7 and 14 and a
    // mix-up between them shows.
    std::iota(picture.bytes.begin(), picture.bytes.end(), static_cast<std::uint8_t>(i * 7));
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// Builds the ten bytes expected for a register value. 5000 is 0x1388, so the value bytes are 88 13
// 00 00, their sum is 0x9B, and the reply is 03 00 04 00 88 13 00 00 9B 00.
Bytes reply(std::uint32_t value) {
  Bytes bytes{0x03, 0x00, 0x04, 0x00};
  unsigned sum = 0;
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    sum += bytes.back();
  }
  bytes.push_back(static_cast<std::uint8_t>(sum));
  bytes.push_back(static_cast<std::uint8_t>(sum >> 8));
  return bytes;
}

// The camera from the host's side: the bytes exactly as the camera sees
// them, with no driver in between.
class ProjectOSimulatorTest : public testing::Test {
 protected:
  void SetUp() override {
    camera.setPictures(numberedPictures({5000, 300, 70}));
    camera.start();
    openHost();
  }

  void openHost() {
    // Read before the port is opened, so that the wait below sees this opening and not an earlier
    // one.
    const int opens = camera.opens();
    host = std::make_unique<SerialHost>(camera.devicePath());
    ASSERT_TRUE(host->isOpen());
    // The camera sleeps at 19200, so a new host port starts there. A test that reopens the port
    // while the camera runs faster has to move it again.
    ASSERT_EQ(host->port().setBitRate(19200), 0);
    ASSERT_TRUE(test::waitFor([&] { return camera.opens() == opens + 1; }));
  }

  void wake() {
    host->send({wakeUp});
    ASSERT_EQ(host->receive(1), Bytes{signature});
    ASSERT_TRUE(camera.awake());
  }

  // Whether nothing comes from the camera for a short while.
  bool quiet() {
    host->setReadTimeout(20);
    // Takes a byte off the line if there is one, so a failed check also uses up the start of
    // whatever came.
    const bool nothing = host->receive(1).empty();
    // Sets 300 whatever the timeout was before; a test with a limit of its own would have to set
    // it again.
    host->setReadTimeout(300);
    return nothing;
  }

  // Moves camera and host to the code's rate; the host's look-out for a
  // stray byte outlasts the camera's settling time.
  void changeSpeed(std::uint8_t code, std::uint32_t rate) {
    host->send(speed(code));
    // The acknowledgement still comes at the old speed, so it must be read before the host's port
    // moves.
    ASSERT_EQ(host->receive(1), Bytes{ack});
    ASSERT_TRUE(test::waitFor([&] { return camera.lineSpeed() == rate; }));
    ASSERT_EQ(host->port().setBitRate(rate), 0);
    EXPECT_TRUE(quiet());
  }

  // Gives the ten reply bytes, or fewer when the read is refused: a refusal is one byte. The 0x06
  // at the end tells the camera that the reply has arrived.
  Bytes read(std::uint8_t reg) {
    host->send(readRegister(reg));
    Bytes bytes = host->receive(10);
    host->send({ack});
    return bytes;
  }

  // Declared before host, so it is destroyed after it: the port closes while the camera still
  // exists.
  ProjectOSimulator camera;
  std::unique_ptr<SerialHost> host;
};

TEST_F(ProjectOSimulatorTest, AsleepItHearsOnlyTheWakeUpByte) {
  EXPECT_FALSE(camera.awake());
  EXPECT_EQ(camera.lineSpeed(), 19200u);
  // A refusal would also be an answer; asleep, the camera must not send even that.
  host->send(readRegister(0x0A));
  EXPECT_TRUE(quiet());
  host->send(select(1));
  EXPECT_TRUE(quiet());

  wake();
  EXPECT_EQ(read(0x0A), reply(3));
  EXPECT_EQ(camera.wakeUps(), 1);
}

TEST_F(ProjectOSimulatorTest, SkipsNoiseBetweenPacketsAndAnswersAWakeUpAgain) {
  wake();
  // None of these bytes starts a packet, so they are dropped without a refusal, and the read that
  // follows gets its reply as its first bytes.
  host->send({0x80, 0xFF, 0x42});
  EXPECT_EQ(read(0x0A), reply(3));
  host->send({wakeUp});
  EXPECT_EQ(host->receive(1), Bytes{signature});
  EXPECT_EQ(read(0x0A), reply(3));
}

struct RefusalCase {
  const char* name;
  Bytes packet;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ProjectOSimulatorRefuses : public ProjectOSimulatorTest,
                                 public testing::WithParamInterface<RefusalCase> {};

// A packet it does not take is answered 0x15, and nothing else changes.
TEST_P(ProjectOSimulatorRefuses, APacketItDoesNotTake) {
  wake();
  host->send(GetParam().packet);
  EXPECT_EQ(host->receive(1), Bytes{refusal});
  // One bad packet gets one refusal. If its remaining bytes were taken for further packets, more
  // answers would follow.
  EXPECT_TRUE(quiet());
  EXPECT_EQ(camera.refusals(), 1);
  EXPECT_EQ(camera.lineSpeed(), 19200u);
  EXPECT_EQ(camera.pictures().size(), 3u);
  EXPECT_EQ(read(0x0A), reply(3));
}

Bytes withWrongSum(Bytes packet) {
  // Changes the high byte of the sum: 0B 00 becomes 0B 01, so 0x000B turns into 0x010B while the
  // payload stays right.
  ++packet.back();
  return packet;
}

// Covers the ways a packet can fail: its sum, its kind, its command, its register, or a value out
// of range, such as picture 4 of three or a speed code above 6. Registers are tied to a packet
// kind: the speed only to 'S', the selection only to 'C'. In "longLength" the length bytes 00 10
// mean 4096, and the refusal must come without waiting for that many bytes.
INSTANTIATE_TEST_SUITE_P(
    Packets, ProjectOSimulatorRefuses,
    testing::Values(RefusalCase{"wrongSum", withWrongSum(readRegister(0x0A))},
                    RefusalCase{"unknownRegister", readRegister(0x20)},
                    RefusalCase{"writeOfTheCount", writeRegister(0x0A, 1)},
                    RefusalCase{"selectPastTheLast", select(4)},
                    RefusalCase{"speedInACommandPacket", writeRegister(0x11, 5)},
                    RefusalCase{"selectInASpeedPacket", writeRegister(0x04, 1, 'S')},
                    RefusalCase{"unknownSpeedCode", speed(7)},
                    RefusalCase{"unknownKind", command('X', {0x01, 0x0A})},
                    RefusalCase{"unknownCommand", command('C', {0x03, 0x0A})},
                    RefusalCase{"actionOtherThanDelete", action(8)},
                    RefusalCase{"deleteWithNothingSelected", action(7)},
                    RefusalCase{"sizeWithNothingSelected", readRegister(0x0C)},
                    RefusalCase{"pictureWithNothingSelected", sendPicture()},
                    RefusalCase{"longLength", {0x1B, 0x43, 0x00, 0x10, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectOSimulatorTest, MovesAfterItsAcknowledgementAndHearsNothingAtTheOldSpeed) {
  wake();
  changeSpeed(5, 115200);
  // A host that sent before its own port had moved would not be heard.
  ASSERT_EQ(host->port().setBitRate(19200), 0);
  // The camera is at 115200 and the host at 19200, so this packet gets neither a reply nor a
  // refusal, and the read after the port has moved back must still work.
  host->send(readRegister(0x0A));
  EXPECT_TRUE(quiet());
  ASSERT_EQ(host->port().setBitRate(115200), 0);
  EXPECT_EQ(read(0x0A), reply(3));
}

TEST_F(ProjectOSimulatorTest, SpeedCodeZeroPutsItToSleepAt19200AndASpeedWriteWakesIt) {
  wake();
  changeSpeed(6, 230400);
  // Code 0 is acknowledged like any other speed, at the speed in use before it.
  changeSpeed(0, 19200);
  EXPECT_FALSE(camera.awake());
  EXPECT_EQ(camera.powerDowns(), 1);
  host->send(readRegister(0x0A));
  EXPECT_TRUE(quiet());
  // No wake-up byte is sent here: the speed packet alone is heard by the sleeping camera and wakes
  // it.
  changeSpeed(5, 115200);
  EXPECT_TRUE(camera.awake());
  EXPECT_EQ(read(0x0A), reply(3));
}

TEST_F(ProjectOSimulatorTest, ABreakPutsItToSleepAt19200) {
  wake();
  changeSpeed(5, 115200);
  // Counted first, so that the wait sees this very break before the line is released.
  const int breaks = camera.breaks();
  ASSERT_EQ(host->port().setBreak(true), 0);
  ASSERT_TRUE(test::waitFor([&] { return camera.breaks() == breaks + 1; }));
  ASSERT_EQ(host->port().setBreak(false), 0);
  ASSERT_TRUE(test::waitFor([&] { return !camera.awake() && camera.lineSpeed() == 19200; }));
  // A break moves the camera only; the host has to return to 19200 itself before a wake-up can be
  // heard.
  ASSERT_EQ(host->port().setBitRate(19200), 0);
  wake();
}

TEST_F(ProjectOSimulatorTest, AfterItsIdleTimeItFallsAsleepAt19200) {
  wake();
  changeSpeed(5, 115200);
  EXPECT_EQ(read(0x0A), reply(3));
  // Set only after the speed change and a first read, so that the camera can't drop off in the
  // middle of those.
  camera.setIdleTimeout(std::chrono::milliseconds(50));
  ASSERT_TRUE(test::waitFor([&] { return !camera.awake() && camera.lineSpeed() == 19200; }));
  // Switched off again, or the camera could fall asleep during the slower steps below.
  camera.setIdleTimeout(std::nullopt);
  EXPECT_EQ(camera.idleSleeps(), 1);
  // Falling asleep by itself is counted apart from being told to power down.
  EXPECT_EQ(camera.powerDowns(), 0);
  // Neither at the old speed nor at its own does it hear a command now.
  host->send(readRegister(0x0A));
  EXPECT_TRUE(quiet());
  ASSERT_EQ(host->port().setBitRate(19200), 0);
  host->send(readRegister(0x0A));
  EXPECT_TRUE(quiet());
  wake();
  changeSpeed(5, 115200);
  EXPECT_EQ(read(0x0A), reply(3));
}

TEST_F(ProjectOSimulatorTest, KeepsItsSpeedAcrossTheHostsCloseAndOpen) {
  wake();
  changeSpeed(4, 57600);
  host.reset();
  ASSERT_TRUE(test::waitFor([&] { return camera.closes() == 1; }));
  openHost();
  // openHost left the port at 19200, but the camera is still awake at 57600, so the host must move
  // to it; no wake-up is sent.
  ASSERT_EQ(host->port().setBitRate(57600), 0);
  EXPECT_TRUE(camera.awake());
  EXPECT_EQ(read(0x0A), reply(3));
}

// Reads the data packets of a reply, answering each 0x06; checks headers,
// lengths and sums.
Bytes receiveData(SerialHost& host, std::size_t expectedPackets) {
  Bytes data;
  for (std::size_t packet = 1;; ++packet) {
    const Bytes head = host.receive(4);
    EXPECT_EQ(head.size(), 4u);
    if (head.size() != 4) return data;
    const std::size_t length = head[2] | head[3] << 8;
    // The end is taken from the expected count and not from the header, so a camera that sends too
    // few or too many packets fails the header check in the next line.
    const bool last = packet == expectedPackets;
    EXPECT_EQ(head[0], last ? 0x03 : 0x02) << packet;
    EXPECT_EQ(head[1], 0x00);
    EXPECT_LE(length, 2048u);
    // The two bytes beyond the length are the packet's sum.
    const Bytes body = host.receive(length + 2);
    EXPECT_EQ(body.size(), length + 2);
    if (body.size() != length + 2) return data;
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += body[i];
    // The sum is kept to 16 bits: a full packet of 2048 bytes can add up to 522240, far past
    // 65535.
    EXPECT_EQ(body[length] | body[length + 1] << 8, static_cast<int>(sum & 0xFFFF));
    data.insert(data.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
    // The last packet is acknowledged too, before the loop ends.
    host.send({ack});
    if (last) return data;
  }
}

TEST_F(ProjectOSimulatorTest, SendsAPictureInPacketsOfAtMost2048) {
  wake();
  host->send(select(1));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  EXPECT_EQ(read(0x0C), reply(5000));
  host->send(sendPicture());
  // 5000 bytes make packets of 2048, 2048 and 904. The silence checked afterwards shows that
  // nothing follows the last acknowledgement.
  EXPECT_EQ(receiveData(*host, 3), camera.pictures()[0].bytes);
  EXPECT_TRUE(quiet());
}

TEST_F(ProjectOSimulatorTest, SendsTheSelectedPicturesJpegThumbnail) {
  // Picture 2 a JPEG picture of one colour: its thumbnail must show it.
  auto pictures = camera.pictures();
  sim::RgbImage teal{320, 240, {}};
  for (int i = 0; i < 320 * 240; ++i) teal.pixels.insert(teal.pixels.end(), {20, 160, 150});
  // The pictures the fixture made are plain counting bytes and no JPEG, so the colour can only be
  // checked with a real one.
  pictures[1].bytes = sim::JpegCodec::encode(teal, 90);
  camera.setPictures(pictures);
  camera.setThumbnailSize(80, 60);
  wake();
  host->send(select(2));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  const Bytes size = read(0x0D);
  ASSERT_EQ(size.size(), 10u);
  ASSERT_EQ(Bytes(size.begin(), size.begin() + 4), (Bytes{0x03, 0x00, 0x04, 0x00}));
  const std::size_t length = size[4] | size[5] << 8 | size[6] << 16 | size[7] << 24;
  ASSERT_GT(length, 0u);
  // The number of packets is the size divided by 2048, rounded up: 2048 bytes give 1 packet and
  // 2049 give 2.
  host->send(sendThumbnail());
  // The packets carry exactly the size the register gave.
  const Bytes thumbnail = receiveData(*host, (length + 2047) / 2048);
  ASSERT_EQ(thumbnail.size(), length);
  EXPECT_TRUE(quiet());
  const auto image = sim::JpegCodec::decode(thumbnail);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 80);
  EXPECT_EQ(image->height, 60);
  // The pixel in row 30, column 40, with three bytes for each pixel in the order red, green, blue.
  // JPEG loses a little, so each colour may be off by 8.
  const std::uint8_t* middle = image->pixels.data() + (30 * 80 + 40) * 3;
  EXPECT_NEAR(middle[0], 20, 8);
  EXPECT_NEAR(middle[1], 160, 8);
  EXPECT_NEAR(middle[2], 150, 8);
}

TEST_F(ProjectOSimulatorTest, AnAnswerOf0x11EndsTheReply) {
  wake();
  host->send(select(1));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  host->send(sendPicture());
  // One full packet: 4 header bytes, 2048 of data and 2 of sum.
  EXPECT_EQ(host->receive(2054).size(), 2054u);
  host->send({bad});
  EXPECT_TRUE(quiet());
  EXPECT_EQ(read(0x0A), reply(3));
}

TEST_F(ProjectOSimulatorTest, ANewPacketEndsAReplyTheHostGaveUp) {
  wake();
  host->send(select(1));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  // The first packet is read but never answered; the host goes straight on to another command. The
  // final check for silence shows that the 0x06 which read() sends after its reply doesn't set the
  // picture going again.
  host->send(sendPicture());
  EXPECT_EQ(host->receive(2054).size(), 2054u);
  // The 0x06 inside this packet is not taken for an answer.
  EXPECT_EQ(read(0x0A), reply(3));
  EXPECT_TRUE(quiet());
}

TEST_F(ProjectOSimulatorTest, DeletingNumbersTheLaterPicturesDown) {
  const auto before = camera.pictures();
  wake();
  host->send(select(2));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  host->send(action(7));
  // A delete is answered twice: 0x06 for the packet, then 0x05 when the delete is done. Leaving
  // the second byte unread would put it in front of the next reply.
  EXPECT_EQ(host->receive(1), Bytes{ack});
  EXPECT_EQ(host->receive(1), Bytes{done});
  EXPECT_EQ(read(0x0A), reply(2));
  // Nothing is selected after a delete.
  host->send(readRegister(0x0C));
  EXPECT_EQ(host->receive(1), Bytes{refusal});
  host->send(select(2));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  // What was picture 3, of 70 bytes, now answers as picture 2.
  EXPECT_EQ(read(0x0C), reply(static_cast<std::uint32_t>(before[2].bytes.size())));
}

// Real-camera hosts send their next packet within milliseconds of moving
// their port; the camera hears it.
TEST_F(ProjectOSimulatorTest, HearsTheHostAtOnceAfterASpeedChange) {
  wake();
  // Goes round changeSpeed on purpose, since that helper waits until the camera has moved and then
  // looks out for stray bytes.
  host->send(speed(5));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  ASSERT_EQ(host->port().setBitRate(115200), 0);
  EXPECT_EQ(read(0x0A), reply(3));
}

TEST_F(ProjectOSimulatorTest, WritingZeroToTheSelectionSelectsNone) {
  wake();
  host->send(select(1));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  host->send(select(0));
  // Zero is a valid selection and is acknowledged; only the size read after it is refused.
  EXPECT_EQ(host->receive(1), Bytes{ack});
  host->send(readRegister(0x0C));
  EXPECT_EQ(host->receive(1), Bytes{refusal});
}

// The integer registers of the family's table that a host reads besides the
// pictures' own: settings, clock, pictures left, battery, memory left, and
// 40 and 51, which gphoto2 reads as it connects and lists.
class ProjectOSimulatorRegister : public ProjectOSimulatorTest,
                                  public testing::WithParamInterface<std::uint8_t> {};

TEST_P(ProjectOSimulatorRegister, IsReadLikeTheCount) {
  wake();
  const Bytes answer = read(GetParam());
  // A refused register gives one byte, which the message shows; -1 stands for no answer at all.
  ASSERT_EQ(answer.size(), 10u) << "refused: " << (answer.empty() ? -1 : answer[0]);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), (Bytes{0x03, 0x00, 0x04, 0x00}));
  // Checks the sum against the four value bytes, so the test needs no particular value from the
  // register.
  EXPECT_EQ(answer[8] | answer[9] << 8, answer[4] + answer[5] + answer[6] + answer[7]);
  EXPECT_EQ(read(0x0A), reply(3));
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectOSimulatorRegister,
                         testing::Values(1, 2, 3, 5, 6, 7, 11, 16, 28, 40, 51),
                         [](const auto& info) { return "Register" + std::to_string(info.param); });

TEST_F(ProjectOSimulatorTest, HasRoomLeftAndAFullBattery) {
  wake();
  EXPECT_EQ(read(16), reply(100));
  const Bytes memoryLeft = read(28);
  ASSERT_EQ(memoryLeft.size(), 10u);
  // 5370 is the size of the fixture's pictures together: 5000 + 300 + 70. The fourth value byte is
  // left out of the comparison.
  EXPECT_GT(memoryLeft[4] | memoryLeft[5] << 8 | memoryLeft[6] << 16, 5370);
  EXPECT_NE(read(11), reply(0));
}

// Text registers come in data packets, as C strings.
Bytes textOf(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  // The ending zero is sent and counted, so a name of 12 characters arrives as 13 bytes.
  bytes.push_back(0);
  return bytes;
}

// Reads four bytes, lowest first, and checks no bounds, so the caller must know that at + 4 is
// within the data. The top byte is cast before its shift, because as an int a byte of 0x80 or more
// would reach the sign bit.
std::uint32_t word(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST_F(ProjectOSimulatorTest, NamesTheSelectedPictureAndGivesItsInformation) {
  auto pictures = camera.pictures();
  pictures[1].name = "P0000002.JPG";
  pictures[1].fatDate = sim::fatDate(2001, 2, 3);
  // FAT times count in steps of two seconds; an even second comes through unchanged.
  pictures[1].fatTime = sim::fatTime(4, 5, 6);
  camera.setPictures(pictures);
  wake();
  host->send(select(2));
  ASSERT_EQ(host->receive(1), Bytes{ack});
  host->send(command('C', {0x04, 79}));
  EXPECT_EQ(receiveData(*host, 1), textOf("P0000002.JPG"));

  // Eight words: picture, thumbnail and sound sizes, resolution, lock,
  // time taken, animation, one unused.
  host->send(command('C', {0x04, 47}));
  const Bytes information = receiveData(*host, 1);
  // Eight words of four bytes each. Checked before the words are read, as word() doesn't look at
  // the size itself.
  ASSERT_EQ(information.size(), 32u);
  EXPECT_EQ(word(information, 0), 300u);
  EXPECT_EQ(word(information, 4), camera.thumbnailOf(pictures[1].bytes).size());
  EXPECT_EQ(word(information, 8), 0u);
  EXPECT_EQ(word(information, 16), 0u) << "not locked";
  // Seconds since 1970 with the picture's date and time taken as UTC, so the result doesn't depend
  // on the time zone of the machine.
  EXPECT_EQ(word(information, 20), 981173106u) << "2001-02-03 04:05:06";
}

TEST_F(ProjectOSimulatorTest, NamesNoPictureWithNothingSelected) {
  wake();
  for (const std::uint8_t reg : {47, 79}) {
    // These two registers describe the selected picture, so without one the answer is a single
    // refusal byte and no data packet.
    host->send(command('C', {0x04, reg}));
    EXPECT_EQ(host->receive(1), Bytes{refusal}) << int(reg);
  }
}

TEST_F(ProjectOSimulatorTest, TellsItsFirmwareAndModel) {
  wake();
  for (const std::uint8_t reg : {22, 25, 26, 27}) {
    host->send(command('C', {0x04, reg}));
    const Bytes text = receiveData(*host, 1);
    // Stops here on an empty text, since back() on an empty vector is undefined.
    ASSERT_FALSE(text.empty()) << int(reg);
    EXPECT_EQ(text.back(), 0) << int(reg);
    EXPECT_GT(text.size(), 1u) << int(reg);
  }
}

// It keeps no folders: the host's change of folder (register 84) is refused,
// and the next packet served.
TEST_F(ProjectOSimulatorTest, RefusesAChangeOfFolder) {
  wake();
  host->send(command('C', {0x03, 84, '\\'}));
  EXPECT_EQ(host->receive(1), Bytes{refusal});
  EXPECT_EQ(read(0x0A), reply(3));
}

// camsim serves a "Project 'O'" camera for each of the family's models.
class ProjectOCamsim : public testing::TestWithParam<const char*> {};

// Starts the simulator program itself, takes the device path from its first line of output and
// speaks to it over that device, which shows that each model name leads to a camera with this
// protocol.
TEST_P(ProjectOCamsim, ServesTheModel) {
  QProcess camsim;
  camsim.start(CAMSIM_PATH, QStringList{"--type", GetParam(), "--count", "2"});
  ASSERT_TRUE(camsim.waitForStarted());
  std::string path;
  ASSERT_TRUE(test::waitFor(
      [&] {
        // QProcess takes in output only while it is being waited on or an event loop runs, so each
        // round of polling has to do this.
        camsim.waitForReadyRead(10);
        // Waits for a whole line; reading earlier could give half a path.
        if (!camsim.canReadLine()) return false;
        path = camsim.readLine().trimmed().toStdString();
        return true;
      },
      std::chrono::seconds(30)));
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  SerialHost host(path);
  ASSERT_TRUE(host.isOpen());
  ASSERT_EQ(host.port().setBitRate(19200), 0);
  host.send({wakeUp});
  EXPECT_EQ(host.receive(1), Bytes{signature});
  host.send(readRegister(0x0A));
  EXPECT_EQ(host.receive(10), reply(2));
  host.send({ack});
  host.send(select(1));
  EXPECT_EQ(host.receive(1), Bytes{ack});

  // Asks the process to end. On Unix this is a signal, and one that killed the process would be
  // reported as a crash, so camsim has to catch it and leave with code 0.
  camsim.terminate();
  EXPECT_TRUE(camsim.waitForFinished(30000));
  EXPECT_EQ(camsim.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(camsim.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, ProjectOCamsim,
                         testing::Values("Agfa ePhoto", "Epson PhotoPC", "Nikon CoolPix", "Olympus",
                                         "Sanyo VPC/DSC", "Sierra SD640", "Toshiba PDR-2"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             // The model name becomes the test's name, where spaces, slashes and
                             // hyphens aren't allowed: "VPC/DSC" turns into "VPC_DSC". The cast is
                             // needed because isalnum is undefined for negative values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
