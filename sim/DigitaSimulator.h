#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Picture.h"
#include "sim/SimulatedCamera.h"

namespace sim {

// What one Digita camera is like. The program's model table names the type.
struct DigitaSetup {
  std::uint16_t cameraType = 1;
  // The maximum host block size it reports.
  std::uint32_t mhbs = 4096;
  // The longest packet it sends and takes; the host's offer is cut to it.
  std::uint16_t largestPacket = 1023;
  // The file bytes a portion reply carries at most; 0 for as many as asked.
  std::uint32_t portionLimit = 0;
  // Where its pictures are: drive 1, this directory.
  std::string directory = "/DCIM/100DIGIT/";
  std::uint32_t statusFlags = 0;
  std::uint32_t picturesAvailable = 40;
  // The rows of its thumbnails, 80 samples each.
  std::uint32_t thumbnailHeight = 54;
  // How long it waits for the host within an exchange before giving it up.
  std::chrono::milliseconds hostTimeout{2000};
  // After a speed change it hears nothing for this long.
  std::chrono::milliseconds settlingTime{100};

  // One of the sizes cameras report (1024 to 16384), for a camera of its own
  // each run.
  static std::uint32_t randomMhbs();
};

// How a broken camera breaks one reply.
enum class DigitaLie {
  none,
  notAReply,             // the first poll word lacks the reply flag
  shortFirstPacket,      // the first packet is shorter than the echo
  oversizedPacket,       // a packet one byte longer than the packet size
  echoBelowEight,        // the echo's length field says 4
  endsEarly,             // the echo announces 100 bytes more than come
  extraPacket,           // a packet more than the echo announced
  emptyPacket,           // an empty packet after the first
  portionBeyondArrived,  // a portion counts one byte more than it carries
  portionBeyondAsked,    // a portion carries 100 bytes more than asked for
  wrongOffset,           // a portion of another offset
  emptyPortions,         // portions that carry no byte
};

struct DigitaFaults {
  bool wrongBeaconSum = false;
  // Only this many bytes of the beacon go out at the open; the rest follow
  // just before the answer to the acknowledgement, as from a camera that
  // was slow to announce itself.
  std::optional<std::size_t> beaconSentAtOpen;
  // The result of its beacon reply; 0 accepts.
  std::uint8_t beaconResult = 0;
  // This command is answered with this result in the echo, and no data.
  std::optional<std::uint16_t> failedCommand;
  std::uint16_t result = 0x0A;
  // This command's reply data is cut to shortBytes.
  std::optional<std::uint16_t> shortCommand;
  std::size_t shortBytes = 0;
  // This command is taken in but never answered.
  std::optional<std::uint16_t> silentCommand;
  // Once it has taken in this many commands (those commands() holds), it
  // acknowledges no poll word more, as a camera that has hung.
  std::optional<std::size_t> deafAfterCommands;
  // Each portion carries a different share of what it could.
  bool unevenPortions = false;
  // Each portion is filled up to the length asked for, past what it counts.
  bool paddedPortions = false;
  // The lie, on every reply to this command (on every reply when none).
  DigitaLie lie = DigitaLie::none;
  std::optional<std::uint16_t> lieCommand;
  // The list's names fill their whole field, without a terminating zero.
  bool unterminatedNames = false;
  // The list holds this many entries fewer than the count says.
  std::size_t listedFewer = 0;
  // The list gives every picture this size, whatever it holds; its portions
  // still tell the true size.
  std::optional<std::uint32_t> listedSize;
  // The two closing bytes of each reply follow only after this long, as from
  // a camera slow to finish.
  std::chrono::milliseconds lateTrailer{0};
  // Called on the camera's thread before each reply packet goes out, with
  // its number from 1; a test can hold the camera there.
  std::function<void(std::size_t packet)> beforePacket;
};

// A camera of the Digita family, seen from the camera's side: at each open
// it sends its beacon (A5 5A, vendor, product, sum) at the speed it has; it
// takes a beacon acknowledgement (5A A5 55 00, speed, packet size twice, the
// sum) only when it adds up, answers it with the speed and the smaller of
// the two packet sizes, and moves to that speed once the answer is out,
// deaf for its settling time. Then it serves CDP commands in poll-with-length
// packets: it acknowledges a host poll word with 00 01 only when it carries
// the host's flags and a length from 12 to the packet size, checks the CDP
// header and the two closing zero bytes, and answers in packets of the
// packet size, each sent once the host has acknowledged its poll word. It
// gives an exchange up when the host keeps it waiting for its time-out, and
// answers a file it does not hold with a non-zero result. The sign-off, a
// BREAK and the power-on take it back to 9600 baud, waiting for a beacon
// acknowledgement; the host's close and open do not.
class DigitaSimulator final : public SimulatedCamera {
 public:
  static constexpr std::uint16_t unknownCommand = 0x01;
  static constexpr std::uint16_t badRequest = 0x02;
  static constexpr std::uint16_t noSuchFile = 0x03;

