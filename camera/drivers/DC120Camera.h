#pragma once

#include <cstdint>

#include "camera/drivers/KodakCamera.h"

// The Kodak DC120 (camera type 4): pictures in the camera's own memory
// ("\MEMORY\") and on its memory card ("\PCCARD\DC120IMG\"), ".kdc" files
// that the transfer can convert to ".jpg". It deletes nothing.
class DC120Camera : public KodakCamera {
 public:
  explicit DC120Camera(CameraHost& host);

  const char* cameraTypeName() const override;
  int getCameraInfo() override;
  // Adds one record per entry of the card's list (unless "Ignore Memory
  // Card" is set; a refused card list is skipped), then one per entry of
  // the memory's, in camera order.
  int getImageList() override;
  // Refused without a word to the camera.
  int deleteImage(std::uint32_t recordNumber) override;

 private:
  enum class Store { card, memory };
  // Reads the list of one store, of count entries, after its command was
  // accepted, and adds its records.
  int listStore(Store store, std::uint16_t count);
};
