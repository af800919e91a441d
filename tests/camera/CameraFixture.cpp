/*
 * Gives a test a main window whose log lines can be read back and whose camera connection thread
 * can be swapped. SetUp moves into a fresh folder, catches the message boxes and then makes the
 * window, which is left without a thread until a test starts one. The helpers that wait poll the
 * debug window or the pending count, while the static ones search lines already fetched. TearDown
 * destroys the window before it takes away the message box handler and the current folder.
 */
#include "tests/camera/CameraFixture.h"

#include <QAction>
#include <QDir>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/DebugWindow.h"
#include "camera/CameraThread.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace test {

void CameraFixture::SetUp() {
  previousDirectory = QDir::currentPath();
  QDir::setCurrent(dir.path());
  platform::setMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
    boxes.push_back(request);
    return platform::MessageBoxRequest::Answer::ok;
  });
  // A known window position with "debug" set: the debug window opens at start.
  std::ofstream(path("PHOVA.INI"), std::ios::binary)
      << "[PHOVA Main Window]\nx1 = 100\ny1 = 100\nx2 = 700\ny2 = 500\ndebug = 1\n";
  window = std::make_unique<MainWindow>(path("PHOVA.INI"));
  // Each test starts the connection thread it needs.
  deleteCameraThread();
  window->settings.directory = dir.path().toStdString() + "/";
  window->settings.pauseAfterBaudChange = 0;
  window->settings.pauseBetweenCommands = 0;
}

void CameraFixture::TearDown() {
  window.reset();
  platform::setMessageBoxHandler({});
  QDir::setCurrent(previousDirectory);
}

std::string CameraFixture::path(const std::string& name) const {
  return dir.path().toStdString() + "/" + name;
}

std::vector<std::string> CameraFixture::lines() {
  if (!window || !window->debugWindow) return {};
  return window->debugWindow->lines();
}

std::vector<std::string> CameraFixture::fileLines() const {
  std::vector<std::string> result;
  const std::string all = test::readFile(path("PHOVA.LOG"));
  constexpr std::size_t stampLength = 11;  // "[HH:MM:SS] "
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find("\r\n", start);
    // Text behind the last line break may be a line still being written, and is left out.
    if (end == std::string::npos) break;
    const std::string line = all.substr(start, end - start);
    // "[12:34:56] Working." gives "Working."; a line shorter than the 11 characters of a stamp is
    // kept whole.
    result.push_back(line.size() >= stampLength ? line.substr(stampLength) : line);
    start = end + 2;
  }
  return result;
}

bool CameraFixture::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  return waitFor([&] { return occurrences(lines(), line) > 0; }, timeout);
}

testing::AssertionResult CameraFixture::inOrder(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) {
      auto failure = testing::AssertionFailure() << "missing in order: \"" << line << "\"\nlines:";
      for (const auto& logged : lines) failure << "\n  " << logged;
      return failure;
    }
    // Stepping past the match makes a line that is expected twice need two occurrences.
    ++at;
  }
  return testing::AssertionSuccess();
}

std::vector<std::string> CameraFixture::after(const std::vector<std::string>& lines,
                                              const std::string& marker) {
  const auto last = std::find(lines.rbegin(), lines.rend(), marker);
  // base() points just behind the match. Without a match, rend().base() is begin(), which gives
  // the whole list.
  return {last.base(), lines.end()};
}

int CameraFixture::occurrences(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void CameraFixture::deleteCameraThread() {
  // The pointer in the window is cleared first and the thread deleted on return, so the window no
  // longer points to it during the deletion.
  const std::unique_ptr<CameraThread> old(std::exchange(window->cameraThread, nullptr));
}

TestCamera& CameraFixture::serveTestCamera(std::shared_ptr<TestCamera::Script> script) {
  deleteCameraThread();
  // The lambda keeps its own share of script, because it may run after this function's argument is
  // gone.
  auto thread = std::make_unique<CameraThread>(window.get(), [script](MainWindow* owner) {
    return std::make_unique<TestCamera>(owner, script);
  });
  thread->start();
  window->cameraThread = thread.release();
  // start may return before the driver exists, so the reference is taken only after the wait.
  EXPECT_TRUE(waitFor([this] { return window->cameraThread->camera() != nullptr; }));
  return static_cast<TestCamera&>(*window->cameraThread->camera());
}

void CameraFixture::restartCameraThread() {
  deleteCameraThread();
  auto thread = std::make_unique<CameraThread>(window.get());
  thread->start();
  window->cameraThread = thread.release();
}

bool CameraFixture::waitForIdleQueue(std::chrono::milliseconds timeout) {
  return waitFor([this] { return window->pendingCount() == 0; }, timeout);
}

std::string CameraFixture::menuText(int id) const {
  return window->menuItem(id)->text().toStdString();
}

}  // namespace test
