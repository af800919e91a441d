#pragma once

#include <QRect>
#include <cstdint>
#include <string>

#include "platform/Profile.h"

class QWidget;

// Window rectangles as the profile keeps them: "x1", "y1", "x2", "y2" are the
// left, bottom, right and top edges in desktop coordinates (origin at the
// bottom left of the screen, y upwards).
struct WindowRect {
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t x2 = 0;
  std::int32_t y2 = 0;

  // The widget geometry between the corners, whichever order they come in.
  QRect geometry(int screenHeight) const;
  static WindowRect fromGeometry(const QRect& geometry, int screenHeight);

  // Reads the four keys (throwing platform::Exception when one is missing).
  static WindowRect read(const platform::Profile& profile, const std::string& application);
  void write(platform::Profile& profile, const std::string& application) const;

  // The widget's rectangle: its normal geometry while minimised or maximised.
  static WindowRect of(const QWidget& widget);
  void applyTo(QWidget& widget) const;
};
