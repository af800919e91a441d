/*
 * Sets up a camera service for each test in its own temporary folder and takes it down again. A
 * test points the settings at a device, starts a connection thread, and then waits on the log or
 * on the count of pending requests. The thread works on the host, so the host is made before it
 * and destroyed after it.
 */
#include "tests/support/HostFixture.h"

#include <QDir>
#include <filesystem>

#include "tests/support/Files.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"

namespace test {

void HostFixture::SetUp() {
  ASSERT_TRUE(dir.isValid());
  previousDirectory = QDir::currentPath();
  QDir::setCurrent(dir.path());
  host = std::make_unique<TestHost>(path("PHOVA.INI"));
  // path("") gives the folder with a closing slash.
  changeSettings([this](ConnectionSettings& settings) { settings.directory = path(""); });
}

void HostFixture::TearDown() {
  // The thread goes first, because it uses the host and may still be talking to the simulator.
  cameraThread.reset();
  simulator_.reset();
  host.reset();
  // Leaves the temporary folder before dir, on its own destruction, deletes it.
  QDir::setCurrent(previousDirectory);
}

std::string HostFixture::path(const std::string& name) const {
  return dir.path().toStdString() + "/" + name;
}

void HostFixture::useDevice(const std::string& devicePath) {
  changeSettings([&](ConnectionSettings& settings) {
    settings.advancedCOMPort = 1;
    settings.advancedCOMPortName = devicePath;
  });
}

bool HostFixture::logged(const std::string& line) const { return countLogged(line) > 0; }

int HostFixture::countLogged(const std::string& line) const { return occurrences(lines(), line); }

bool HostFixture::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  return waitFor([&] { return logged(line); }, timeout);
}

bool HostFixture::fileExists(const std::string& name) const {
  return std::filesystem::exists(path(name));
}

std::vector<std::uint8_t> HostFixture::fileBytes(const std::string& name) const {
  const std::string bytes = readFile(path(name));
  return {bytes.begin(), bytes.end()};
}

bool HostFixture::waitForIdle(std::chrono::milliseconds timeout) {
  return waitFor([this] { return host->pendingCount() == 0; }, timeout);
}

void HostFixture::startCameraThread(CameraThread::Driver driver) {
  // Ends the old thread before the new one is built; assignment alone would construct the second
  // while the first still lived.
  cameraThread.reset();
  cameraThread = driver ? std::make_unique<CameraThread>(*host, std::move(driver))
                        : std::make_unique<CameraThread>(*host);
  cameraThread->start();
}

TestCamera& HostFixture::serveTestCamera(std::shared_ptr<TestCamera::Script> script) {
  startCameraThread(
      [script](CameraHost& owner) { return std::make_unique<TestCamera>(owner, script); });
  EXPECT_TRUE(waitFor([this] { return camera() != nullptr; }));
  // The cast holds because the factory above makes nothing but a TestCamera.
  return static_cast<TestCamera&>(*camera());
}

}  // namespace test
