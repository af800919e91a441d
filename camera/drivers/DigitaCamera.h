#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "camera/Camera.h"
#include "camera/drivers/DigitaProtocol.h"

class ImageRecord;

// The cameras served as "Digita" (camera types 1, 8, 10, 11 and 13): a beacon
// at each open that sets speed and packet size, then CDP commands and their
// replies in poll-with-length packets. Pictures are read in portions of the
// camera's maximum host block size ("mhbs"), each straight into the file.
class DigitaCamera : public Camera {
 public:
  // What a reply to a command without a larger answer may hold; the picture
  // list and the file portions have their own bounds.
  static constexpr std::size_t shortReplyLimit = 1 << 16;
  // A portion is never asked for longer than this, whatever the camera's
  // "mhbs": the reply is held in memory.
  static constexpr std::uint32_t longestPortion = 1 << 20;

  explicit DigitaCamera(CameraHost& host);

  // Opens the line and runs the beacon negotiation: the camera's speed and
  // packet size, the port moved to that speed.
  int openConnection(std::uint32_t speed) override;
  // Tells the camera the connection ends; its reply is not read.
  int signOff() override;
  // Changes nothing: only the beacon sets the speed.
  int setSpeed(std::uint32_t speed) override;
  // "Digita" for all five types.
  const char* cameraTypeName() const override;
  // Status, the "mhbs" and the picture count.
  int getCameraInfo() override;
  // One record per picture the camera counts, as far as its list holds them.
  int getImageList() override;
  // The camera's 80 x 54 thumbnail in grey levels, in the middle of the
  // record's bitmap.
  int getColourThumbnail(std::uint32_t recordNumber) override;
  int getGrayscaleThumbnail(std::uint32_t recordNumber) override;
  // Portion after portion into a staged file, put in place when whole; queues
  // the delete only then, when "Delete After Transfer" is set.
  int transferImage(std::uint32_t recordNumber) override;
  int deleteImage(std::uint32_t recordNumber) override;

  // One CDP command in one poll-with-length packet. Stale bytes on the line
  // are dropped first, and a poll word the camera does not answer is sent
  // once more: it may have been taken for the acknowledgement of a packet
  // of a reply the camera was still in.
  int sendCommand(std::uint16_t command, std::span<const std::uint8_t> data = {});
  // One reply into data (resized to the reply's data). Base and total steer
  // the progress shown, for a reply that is part of a larger transfer; a
  // reply announcing more than limit bytes is refused unread.
  int readReply(std::vector<std::uint8_t>& data, std::uint32_t progressBase = 0,
                std::uint32_t progressTotal = 0, std::size_t limit = shortReplyLimit);

  std::uint16_t packetSize() const { return packetSize_; }
  std::uint32_t mhbs() const { return mhbs_; }

 private:
  // Purges the line as purgeInput does, telling the filter what it read.
  void purgeBeacon(digita::BeaconFilter& filter);
  void dropStaleInput();
  // The record's name in the camera; none (logged) when it does not fit.
  std::optional<digita::FileNameBytes> cameraFile(const ImageRecord& record);
  // The length asked for in each read request.
  std::uint32_t portionLength() const;

  // Offered at each beacon; the camera's answer replaces it and is offered
  // at the next.
  std::uint16_t packetSize_ = digita::defaultPacketSize;
  std::uint32_t mhbs_ = 0;
};
