#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/Picture.h"
#include "sim/SimulatedCamera.h"

namespace sim {

// A fault on the data packets of a reply: the packet'th one (counted from 1;
// 0 for none), once (the next reply that has it) or in every reply.
struct ProjectOPacketFault {
  std::size_t packet = 0;
  bool always = false;
};

struct ProjectOFaults {
  // Data packets sent with a sum one too high.
  ProjectOPacketFault badSum;
  // The first data packet of the next reply declares this many data bytes
  // and carries them (the picture's, then zeros), once.
  std::optional<std::uint16_t> declaredLength;
  // The reply to a read of this register carries a wrong sum.
  std::optional<std::uint8_t> badReplySum;
  // Register replies begin with these four bytes instead of 03 00 04 00.
  std::optional<std::array<std::uint8_t, 4>> replyHeader;
  // Reads and writes of this register are refused (0x15).
  std::optional<std::uint8_t> refusedRegister;
  // Selecting this picture number is refused.
  std::optional<std::uint32_t> refusedSelection;
  // This action is refused.
  std::optional<std::uint8_t> refusedAction;
  // An action is accepted (0x06) but its 0x05 never comes.
  bool actionNeverDone = false;
  // An action's 0x05 comes only when the host, tired of waiting, sends
  // again: just ahead of the answer to that.
  bool actionDoneLate = false;
  // What the registers 0x0A, 0x0C and 0x0D say instead of the truth.
  std::optional<std::uint32_t> reportedCount;
  std::optional<std::uint32_t> reportedPictureSize;
  std::optional<std::uint32_t> reportedThumbnailSize;
  // Bytes of noise (never 0x15) before the power-up signature.
  std::size_t noiseBeforeSignature = 0;
  // After the wake-up byte: noise at the line's pace, and never the
  // signature, until a BREAK or the host's close.
  bool endlessNoise = false;
  // How long deleting a picture takes, between the 0x06 and the 0x05.
  std::chrono::milliseconds deleting{20};
  // The last data packet of a reply is headed 02 00, as if more followed.
  bool lastMarkedMore = false;
  // Called on the camera's thread before each data packet goes out, with
  // its number from 1; a test can hold the camera there.
  std::function<void(std::size_t packet)> beforePacket;
};

// A "Project 'O'" camera seen from the camera's side. It sleeps at 19200 baud
// at power-on, after a BREAK, after a write of speed code 0 and, given an
// idle time-out, once it has heard nothing for that long; asleep, it
// hears only the wake-up byte 0x00, which it answers with the signature 0x15,
// and a speed write (an "S" packet), which wakes it at that speed. Awake it
// takes command packets (1B, "C" or "S", the payload's length, the payload,
// its 16-bit sum): register writes and actions answered 0x06 (an action
// 0x05 once done), register reads answered with a register reply the host
// must answer 0x06, and the send commands answered with data packets of at
// most 2048 bytes, headed 02 00 while more follow and 03 00 on the last, each
// answered 0x06 by the host, or 0x11, which ends the reply. Registers: 0x04
// the selected picture (1 to the count, 0 for none), 0x0A the count, 0x0C
// and 0x0D the selected picture's size and its JPEG thumbnail's, 0x11 the
// speed code (0 power-down, 1-6 for 9600 to 230400); the settings, clock,
// pictures left, battery and memory left registers of the family's table
// and two more that hosts read (40, 51). Read as text in data packets (04
// and the register): 0x0E and 0x0F the picture and its thumbnail, 0x2F the
// picture's information, 0x4F its file name, 0x16, 0x19, 0x1A and 0x1B the
// camera's ID, serial number, firmware and model, each a C string. It has
// no folders: a change of folder (0x54) is refused. Action 7 deletes the
// selected picture and numbers the later ones down.
//
// It is as strict as a real camera: a command packet it does not take (a
// wrong sum, a kind or register or value it does not know, a picture not
// selected) is answered 0x15; it moves to the new speed of a speed write as
// its acknowledgement goes out, and then hears nothing for its settling time
// (none unless a test sets one); within a command
// it waits for the host only for its own time-out, dropping whatever is not
// the answer it waits for (a new packet's 0x1B ends the wait: the host has
// given the reply up).
class ProjectOSimulator final : public SimulatedCamera {
 public:
  static constexpr std::uint8_t wakeUp = 0x00;
  static constexpr std::uint8_t signature = 0x15;
  static constexpr std::uint8_t acknowledge = 0x06;
  static constexpr std::uint8_t done = 0x05;
  static constexpr std::uint8_t packetBad = 0x11;
  static constexpr std::uint8_t refusal = 0x15;
  static constexpr std::size_t packetData = 2048;

