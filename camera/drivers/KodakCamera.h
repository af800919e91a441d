#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "camera/Camera.h"

class ImageRecord;

// The base of the Kodak serial-protocol drivers: 8-byte command frames
// acknowledged with 0xD1, 58-byte blocks in checksummed data frames, reply
// packets with an XOR checksum, and the picture operations every Kodak model
// shares. The models give the type name, the camera information and the
// picture list.
class KodakCamera : public Camera {
 public:
  // A data frame the camera rejects, or a reply packet that fails its
  // checksum, is sent again at most this many times in a row; one more
  // failure fails the operation.
  static constexpr int maximumResends = 4;

  explicit KodakCamera(CameraHost& host);

  // Opens the line, then wakes the camera with a BREAK, a pause and a purge.
  int openConnection(std::uint32_t speed) override;
  int openCard() override;
  int closeCard() override;
  // Moves camera and port to the rate (unlisted rates become 9600).
  int setSpeed(std::uint32_t speed) override;
  int getColourThumbnail(std::uint32_t recordNumber) override;
  int getGrayscaleThumbnail(std::uint32_t recordNumber) override;
  // Saves the picture as "Directory" + its file name, flushed to the disk and
  // dated; queues its delete when "Delete After Transfer" is set.
  int transferImage(std::uint32_t recordNumber) override;
  int deleteImage(std::uint32_t recordNumber) override;

  // Sends one command frame and waits for its acceptance. Stale bytes on the
  // line go first; after a reply that was given up, the line must go quiet
  // first, and a frame the camera did not answer is sent once more. A byte
  // that is no answer of the camera is line noise: logged, and the wait
  // goes on within the time-out.
  int sendCommand(std::uint8_t command, std::uint8_t parameter2 = 0, std::uint8_t parameter3 = 0,
                  std::uint8_t parameter4 = 0, std::uint8_t parameter5 = 0,
                  std::uint8_t parameter6 = 0, std::uint8_t parameter1 = 0);
  // Sends one data frame; length must be 58.
  int writePacket(const std::uint8_t* block, std::size_t length);
  // Reads a reply of length bytes into destination in packets of packetSize,
  // then waits for the completion byte.
  int readPackets(std::uint8_t* destination, std::size_t length, std::size_t packetSize);
  // The same, handing the data of each good packet to sink as it arrives; a
  // sink that returns false ends the reply with failure.
  using PacketSink = std::function<bool(std::span<const std::uint8_t>)>;
  int readPackets(const PacketSink& sink, std::size_t length, std::size_t packetSize);

  // Writes the ".jpg" beside the transferred ".kdc" picture at path (size
  // bytes from the list): a JFIF start, then the picture's JPEG stream with
  // its byte pairs put back in order. The ".kdc" stays as it is; the ".jpg"
  // appears whole or not at all. Runs at the regular priority, and gives the
  // thread its own back on every path.
  void convertKdcToJpg(const std::string& path, std::uint32_t size);

 protected:
  // The transfer's request for the record's picture, up to the camera's
  // acceptance: command 0x9A and the record's file block. A model that
  // addresses its pictures otherwise asks its own way.
  virtual int askForPicture(const ImageRecord& record);
  // The command, then the data frame naming the record's camera file. A name
  // that does not fit the file block is refused before anything is sent.
  int sendFileCommand(std::uint8_t command, const ImageRecord& record, std::uint8_t parameter4 = 0);

 private:
  // Drops what waits on the line (logging it); after a reply given up, waits
  // first until the camera has been silent for the time-out.
  void resynchronise(bool afterAbandonedReply);
  // Waits for the camera's answer to a frame, within the time-out: the
  // expected byte gives 1, another answer 0; line noise is logged and
  // skipped. received gets the answer (0 when none came).
  int waitForAnswer(std::uint8_t expected, std::uint8_t* received);
  // Whether nothing more comes for a few character times after a reply.
  bool lineStaysQuiet();

  // The camera may still be in a reply the driver gave up: it waits for an
  // answer to its last packet and takes nothing else meanwhile.
  bool replyAbandoned_ = false;
  // The priority class the connection thread was raised to as the driver was
  // made ("Use Highest Priority" then), for the conversion to give back.
  const bool highestPriority_;

  // Reads the thumbnail reply of the given kind into reply; gives the record,
  // or none when any step fails.
  std::shared_ptr<ImageRecord> readThumbnail(std::uint32_t recordNumber, std::uint8_t kind,
                                             std::span<std::uint8_t> reply);
};
