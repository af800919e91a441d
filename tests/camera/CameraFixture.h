#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "platform/MessageBox.h"
#include "tests/camera/TestCamera.h"

namespace test {

// A main window over a fresh folder (the current directory meanwhile, where
// the log file goes) with the debug window open, so that every log line can
// be read back, and without a connection thread until a test starts one.
// Message boxes are recorded and answered with OK.
class CameraFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const;
  // The debug window's lines so far (thread 1).
  std::vector<std::string> lines();
  // The log file's lines, without their stamps; readable from any thread.
  std::vector<std::string> fileLines() const;
  // Waits until the debug window shows the line.
  bool waitForLine(const std::string& line,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether expected stand in lines in this order, others between them; on
  // failure the message shows the first one missing and all the lines.
  static testing::AssertionResult inOrder(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& expected);
  // The lines after the last occurrence of marker (all when it is missing).
  static std::vector<std::string> after(const std::vector<std::string>& lines,
                                        const std::string& marker);
  static int occurrences(const std::vector<std::string>& lines, const std::string& line);

  // Deletes the window's connection thread, as the window's destructor does.
  void deleteCameraThread();
  // Replaces the window's connection thread by one serving a TestCamera that
  // follows script; returns the driver once it runs.
  TestCamera& serveTestCamera(std::shared_ptr<TestCamera::Script> script);
  // Replaces the connection thread by one for the configured camera type.
  void restartCameraThread();
  // Waits until the queue has run empty.
  bool waitForIdleQueue(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  std::string menuText(int id) const;

  QTemporaryDir dir;
  QString previousDirectory;
  std::unique_ptr<MainWindow> window;
  std::vector<platform::MessageBoxRequest> boxes;
};

}  // namespace test
