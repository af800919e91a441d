#pragma once

#include <cstdint>

#include "camera/drivers/KodakCamera.h"

// The Kodak DC25 (camera type 3): pictures in its own memory and on its
// card, addressed by number (card pictures as their number + 500), on a line
// of 8 data bits, even parity and one stop bit. It has no card commands,
// lists its pictures one by one, sends raw colour thumbnails and cannot
// delete.
class DC25Camera : public KodakCamera {
 public:
  explicit DC25Camera(CameraHost& host);

  // Opens at 9600 whatever rate is asked, then sets the line to 8/even/1.
  int openConnection(std::uint32_t speed) override;
  // Only the card-open flag: the camera has no card commands.
  int openCard() override;
  int closeCard() override;
  const char* cameraTypeName() const override;
  int getCameraInfo() override;
  // The card pictures, then the memory pictures, each after a pause of
  // 100 ms; a card picture that fails stops the whole list.
  int getImageList() override;
  int getColourThumbnail(std::uint32_t recordNumber) override;
  // Refused without a word to the camera.
  int deleteImage(std::uint32_t recordNumber) override;

 protected:
  // 0x51 (memory) or 0x61 (card) with the picture's number.
  int askForPicture(const ImageRecord& record) override;

 private:
  // Lists count pictures of one kind; false when one failed.
  bool listPictures(bool onCard, std::uint32_t count);
};
