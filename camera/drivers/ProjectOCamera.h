#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "camera/Camera.h"
#include "camera/drivers/ProjectOProtocol.h"

// The "Project 'O'" cameras (Agfa ePhoto, Epson PhotoPC, Nikon CoolPix,
// Olympus, Sanyo VPC/DSC, Sierra SD640, Toshiba PDR-2): woken by one byte and
// put back to sleep between requests, driven through camera registers and
// actions, sending pictures and thumbnails in checksummed data packets. The
// pictures lie in the camera's memory and are known by their number, which
// the camera closes up after a delete.
class ProjectOCamera : public Camera {
 public:
  // The wait for the power-up signature gives up after this many other
  // bytes, or after the time-out and a second more, whichever comes first.
  static constexpr std::size_t maximumBytesBeforeSignature = 4096;
  // Listing stops after this many pictures in a row that the camera would
  // not select or size: the rest of its count is not believed.
  static constexpr int maximumUnlistedInARow = 8;
  // No thumbnail is this big; a camera saying so is not asked for it.
  static constexpr std::uint32_t maximumThumbnailSize = 1u << 20;

  explicit ProjectOCamera(CameraHost& host);

  // Opens the line at 19200 baud and sends the 500 ms BREAK that puts the
  // camera to sleep there; the rate asked for is the power-up's business.
  int openConnection(std::uint32_t speed) override;
  // Wakes the camera and moves it and the port to "BAUD Rate"; at once when
  // it is awake already.
  int powerUp() override;
  // Puts the camera back to sleep at 19200 unless more requests wait.
  int powerDown() override;
  int speedSetAtPowerUp() override;
  // Moves camera and port to the rate; 0 is the power-down.
  int setSpeed(std::uint32_t speed) override;
  const char* cameraTypeName() const override;
  int getCameraInfo() override;
  // One record per picture the camera lists, named on from "Numbering
  // Resumes At" when "Remember Numbering" is set.
  int getImageList() override;
  // The JPEG thumbnail, decoded into the record; its file "t" + 7 digits +
  // ".jpg" stays only with "Keep Thumbnails".
  int getColourThumbnail(std::uint32_t recordNumber) override;
  int getGrayscaleThumbnail(std::uint32_t recordNumber) override;
  int transferImage(std::uint32_t recordNumber) override;
  // Deletes the picture the record's camera number selects, after checking
  // that it is the one the list knows, then numbers the later ones down as
  // the camera does. When the camera takes the delete but never says it is
  // done, its picture count tells whether the picture went; when that
  // cannot tell, every picture request is refused until the list is read
  // again.
  int deleteImage(std::uint32_t recordNumber) override;

  int writeRegister(std::uint8_t reg, std::uint32_t value, int speedPacket = 0);
  int readRegister(std::uint8_t reg, std::uint32_t& value);
  // The register's low 16 bits.
  int readRegister16(std::uint8_t reg, std::uint16_t& value);
  // accepted, when given, tells whether the camera acknowledged the action
  // (0x06), whatever came after.
  int sendAction(std::uint8_t action, bool* accepted = nullptr);
  // One data packet into buffer, answered 0x06 when good; at most room data
  // bytes may come (the rest of the picture), and the packet that brings
  // the last of them is the one marked last. length is what it carried.
  int receiveDataPacket(std::span<std::uint8_t, projectO::packetDataSize> buffer, std::size_t room,
                        std::size_t& length);

  // "t" + the record number in 7 digits + ".jpg".
  static std::string thumbnailFileName(std::int32_t recordNumber);

 private:
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  // Data packets until total bytes have come, each handed to sink, with the
  // progress shown; 0 at the first bad packet or a sink that fails.
  int receiveData(const Sink& sink, std::uint32_t total);
  // Writes a command packet, the line cleared of what a reply given up may
  // still bring.
  int sendPacket(std::span<const std::uint8_t> packet);
  void clearLine();
  bool awaitSignature();
  // After a delete taken but not reported done: whether the camera's count
  // shows the picture gone. When it does not, picture requests are refused.
  bool deletedAfterAll(std::uint32_t cameraNumber);
  // Refuses the data packet that has just come: 0x11, as for a bad sum.
  void refusePacket();
  void pause();

  // The camera may still be sending what the driver gave up reading.
  bool lineDirty_ = false;
};
