#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionSettings.h"
#include "app/ImageStore.h"
#include "app/MainWindow.h"
#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"
#include "sim/Picture.h"

// The whole program against a simulated Kodak camera: a main window on a
// fresh profile in a temporary folder (also the transfer folder), its
// connection thread, and the camera on a pseudo-terminal. Message boxes are
// answered with their default.
class KodakFixture : public testing::Test {
 protected:
  static constexpr int connectCommand = 1050;
  static constexpr int transferCommand = 1052;
  static constexpr int selectAllCommand = 1061;

  void SetUp() override;
  void TearDown() override;

  // Starts the camera with these pictures.
  void startCamera(std::vector<sim::Picture> pictures,
                   const sim::KodakFlavour& flavour = sim::KodakFlavour::dc210());
  // Writes the profile and builds the main window. The settings start as a
  // test needs them (the camera's device, this folder, 115200 baud, a
  // one-second time-out, no pauses, nothing automatic); adjust changes them
  // before they are saved. The debug window is open when debugWindowOpen is.
  MainWindow& startProgram(const std::function<void(ConnectionSettings&)>& adjust = {});

  // Chooses Connect once the menu is ready and waits until the queue has run
  // empty; true when the connection stands.
  bool connect();
  // Waits until no request is pending.
  bool waitForIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Queues a request for the record from the test's thread.
  void queue(int request, std::uint32_t recordNumber);

  std::vector<ImageStore::RecordPtr> records() const;
  std::string status() const;
  // Waits until the status field shows text.
  bool waitForStatus(const std::string& text);
  // The debug window's lines so far.
  std::vector<std::string> logLines() const;
  bool logged(const std::string& line) const;
  int countLogged(const std::string& line) const;

  std::string pathOf(const std::string& fileName) const;
  bool fileExists(const std::string& fileName) const;
  std::vector<std::uint8_t> fileBytes(const std::string& fileName) const;

  // Pictures of made-up bytes (not JPEG) named DCP00001.JPG on, with these
  // sizes, dated a day apart.
  static std::vector<sim::Picture> pictures(const std::vector<std::size_t>& sizes,
                                            std::uint32_t seed = 7);

  bool debugWindowOpen = true;
  QTemporaryDir folder;
  QString previousDirectory;
  std::unique_ptr<sim::KodakSimulator> camera;
  std::unique_ptr<MainWindow> window;
};