  struct Timing {
    std::chrono::milliseconds hostTimeout{2000};
    std::chrono::milliseconds settlingTime{0};
  };

  explicit ProjectOSimulator(Timing timing);
  ProjectOSimulator() : ProjectOSimulator(Timing{}) {}
  ~ProjectOSimulator() override;

  // The pictures, numbered from 1 in this order.
  void setPictures(std::vector<Picture> pictures);
  std::vector<Picture> pictures() const;
  void setFaults(const ProjectOFaults& faults);
  // Awake and hearing nothing for this long, it falls asleep at 19200 on its
  // own, as cameras do after their idle time; never when none (at first).
  void setIdleTimeout(std::optional<std::chrono::milliseconds> timeout);
  // The size of the JPEG thumbnails it makes (160 x 120 unless set).
  void setThumbnailSize(int width, int height);
  // The thumbnail it sends for a picture's bytes.
  std::vector<std::uint8_t> thumbnailOf(const std::vector<std::uint8_t>& pictureBytes) const;

  bool awake() const;
  int wakeUps() const;
  int powerDowns() const;
  // How often it fell asleep on its own.
  int idleSleeps() const;
  int refusals() const;
  // How often it gave up waiting for the host within a command.
  int hostTimeOuts() const;

 protected:
  void reset() override;
  void serve() override;

 private:
  struct Command {
    std::uint8_t kind;
    std::vector<std::uint8_t> payload;
  };

  // The rest of a command packet after its 0x1B; none when it does not come
  // whole in time, or declares more than any command holds.
  std::optional<Command> readCommand(bool awake);
  void answer(const Command& command);
  void writeRegister(const Command& command);
  void readRegister(std::uint8_t reg);
  // What the camera's settings, battery and card registers read; none for
  // a register it does not have.
  std::optional<std::uint32_t> settingRegister(std::uint8_t reg) const;
  // The selected picture's information; none without a selection.
  std::optional<std::vector<std::uint8_t>> fileInformation();
  void action(std::uint8_t number);
  void send(std::uint8_t what);
  void sendData(const std::vector<std::uint8_t>& data);
  void wakeUpAnswer();
  void refuse();
  // Waits for 0x06 or 0x11; a 0x1B is kept as the next packet's start.
  std::optional<std::uint8_t> awaitAnswer();
  void timedOut();
  // How long to wait for the host before it may fall asleep.
  std::chrono::milliseconds untilIdle() const;
  void sleepIfIdle();
  std::vector<std::uint8_t> noise(std::size_t count);
  // The selected picture's bytes and thumbnail; none without a selection.
  std::optional<std::vector<std::uint8_t>> selectedBytes(bool thumbnail);

  const Timing timing_;
  mutable std::mutex mutex_;
  std::vector<Picture> pictures_;
  ProjectOFaults faults_;
  int thumbnailWidth_ = 160;
  int thumbnailHeight_ = 120;
  bool awake_ = false;
  std::uint32_t selected_ = 0;
  int wakeUps_ = 0;
  int powerDowns_ = 0;
  int refusals_ = 0;
  int hostTimeOuts_ = 0;
  std::optional<std::chrono::milliseconds> idleTimeout_;
  int idleSleeps_ = 0;
  std::uint32_t noiseSeed_ = 1;
  // The camera thread's own.
  std::optional<std::uint8_t> nextStart_;
  std::chrono::steady_clock::time_point lastBusy_ = std::chrono::steady_clock::now();
  std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> thumbnailCache_;
};

}  // namespace sim
