#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "platform/MessageBox.h"
#include "sim/SimulatedCamera.h"
#include "tests/support/TestCamera.h"

namespace test {

// The main window over a profile in a fresh folder, which is also the
// current directory meanwhile (the log file goes there) and, for a program
// started by startProgram(), the transfer folder. Message boxes are recorded
// and answered by answerBox (the box's default button unless a test says
// otherwise).
class WindowFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const;

  // The profile file, before the window is made.
  void writeProfile(const std::string& text);
  // A profile that already holds the main window's position and "debug".
  void writeKnownProfile(int debug, const std::string& extra = "");
  // The window over the profile, without its connection thread: a test
  // starts the one it needs.
  MainWindow& start();
  void stop();

  // The whole program: writes the settings a program test starts from (the
  // simulated camera's device, this folder, 115200 baud, a one-second
  // time-out, the default pauses, nothing automatic), changed by adjust,
  // and the window position with "debug" as debugWindowOpen; then the window
  // with its connection thread.
  MainWindow& startProgram(const std::function<void(ConnectionSettings&)>& adjust = {});
  // Makes, starts and keeps a simulated camera, whose device startProgram
  // then uses.
  template <class Simulator, class... Arguments>
  Simulator& startSimulator(Arguments&&... arguments) {
    auto made = std::make_unique<Simulator>(std::forward<Arguments>(arguments)...);
    Simulator& simulator = *made;
    simulator_ = std::move(made);
    simulator.start();
    return simulator;
  }

  // Settings changed as the options window would, on thread 1.
  void changeSettings(const std::function<void(ConnectionSettings&)>& f) {
    window->settings.change(f);
  }

  // The debug window's lines so far (thread 1), and what they hold.
  std::vector<std::string> lines() const;
  bool logged(const std::string& line) const;
  int countLogged(const std::string& line) const;
  bool waitForLine(const std::string& line,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The log file's lines, without their stamps.
  std::vector<std::string> fileLines() const;

  std::string readFile(const std::string& name) const;
  bool fileExists(const std::string& name) const;
  std::vector<std::uint8_t> fileBytes(const std::string& name) const;

  // The connection thread.
  void deleteCameraThread();
  // Replaces it by one for the configured camera type.
  void restartCameraThread();
  // Replaces it by one serving a TestCamera that follows script; returns the
  // driver once it runs.
  TestCamera& serveTestCamera(std::shared_ptr<TestCamera::Script> script);
  // Queues a request for the record from the test's thread.
  void queue(int request, std::uint32_t recordNumber);
  // Waits until no request is pending.
  bool waitForIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Chooses Connect once the menu is ready and waits until the queue has run
  // empty and the records are shown; true when the connection stands.
  bool connect();

  std::vector<ImageStore::RecordPtr> records() const;
  std::string status() const;
  bool waitForStatus(const std::string& text);
  std::string menuText(int id) const;
  // The ids of every entry of the menu bar's menus and cascades.
  static std::vector<int> menuEntryIds();

  bool debugWindowOpen = true;
  std::function<platform::MessageBoxRequest::Answer(const platform::MessageBoxRequest&)> answerBox;
  std::vector<platform::MessageBoxRequest> boxes;
  QTemporaryDir dir;
  QString previousDirectory;
  std::unique_ptr<MainWindow> window;

 private:
  std::unique_ptr<sim::SimulatedCamera> simulator_;
};

}  // namespace test