  // A command as the camera took it in.
  struct Command {
    std::uint16_t code;
    std::vector<std::uint8_t> data;
  };

  explicit DigitaSimulator(DigitaSetup setup = {});
  ~DigitaSimulator() override;

  const DigitaSetup& setup() const { return setup_; }
  // Names of 8 + 3 characters at most (std::invalid_argument otherwise).
  void setPictures(std::vector<Picture> pictures);
  std::vector<Picture> pictures() const;
  void setFaults(const DigitaFaults& faults);
  // The packet size agreed at the last beacon, and whether the beacon is done
  // and commands are served.
  std::uint16_t packetSize() const;
  bool negotiated() const;
  // The commands taken in, in order.
  std::vector<Command> commands() const;
  void clearCommands();
  // How often it gave up waiting for the host within an exchange.
  int hostTimeOuts() const;
  int beaconsSent() const;

  // The beacon of a camera type.
  static std::array<std::uint8_t, 7> beacon(std::uint16_t cameraType);
  // Its thumbnail of a picture: 80 x height samples of two bytes (Cb or Cr,
  // then Y), rows top first, made from the picture when it is a JPEG
  // picture.
  static std::vector<std::uint8_t> thumbnailSamples(const std::vector<std::uint8_t>& picture,
                                                    std::uint32_t height = 54);

 protected:
  void reset() override;
  void serve() override;

 private:
  struct Packet {
    std::uint16_t pollWord;
    std::vector<std::uint8_t> bytes;
  };

  std::vector<std::uint8_t> readBefore(std::size_t count,
                                       std::chrono::steady_clock::time_point moment);
  void timedOut();
  void sendBeacon();
  void serveAcknowledgement();
  void serveCommand();
  // The reply's data, or its result when it cannot be given; empty when the
  // command gets no reply.
  struct Answer {
    std::uint16_t result = 0;
    std::vector<std::uint8_t> data;
    bool reply = true;
  };
  Answer answer(std::uint16_t code, const std::vector<std::uint8_t>& data);
  Answer readFile(const std::vector<std::uint8_t>& data);
  Answer deleteFile(const std::vector<std::uint8_t>& data);
  Answer list(const std::vector<std::uint8_t>& data);
  // The picture a 52-byte file name names, if the camera holds it.
  std::optional<std::size_t> pictureNamed(const std::uint8_t* file) const;
  std::vector<Packet> packets(std::uint16_t code, const Answer& answer, DigitaLie lie) const;
  bool sendReply(const std::vector<Packet>& packets);
  DigitaLie lieFor(std::uint16_t code) const;
  // Whether it has gone deaf (DigitaFaults::deafAfterCommands).
  bool deaf() const;

  const DigitaSetup setup_;
  mutable std::mutex mutex_;
  std::vector<Picture> pictures_;
  DigitaFaults faults_;
  std::vector<Command> commands_;
  int hostTimeOuts_ = 0;
  int beacons_ = 0;
  std::uint16_t packetSize_ = 0;
  bool negotiated_ = false;
  int beaconedOpen_ = 0;
  // What is still to go of a beacon held back.
  std::vector<std::uint8_t> beaconRest_;
  std::uint32_t portions_ = 0;
};

}  // namespace sim
