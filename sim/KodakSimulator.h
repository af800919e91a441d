#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
};

// A Kodak camera of the serial protocol family, seen from the camera's side:
// 8-byte command frames accepted with 0xD1, 60-byte data frames checked and
// answered 0xD2 (or 0xE3 to have them sent again), replies in checksummed
// packets that the host answers 0xD2 or 0xE3, and the completion byte 0x00.
// It comes up at 9600 baud at every open of the port.
class KodakSimulator final : public SimulatedCamera {
 public:
  static constexpr std::uint8_t accepted = 0xD1;
  static constexpr std::uint8_t intact = 0xD2;
  static constexpr std::uint8_t again = 0xE3;
  static constexpr std::uint8_t done = 0x00;

  explicit KodakSimulator(const KodakFlavour& flavour = KodakFlavour::dc210());
  ~KodakSimulator() override;

  const KodakFlavour& flavour() const { return flavour_; }
  // The pictures in camera order. A name that does not fit 8 + 3 characters
  // throws std::invalid_argument.
  void setPictures(std::vector<Picture> pictures);
  std::vector<Picture> pictures() const;
  void setFaults(const KodakFaults& faults);
  bool cardOpen() const;

 protected:
  void reset() override;
  void serve() override;

 private:
  using Frame = std::array<std::uint8_t, 8>;
  using Block = std::array<std::uint8_t, 58>;

  bool accepts(std::uint8_t command) const;
  void sendInformation();
  void sendList();
  void sendFile();
  void deleteFile();
  void sendThumbnail(std::uint8_t kind);
  void setCard(bool open);
  // The data frame that follows a command; empty when none came.
  std::optional<Block> receiveBlock();
  // The picture a file block names; answers the data frame either way.
  std::optional<Picture> acknowledgeBlock(const Block& block);
  // Sends the reply in packets, each answered by the host, then the
  // completion byte; false when the host gave up.
  bool sendReply(const std::vector<std::uint8_t>& data, std::size_t packetSize);
  std::vector<std::uint8_t> packet(const std::vector<std::uint8_t>& data, std::size_t offset,
                                   std::size_t packetSize, std::size_t number);

  const KodakFlavour& flavour_;
  mutable std::mutex mutex_;
  std::vector<Picture> pictures_;
  KodakFaults faults_;
  bool cardOpen_ = false;
};

}  // namespace sim
