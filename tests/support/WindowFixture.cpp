/*
 * Runs a real main window over a temporary folder and lets tests reach its camera thread, logs and
 * records. SetUp() makes the folder current and installs the message box handler before a test
 * creates the window with start() or startProgram(). The camera thread can then be swapped for one
 * with a scripted driver. Requests go in through queue() or menu commands, and the wait functions
 * poll the window until the work is done. Helpers that reach into the window need one of the start
 * functions first.
 */
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "app/DebugWindow.h"
#include "app/ImageContainer.h"
#include "app/MenuTable.h"
#include "camera/CameraThread.h"
#include "platform/Profile.h"
#include "tests/support/Files.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"

namespace test {

void WindowFixture::SetUp() {
  ASSERT_TRUE(dir.isValid());
  previousDirectory = QDir::currentPath();
  QDir::setCurrent(dir.path());
  platform::setMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
    boxes.push_back(request);
    return answerBox ? answerBox(request) : request.defaultButton;
  });
}

// The window goes first, while the simulator whose device it may use still exists and the box
// handler still records what closing it raises. The handler captures this, so it must be removed
// before the fixture dies.
void WindowFixture::TearDown() {
  window.reset();
  simulator_.reset();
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

// Leaves window->cameraThread null, so queue() can be used only after serveTestCamera() or
// restartCameraThread() has put a thread in.
MainWindow& WindowFixture::start() {
  window = std::make_unique<MainWindow>(path("PHOVA.INI"));
  // Its start-up lines would otherwise come in between the test's.
  deleteCameraThread();
  return *window;
}

void WindowFixture::stop() { window.reset(); }

MainWindow& WindowFixture::startProgram(const std::function<void(ConnectionSettings&)>& adjust) {
  const std::string profileName = path("PHOVA.INI");
  {
    // The inner scope destroys this Profile before the window is built on the same file.
    platform::Profile profile(profileName);
    ConnectionSettings settings(profile);
    // Without startSimulator() the port settings stay as ConnectionSettings read them.
    if (simulator_) {
      settings.advancedCOMPort = 1;
      settings.advancedCOMPortName = simulator_->devicePath();
    }
    settings.directory = path("");
    settings.baudRate = 115200;
    settings.timeout = 1;
    settings.automaticallyConnect = 0;
    settings.autoDownloadThumbnails = 0;
    settings.autoTransferImages = 0;
    settings.deleteAfterTransfer = 0;
    // Comes after the presets and before save(), so a test can override each of them and the
    // window starts with the result.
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

// Without a window or a debug window there are no lines, so logged() is false and waitForLine()
// runs to its time-out.
std::vector<std::string> WindowFixture::lines() const {
  if (!window || !window->debugWindow) return {};
  return window->debugWindow->lines();
}

bool WindowFixture::logged(const std::string& line) const { return countLogged(line) > 0; }

int WindowFixture::countLogged(const std::string& line) const { return occurrences(lines(), line); }

bool WindowFixture::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  return waitFor([&] { return logged(line); }, timeout);
}

// Splits the log at CR LF and leaves out a last line that has no line end yet. Cutting 11
// characters turns "[12:34:56] Hello" into "Hello"; a shorter line stays whole.
std::vector<std::string> WindowFixture::fileLines() const {
  std::vector<std::string> result;
  const std::string all = readFile("PHOVA.LOG");
  constexpr std::size_t stampLength = 11;  // "[HH:MM:SS] "
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find("\r\n", start);
    if (end == std::string::npos) break;
    const std::string line = all.substr(start, end - start);
    result.push_back(line.size() >= stampLength ? line.substr(stampLength) : line);
    start = end + 2;
  }
  return result;
}

std::string WindowFixture::readFile(const std::string& name) const {
  return test::readFile(path(name));
}

bool WindowFixture::fileExists(const std::string& name) const {
  return std::filesystem::exists(path(name));
}

std::vector<std::uint8_t> WindowFixture::fileBytes(const std::string& name) const {
  const std::string bytes = readFile(name);
  return {bytes.begin(), bytes.end()};
}

void WindowFixture::deleteCameraThread() { window->cameraThread.reset(); }

void WindowFixture::restartCameraThread() {
  // The assignment below would build the new thread while the old one still lived, so the old one
  // is deleted first.
  deleteCameraThread();
  window->cameraThread = std::make_unique<CameraThread>(*window);
  window->cameraThread->start();
}

TestCamera& WindowFixture::serveTestCamera(std::shared_ptr<TestCamera::Script> script) {
  deleteCameraThread();
  window->cameraThread = std::make_unique<CameraThread>(
      *window, [script](CameraHost& host) { return std::make_unique<TestCamera>(host, script); });
  window->cameraThread->start();
  // camera() is null until the new thread has made its driver. The cast below holds because the
  // factory makes nothing but a TestCamera.
  EXPECT_TRUE(waitFor([this] { return window->cameraThread->camera() != nullptr; }));
  return static_cast<TestCamera&>(*window->cameraThread->camera());
}

void WindowFixture::queue(int request, std::uint32_t recordNumber) {
  window->cameraThread->camera()->queueRequest(request, recordNumber);
}

bool WindowFixture::waitForIdle(std::chrono::milliseconds timeout) {
  return waitFor([this] { return window->pendingCount() == 0; }, timeout);
}

// Gives false when Connect is not enabled in time, the queue does not run empty or no connection
// results. An empty queue alone proves nothing, since it is also empty if the command queued no
// request; isConnected() decides.
bool WindowFixture::connect() {
  if (!waitFor([this] { return window->menuItem(menuTable::connect)->isEnabled(); })) {
    return false;
  }
  window->command(menuTable::connect);
  if (!waitForIdle() || !window->isConnected()) return false;
  // The view hears of the new records through posted notifications.
  const auto count = static_cast<int>(window->imageStore.count());
  return waitFor([&] { return window->container->model()->rowCount() == count; });
}

std::vector<ImageStore::RecordPtr> WindowFixture::records() const {
  return window->imageStore.records();
}

std::string WindowFixture::status() const { return window->statusField->text().toStdString(); }

bool WindowFixture::waitForStatus(const std::string& text) {
  return waitFor([&] { return status() == text; });
}

std::string WindowFixture::menuText(int id) const {
  return window->menuItem(id)->text().toStdString();
}

std::vector<int> WindowFixture::menuEntryIds() {
  std::vector<int> ids;
  for (const menuTable::Item& item : menuTable::items()) {
    if (item.label && item.level > 0) ids.push_back(item.id);
  }
  return ids;
}

}  // namespace test
