/*
 * Builds a main window over a temporary folder and takes it down again. SetUp first switches the
 * current directory and the answers to message boxes; a test then writes its profile and calls
 * start, since the window is given the profile's path when it is made. TearDown destroys the
 * window before it puts back both process-wide settings.
 */
#include "tests/app/WindowFixture.h"

#include <QDir>
#include <fstream>
#include <sstream>
#include <utility>

#include "app/DebugWindow.h"
#include "camera/CameraThread.h"
#include "platform/MessageBox.h"
#include "tests/support/Files.h"

void WindowFixture::SetUp() {
  previousDirectory = QDir::currentPath();
  QDir::setCurrent(dir.path());
  platform::setMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
    ++boxes;
    return request.buttons == platform::MessageBoxRequest::Buttons::ok
               ? platform::MessageBoxRequest::Answer::ok
               : request.defaultButton;
  });
}

void WindowFixture::TearDown() {
  stop();
  // The handler holds a pointer to this fixture, so it must not outlive it.
  platform::setMessageBoxHandler({});
  QDir::setCurrent(previousDirectory);
}

std::string WindowFixture::path(const std::string& name) const {
  return dir.path().toStdString() + "/" + name;
}

void WindowFixture::writeProfile(const std::string& text) {
  std::ofstream(path("PHOVA.INI"), std::ios::binary) << text;
}

void WindowFixture::writeKnownProfile(int debug, const std::string& extra) {
  writeProfile("[PHOVA Main Window]\nx1 = 100\ny1 = 100\nx2 = 700\ny2 = 500\ndebug = " +
               std::to_string(debug) + "\n" + extra);
}

MainWindow& WindowFixture::start() {
  window = std::make_unique<MainWindow>(path("PHOVA.INI"));
  // The window's tests run without the camera connection thread, whose
  // start-up lines would otherwise come in between theirs.
  std::unique_ptr<CameraThread>(std::exchange(window->cameraThread, nullptr)).reset();
  return *window;
}

void WindowFixture::stop() { window.reset(); }

std::vector<std::string> WindowFixture::debugLines() const {
  // An empty result can also mean that there is no window or no debug window.
  if (!window || !window->debugWindow) return {};
  return window->debugWindow->lines();
}

std::string WindowFixture::readFile(const std::string& name) const {
  return test::readFile(path(name));
}
