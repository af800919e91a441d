#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/MainWindow.h"

// A main window over a profile in a fresh folder, which is also the current
// directory meanwhile (the log file goes there). Message boxes are answered
// with their default and counted.
class WindowFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const;
  // Writes the profile file before the window is made.
  void writeProfile(const std::string& text);
  // A profile that already holds the main window's position and "debug".
  void writeKnownProfile(int debug, const std::string& extra = "");
  MainWindow& start();
  void stop();
  // The debug window's lines so far.
  std::vector<std::string> debugLines() const;
  std::string readFile(const std::string& name) const;

  QTemporaryDir dir;
  QString previousDirectory;
  std::unique_ptr<MainWindow> window;
  int boxes = 0;
};
