// Transfers ten high-resolution pictures (122 packets of 1024 bytes) from a
// simulated Kodak DC25 paced at 115200 baud through the whole program (main
// window, connection thread, driver) and prints the throughput as a share of
// what the line can carry, with the debug window closed and open. Then lists
// 50 pictures, on the card and in memory, and prints how long that takes
// beside the least its pauses and its line time allow.
//
// The line runs 8/even/1: 11 bits a byte. Each 1025-byte packet and its
// one-byte answer carry 1024 picture bytes.

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "camera/CameraThread.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "settings/ConnectionSettings.h"
#include "sim/KodakDC25Flavour.h"
#include "sim/KodakSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t rate = 115200;
constexpr double bitsPerByte = 11;
constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = sim::dc25::highResolutionPackets * sim::dc25::packetData;
constexpr std::size_t listCount = 50;

// Runs thread 1's event loop until done holds, looking every few
// milliseconds; false when the time-out passes first.
bool serveUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
  QEventLoop loop;
  QTimer check;
  bool held = false;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) {
      held = true;
      loop.quit();
    }
  });
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  check.start(2);
  loop.exec();
  return held;
}

// Pictures that already are the camera's high-resolution files.
std::vector<sim::Picture> transferPictures() {
  std::mt19937 random(42);
  std::vector<sim::Picture> pictures(pictureCount);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].name = "DCP0000" + std::to_string(i) + ".JPG";
    pictures[i].inMemory = i % 2 == 0;
    pictures[i].bytes.resize(pictureSize);
    for (auto& byte : pictures[i].bytes) byte = static_cast<std::uint8_t>(random());
    pictures[i].bytes[sim::dc25::resolutionByte] = 0;
  }
  return pictures;
}

std::vector<sim::Picture> listPictures(std::size_t onCard) {
  std::vector<sim::Picture> pictures(listCount);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // Appended rather than joined: GCC 12 warns wrongly about the join.
    pictures[i].name = 'P';
    pictures[i].name += std::to_string(i);
    pictures[i].name += ".JPG";
    pictures[i].inMemory = i >= onCard;
    pictures[i].bytes.assign(1000, static_cast<std::uint8_t>(i));
  }
  return pictures;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program over a profile in a fresh folder, against a paced DC25.
struct Program {
  explicit Program(std::vector<sim::Picture> pictures, bool debugWindow)
      : camera(sim::KodakFlavour::dc25()), pictures(std::move(pictures)) {
    camera.setPictures(this->pictures);
    camera.setPacing(true);
    camera.start();
    const std::string profileName = directory() + "PHOVA.INI";
    {
      platform::Profile profile(profileName);
      ConnectionSettings settings(profile);
      settings.cameraType = 3;
      settings.advancedCOMPort = 1;
      settings.advancedCOMPortName = camera.devicePath();
      settings.directory = directory();
      settings.baudRate = static_cast<std::int32_t>(rate);
      settings.autoDownloadThumbnails = 0;
      settings.autoTransferImages = 0;
      settings.save();
      for (const auto& [key, value] : {std::pair{"x1", 100},
                                       {"y1", 100},
                                       {"x2", 800},
                                       {"y2", 600},
                                       {"debug", debugWindow ? 1 : 0}}) {
        profile.setInteger("PHOVA Main Window", key, value);
      }
    }
    window.emplace(profileName);
  }

  std::string directory() const { return folder.path().toStdString() + "/"; }
  Camera* driver() {
    if (!serveUntil([&] { return window->cameraThread && window->cameraThread->camera(); },
                    std::chrono::seconds(10))) {
      return nullptr;
    }
    return window->cameraThread->camera();
  }
  bool idle(std::chrono::seconds timeout) {
    return serveUntil([&] { return window->pendingCount() == 0; }, timeout);
  }
  std::string status() const { return window->statusField->text().toStdString(); }

  QTemporaryDir folder;
  sim::KodakSimulator camera;
  std::vector<sim::Picture> pictures;
  std::optional<MainWindow> window;
};

