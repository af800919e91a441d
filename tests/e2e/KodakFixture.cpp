/*
 * Sets up what the end-to-end tests share: a simulated camera, a temporary folder with a settings
 * file, and the main window that uses both. startCamera has to come before startProgram, which
 * writes the camera's device path into the settings, and connect() needs the window. The remaining
 * methods send requests to the camera thread or wait for and read what the program shows, logs and
 * saves.
 */
#include "tests/e2e/KodakFixture.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "app/DebugWindow.h"
#include "app/ImageContainer.h"
#include "camera/Camera.h"
#include "camera/CameraThread.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "tests/support/Wait.h"

void KodakFixture::SetUp() {
  ASSERT_TRUE(folder.isValid());
  // The program makes the transfer folder its current directory.
  previousDirectory = QDir::currentPath();
  // Answers message boxes with their default button, since nobody is there to click and an open
  // box would stall the test.
  platform::setMessageBoxHandler(
      [](const platform::MessageBoxRequest& request) { return request.defaultButton; });
}

void KodakFixture::TearDown() {
  // The window goes first, while the simulator it talks to still exists and message boxes are
  // still answered.
  window.reset();
  camera.reset();
  platform::setMessageBoxHandler({});
  QDir::setCurrent(previousDirectory);
}

void KodakFixture::startCamera(std::vector<sim::Picture> pictures,
                               const sim::KodakFlavour& flavour) {
  camera = std::make_unique<sim::KodakSimulator>(flavour);
  camera->setPictures(std::move(pictures));
  camera->start();
}

MainWindow& KodakFixture::startProgram(const std::function<void(ConnectionSettings&)>& adjust) {
  const std::string profileName = pathOf("PHOVA.INI");
  {
    // The block ends the profile before the window is given the same file.
    platform::Profile profile(profileName);
    ConnectionSettings settings(profile);
    settings.advancedCOMPort = 1;
    settings.advancedCOMPortName = camera->devicePath();
    settings.directory = folder.path().toStdString() + "/";
    settings.baudRate = 115200;
    settings.timeout = 1;
    settings.pauseAfterBaudChange = 0;
    settings.pauseBetweenCommands = 0;
    settings.automaticallyConnect = 0;
    settings.autoDownloadThumbnails = 0;
    settings.autoTransferImages = 0;
    settings.deleteAfterTransfer = 0;
    // Runs after the defaults and before saving, so a test's own values win.
    if (adjust) adjust(settings);
    settings.save();
    for (const auto& [key, value] : {std::pair{"x1", 100},
                                     {"y1", 100},
                                     {"x2", 800},
                                     {"y2", 600},
                                     {"debug", debugWindowOpen ? 1 : 0}}) {
      profile.setInteger("PHOVA Main Window", key, value);
    }
  }
  window = std::make_unique<MainWindow>(profileName);
  return *window;
}

bool KodakFixture::connect() {
  // Waits for the menu item first, because the program may not be ready to connect right after its
  // start.
  if (!test::waitFor([this] { return window->menuItem(connectCommand)->isEnabled(); })) {
    return false;
  }
  window->command(connectCommand);
  if (!waitForIdle() || !window->isConnected()) return false;
  // The view hears of the new records through posted notifications.
  const auto count = static_cast<int>(window->imageStore.count());
  return test::waitFor([&] { return window->container->model()->rowCount() == count; });
}

bool KodakFixture::waitForIdle(std::chrono::milliseconds timeout) {
  // True at once if nothing is pending, so the request has to be queued before this wait.
  return test::waitFor([this] { return window->pendingCount() == 0; }, timeout);
}

void KodakFixture::queue(int request, std::uint32_t recordNumber) {
  window->cameraThread->camera()->queueRequest(request, recordNumber);
}

std::vector<ImageStore::RecordPtr> KodakFixture::records() const {
  return window->imageStore.records();
}

std::string KodakFixture::status() const { return window->statusField->text().toStdString(); }

bool KodakFixture::waitForStatus(const std::string& text) {
  return test::waitFor([&] { return status() == text; });
}

std::vector<std::string> KodakFixture::logLines() const {
  // Without a debug window there are no lines, so logged() is false whatever happened; a check
  // that a line is absent needs debugWindowOpen set before startProgram.
  if (!window->debugWindow) return {};
  return window->debugWindow->lines();
}

bool KodakFixture::logged(const std::string& line) const { return countLogged(line) > 0; }

int KodakFixture::countLogged(const std::string& line) const {
  const auto lines = logLines();
  // Only whole lines count, not parts of them.
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::string KodakFixture::pathOf(const std::string& fileName) const {
  return folder.path().toStdString() + "/" + fileName;
}

bool KodakFixture::fileExists(const std::string& fileName) const {
  return std::ifstream(pathOf(fileName)).good();
}

std::vector<std::uint8_t> KodakFixture::fileBytes(const std::string& fileName) const {
  std::ifstream in(pathOf(fileName), std::ios::binary);
  // A missing file gives no bytes, just like an empty one; fileExists tells them apart.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<sim::Picture> KodakFixture::pictures(const std::vector<std::size_t>& sizes,
                                                 std::uint32_t seed) {
  // The same seed and sizes give the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<sim::Picture> made;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    sim::Picture picture;
    const std::string digits = std::to_string(i + 1);
    // Five digits, as in DCP00001.JPG for i = 0, fill the eight characters of a short name. More
    // than 99999 pictures would make the unsigned subtraction wrap.
    picture.name = "DCP" + std::string(5 - digits.size(), '0') + digits + ".JPG";
    // Days run from 1 to 28 and hours from 9 to 20, then repeat: i = 28 is day 1 again, at
    // 13:17:42. The seconds are even because FAT times count in steps of two.
    picture.fatDate = sim::fatDate(2001, 3, static_cast<int>(1 + i % 28));
    picture.fatTime = sim::fatTime(9 + static_cast<int>(i % 12), 17, 42);
    picture.bytes.resize(sizes[i]);
    std::generate(picture.bytes.begin(), picture.bytes.end(),
                  [&random] { return static_cast<std::uint8_t>(random()); });
    made.push_back(std::move(picture));
  }
  return made;
}
