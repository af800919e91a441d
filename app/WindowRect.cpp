/*
 * Converts between Qt's rectangles, measured downwards from the top, and the profile's corners,
 * measured upwards from the bottom. Reading and applying a widget's rectangle both go through the
 * height of its screen, so a rectangle returns to the same place only if that height is unchanged.
 */
#include "app/WindowRect.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

int screenHeight(const QWidget& widget) {
  const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

}  // namespace

// With height 1080, the corners (100, 200) and (500, 600) give x 100, y 480 and a size of 400 by
// 400.
QRect WindowRect::geometry(int height) const {
  const int left = std::min(x1, x2);
  const int right = std::max(x1, x2);
  const int bottom = std::min(y1, y2);
  const int top = std::max(y1, y2);
  return QRect(left, height - top, right - left, top - bottom);
}

// Adds the height to y instead of using QRect::bottom(), which is one less, so that geometry()
// reverses this exactly.
WindowRect WindowRect::fromGeometry(const QRect& geometry, int height) {
  return {geometry.x(), height - (geometry.y() + geometry.height()),
          geometry.x() + geometry.width(), height - geometry.y()};
}

WindowRect WindowRect::read(const platform::Profile& profile, const std::string& application) {
  WindowRect rect;
  rect.x1 = profile.integer(application, "x1");
  rect.y1 = profile.integer(application, "y1");
  rect.x2 = profile.integer(application, "x2");
  rect.y2 = profile.integer(application, "y2");
  return rect;
}

void WindowRect::write(platform::Profile& profile, const std::string& application) const {
  platform::Profile::Batch batch(profile);
  profile.setInteger(application, "x1", x1);
  profile.setInteger(application, "y1", y1);
  profile.setInteger(application, "x2", x2);
  profile.setInteger(application, "y2", y2);
  // Reached only when all four edges have been set.
  batch.commit();
}

WindowRect WindowRect::of(const QWidget& widget) {
  const bool normal =
      !(widget.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  const QRect geometry = normal ? widget.geometry() : widget.normalGeometry();
  return fromGeometry(geometry, screenHeight(widget));
}

void WindowRect::applyTo(QWidget& widget) const {
  widget.setGeometry(geometry(screenHeight(widget)));
}