struct Transfers {
  double seconds = 0;
  std::size_t bytes = 0;
  bool exact = false;
};

Transfers transfer(bool debugWindow) {
  Program program(transferPictures(), debugWindow);
  Transfers result;
  Camera* driver = program.driver();
  if (!driver) return result;
  driver->queueRequest(Camera::requestConnect, 0);
  if (!program.idle(std::chrono::seconds(60)) || !program.window->isConnected() ||
      program.window->imageStore.count() != pictureCount) {
    return result;
  }

  const auto before = Clock::now();
  for (const auto& record : program.window->imageStore.records()) {
    driver->queueRequest(Camera::requestTransfer, static_cast<std::uint32_t>(record->recordNumber));
  }
  const bool finished = program.idle(std::chrono::seconds(600));
  result.seconds = std::chrono::duration<double>(Clock::now() - before).count();
  result.exact = finished;
  for (const auto& record : program.window->imageStore.records()) {
    const auto file = readFile(program.directory() + program.window->imageStore.fileName(*record));
    const std::size_t index = static_cast<std::size_t>(
        record->recordNumber > 500 ? record->recordNumber - 501 : record->recordNumber - 1);
    // Memory pictures are the even ones, card pictures the odd ones.
    const auto& picture = program.pictures[record->onCard ? 2 * index + 1 : 2 * index];
    result.exact = result.exact && file == picture.bytes;
    result.bytes += file.size();
  }
  return result;
}

// The time from the list's first status text to the end of the connect.
std::optional<double> listing(std::size_t onCard) {
  Program program(listPictures(onCard), false);
  Camera* driver = program.driver();
  if (!driver) return std::nullopt;
  driver->queueRequest(Camera::requestConnect, 0);
  if (!serveUntil([&] { return program.status() == "Retrieving image information."; },
                  std::chrono::seconds(60))) {
    return std::nullopt;
  }
  const auto started = Clock::now();
  if (!program.idle(std::chrono::seconds(120))) return std::nullopt;
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (program.window->imageStore.count() != listCount) return std::nullopt;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  platform::setMessageBoxHandler(
      [](const platform::MessageBoxRequest& request) { return request.defaultButton; });

  std::printf(
      "Kodak DC25 transfer: %zu pictures of %zu bytes, packets of 1025 bytes, %u baud "
      "8/even/1\n\n",
      pictureCount, pictureSize, rate);
  std::printf("debug    seconds   bytes/s    limit/s   share of limit\n");
  const double limit = rate / bitsPerByte * 1024.0 / 1026.0;
  for (const bool debug : {false, true}) {
    const Transfers result = transfer(debug);
    const double throughput = static_cast<double>(result.bytes) / result.seconds;
    std::printf("%s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", debug ? "open  " : "closed",
                result.seconds, throughput, limit, 100.0 * throughput / limit,
                result.exact ? "" : "  (FILES NOT EXACT)");
    std::fflush(stdout);
  }

  // Each picture: a 100 ms pause, the command and its acceptance, the reply
  // packet and its answer, the completion byte.
  const double byteTime = bitsPerByte / rate;
  const double card = 0.1 + (8 + 1 + 1025 + 1 + 1) * byteTime;
  const double memory = 0.1 + (8 + 1 + 257 + 1 + 1) * byteTime;
  std::printf("\nlist of %zu pictures   seconds   least (pauses %.1f s + line)\n", listCount,
              listCount * 0.1);
  for (const std::size_t onCard : {listCount, listCount / 2, std::size_t{0}}) {
    const auto seconds = listing(onCard);
    const double least =
        static_cast<double>(onCard) * card + static_cast<double>(listCount - onCard) * memory;
    std::printf("%2zu card, %2zu memory    ", onCard, listCount - onCard);
    if (seconds) {
      std::printf("%7.2f   %7.2f\n", *seconds, least);
    } else {
      std::printf("   (FAILED)\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
