#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera/CameraThread.h"
#include "sim/SimulatedCamera.h"
#include "tests/support/TestCamera.h"
#include "tests/support/TestHost.h"

namespace test {

// The camera service over a TestHost, in a fresh folder (the current
// directory meanwhile, and the transfer directory), with a new profile there:
// the default settings, the debug log listening. Drivers are made on the
// test's thread, or served by a connection thread a test starts.
class HostFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const;
  template <class F>
  void changeSettings(F&& f) {
    host->settings.change(std::forward<F>(f));
  }
  // The port is the device at path.
  void useDevice(const std::string& devicePath);
  // Makes, starts and keeps a simulated camera, and uses its device.
  template <class Simulator, class... Arguments>
  Simulator& startSimulator(Arguments&&... arguments) {
    auto made = std::make_unique<Simulator>(std::forward<Arguments>(arguments)...);
    Simulator& simulator = *made;
    simulator_ = std::move(made);
    simulator.start();
    useDevice(simulator.devicePath());
    return simulator;
  }

  // The debug log's lines so far, and what they hold.
  std::vector<std::string> lines() const { return host->lines(); }
  bool logged(const std::string& line) const;
  int countLogged(const std::string& line) const;
  bool waitForLine(const std::string& line,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool fileExists(const std::string& name) const;
  std::vector<std::uint8_t> fileBytes(const std::string& name) const;
  // Waits until no request is pending.
  bool waitForIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // A connection thread for the configured camera type, or serving the
  // driver that driver makes.
  void startCameraThread(CameraThread::Driver driver = {});
  // Replaces the connection thread by one serving a TestCamera that follows
  // script; returns the driver once it runs.
  TestCamera& serveTestCamera(std::shared_ptr<TestCamera::Script> script);
  void deleteCameraThread() { cameraThread.reset(); }
  Camera* camera() const { return cameraThread ? cameraThread->camera() : nullptr; }

  QTemporaryDir dir;
  QString previousDirectory;
  std::unique_ptr<TestHost> host;
  std::unique_ptr<CameraThread> cameraThread;

 private:
  std::unique_ptr<sim::SimulatedCamera> simulator_;
};

}  // namespace test
