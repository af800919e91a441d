#pragma once

#include "camera/drivers/KodakCamera.h"

// The Kodak DC200, DC210 and DC215 (camera types 5, 6 and 7): pictures on
// the memory card only, in "\PCCARD\DCIMAGES\".
class DC210Camera : public KodakCamera {
 public:
  explicit DC210Camera(CameraHost& host);

  // "Kodak DC210" for all three types.
  const char* cameraTypeName() const override;
  int getCameraInfo() override;
  // Adds one record per picture on the card, in camera order, with the
  // camera's names as they stand (blanks kept).
  int getImageList() override;
};
