#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/KodakFlavour.h"
#include "sim/Picture.h"
#include "sim/SimulatedCamera.h"

namespace sim {

// Faults on one reply packet: the packet'th packet of a reply (counted from
// 1; 0 for none), once (the next time it is sent) or every time.
struct PacketFault {
  std::size_t packet = 0;
  bool always = false;
};

// What the camera may be busy with before it replies.
enum class KodakWork { makingThumbnail, openingFile, readingCard };

struct KodakFaults {
  PacketFault badChecksum;
  PacketFault wrongControlByte;
  std::uint8_t controlByte = 0x02;  // sent in place of 0x01
  // A command code the camera refuses, answering refusal instead of 0xD1.
  std::optional<std::uint8_t> refusedCommand;
  std::uint8_t refusal = 0xE2;
  // The next data frames the camera answers 0xE3 although they are intact.
  int rejectedBlocks = 0;
  // Called on the camera's thread before each reply packet goes out, with
  // its number; a test can hold the camera there.
  std::function<void(std::size_t packet)> beforePacket;
  // The time the camera takes before its reply: making a thumbnail, opening
  // a file (to send or to delete it), reading the card (for its picture list
  // and when it opens it).
  std::chrono::milliseconds makingThumbnail{0};
  std::chrono::milliseconds openingFile{0};
  std::chrono::milliseconds readingCard{0};
  // Bytes of line noise the camera sends after the completion byte of its
  // next reply, once.
  std::size_t strayBytesAfterReply = 0;
  // Bytes of line noise that reach the host just before each acceptance of
  // a command, as noise picked up after the host's purge would; none of
  // them is a byte the protocol gives a meaning.
  std::size_t noiseBeforeAcceptance = 0;
  // Every picture is listed with this size (picture list, DC25 picture
  // information), whatever it holds; the file it sends stays whole.
  std::optional<std::uint32_t> listedSize;
};

// A Kodak camera of the serial protocol family, seen from the camera's side:
// 8-byte command frames accepted with 0xD1, 60-byte data frames checked and
// answered 0xD2 (or 0xE3 to have them sent again), replies in checksummed
// packets that the host answers 0xD2 or 0xE3, and the completion byte 0x00.
//
// It is as strict as a real camera: it comes up at 9600 baud with the card
// closed at power-on and after a BREAK, and keeps its speed and card across
// the host's close and open; after a speed change it needs its settling time
// (a millisecond at most) before it hears anything; it answers 0xE1 to an unknown command or a
// frame whose unused parameters are not 0 or whose last byte is not 0x1A, and 0xE2 to one it cannot
// carry out (a file command while the card is closed); a file block must name a picture exactly as
// the camera lists it; and it waits for the host within a command only for its own time-out,
// dropping meanwhile whatever is not the answer it waits for.
//
// The commands themselves are the flavour's (see KodakCommand); they are
// served through the public calls below, on the camera's thread.
class KodakSimulator final : public SimulatedCamera {
 public:
  static constexpr std::uint8_t accepted = 0xD1;
  static constexpr std::uint8_t intact = 0xD2;
  static constexpr std::uint8_t again = 0xE3;
  static constexpr std::uint8_t done = 0x00;
  static constexpr std::uint8_t unknownCommand = 0xE1;
  static constexpr std::uint8_t cannotDo = 0xE2;

  using Frame = KodakFrame;
  using Block = std::array<std::uint8_t, 58>;

  explicit KodakSimulator(const KodakFlavour& flavour = KodakFlavour::dc210());
  ~KodakSimulator() override;

  const KodakFlavour& flavour() const { return flavour_; }
  // The pictures in camera order. A name that does not fit 8 + 3 characters
  // throws std::invalid_argument.
  void setPictures(std::vector<Picture> pictures);
  std::vector<Picture> pictures() const;
  // Folders the card holds besides those a picture lies in (Picture::folder),
  // for the models that keep a tree; each name fits 8 + 3 characters, or
  // std::invalid_argument is thrown.
  void setFolders(std::vector<std::string> folders);
  std::vector<std::string> folders() const;
  void setFaults(const KodakFaults& faults);
  bool cardOpen() const;
  // How often the camera gave up waiting for the host within a command.
  int hostTimeOuts() const;

  // For the flavours' commands, on the camera's thread.

  // Answers the command frame 0xD1.
  void accept();
  // Answers the command frame with the refusal, dropping what else is on
  // the way: it belongs to the refused frame.
  void refuse(std::uint8_t refusal);
  // The data frame that follows a command, checked and answered 0xE3 until
  // it comes intact; none when the host gave up or took too long.
  std::optional<Block> receiveBlock();
  // The card picture a file block names, the block answered 0xD2; a block
  // that names none is answered 0xE2.
  std::optional<Picture> acknowledgeFileBlock(const Block& block);
  // For a flavour that looks the file up itself: the text a file block
  // names, up to its first 0x00 (the camera reads no further), none when
  // the block holds no 0x00; and the answer, 0xD2 for a file the camera
  // has, 0xE2 for none.
  static std::optional<std::string> fileBlockText(const Block& block);
  void answerFileBlock(bool known);
  // Answers a data frame that names no file (the pattern of a listing) 0xD2.
  void acknowledgeBlock();
  // Sends the reply in packets, each answered by the host; false when the
  // host did not answer in time. The completion byte is the caller's.
  bool sendReply(const std::vector<std::uint8_t>& data, std::size_t packetSize);
  // The completion byte 0x00.
  void complete();
  // The time the faults give the work.
  void work(KodakWork what);
  // Busy for the duration, hearing nothing; a BREAK cuts it short.
  void pause(std::chrono::milliseconds duration);
  // Answers the command frame 0xD1 and moves the camera to the rate as the
  // answer goes out; it hears nothing for the settling time.
  void acceptSpeed(std::uint32_t rate);
  void setCardOpen(bool open);
  // The packet size the host asked to have files sent in; the flavour's
  // at power-on.
  void setHostPacketSize(std::size_t size);
  std::size_t hostPacketSize() const;
  // Takes a card picture off the card; false when there is none of the name.
  bool removePicture(const std::string& name);
  // The size the camera lists for a file of size bytes: that, unless the
  // faults have it list another.
  std::uint32_t listedSize(std::size_t size) const;

  // Name and extension of an 8 + 3 name, each padded with blanks, as the
  // camera lists them; std::invalid_argument for a name that does not fit.
  static std::pair<std::string, std::string> listedName(const std::string& name);
  // The rate a speed code (bytes 2 and 3 of 0x41: the rate's first four
  // decimal digits in packed BCD) names.
  static std::optional<std::uint32_t> speedOf(std::uint8_t high, std::uint8_t low);

 protected:
  void reset() override;
  void serve() override;

 private:
  // Whether the frame's parameter bytes other than the command's are all 0.
  static bool unusedParametersClear(const Frame& frame, const KodakCommand& command);
  // What the host sends up to the count, before the moment.
  std::vector<std::uint8_t> readBefore(std::size_t count,
                                       std::chrono::steady_clock::time_point moment);
  std::vector<std::uint8_t> packet(const std::vector<std::uint8_t>& data, std::size_t offset,
                                   std::size_t packetSize, std::size_t number);
  void timedOut();

  const KodakFlavour flavour_;
  mutable std::mutex mutex_;
  std::vector<Picture> pictures_;
  std::vector<std::string> folders_;
  KodakFaults faults_;
  bool cardOpen_ = false;
  std::size_t hostPacketSize_ = 0;
  int hostTimeOuts_ = 0;
};

}  // namespace sim
