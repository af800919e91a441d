// Transfers ten pictures of 300 kB from a simulated "Project 'O'" camera
// through the whole program (main window, connection thread, driver) and
// prints the throughput: paced at 115200 and 230400 baud as a share of what
// the line can carry for this protocol, and unpaced in MB/s and CPU seconds
// per MB, each with the debug window closed and open. The time runs from
// queueing the transfers until the queue is empty: the camera's wake-up, its
// speed change and its power-down at the end are in it, with the pauses they
// take (half a second after the wake-up byte's answer, "Pause After Baud
// Change" after each speed change). The paced runs also show the share
// while the camera is at speed, from its speed change to its power-down.
//
// The line's limit: each data packet carries 2048 picture bytes in 2054
// bytes (header, length, sum), and the host answers it with one byte, at 10
// bits a byte.
//
// --unpaced skips the paced runs, which take about twenty minutes.

#include <time.h>

#include <QApplication>
#include <QEventLoop>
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
#include "sim/ProjectOSimulator.h"

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;
constexpr std::size_t packetData = 2048;
// Header, length and sum of a data packet, and the host's answer to it.
constexpr std::size_t packetFraming = 6;
constexpr std::size_t packetAnswer = 1;
constexpr std::uint16_t olympus = 15;

struct Run {
  std::uint32_t rate;
  bool paced;
  bool debugWindow;
};

struct Result {
  double seconds = 0;
  // From the camera's move to the working speed to its power-down.
  double secondsAtSpeed = 0;
  double cpuSeconds = 0;
  std::size_t bytes = 0;
  bool exact = false;
};

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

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
  check.start(5);
  loop.exec();
  return held;
}

std::vector<sim::Picture> makePictures() {
  std::mt19937 random(42);
  std::vector<sim::Picture> pictures(pictureCount);
  for (auto& picture : pictures) {
    picture.bytes.resize(pictureSize);
    for (auto& byte : picture.bytes) byte = static_cast<std::uint8_t>(random());
  }
  return pictures;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result measure(const Run& run) {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  const auto pictures = makePictures();
  sim::ProjectOSimulator camera;
  camera.setPictures(pictures);
  camera.setPacing(run.paced);
  camera.start();

  const std::string profileName = directory + "PHOVA.INI";
  {
    platform::Profile profile(profileName);
    ConnectionSettings settings(profile);
    settings.cameraType = olympus;
    settings.advancedCOMPort = 1;
    settings.advancedCOMPortName = camera.devicePath();
    settings.directory = directory;
    settings.baudRate = static_cast<std::int32_t>(run.rate);
    settings.rememberNumbering = 0;
    settings.autoDownloadThumbnails = 0;
    settings.autoTransferImages = 0;
    settings.deleteAfterTransfer = 0;
    settings.save();
    for (const auto& [key, value] : {std::pair{"x1", 100},
                                     {"y1", 100},
                                     {"x2", 800},
                                     {"y2", 600},
                                     {"debug", run.debugWindow ? 1 : 0}}) {
      profile.setInteger("PHOVA Main Window", key, value);
    }
  }

  Result result;
  {
    MainWindow window(profileName);
    if (!serveUntil([&] { return window.cameraThread && window.cameraThread->camera(); },
                    std::chrono::seconds(10))) {
      return result;
    }
    Camera& driver = *window.cameraThread->camera();
    driver.queueRequest(Camera::requestConnect, 0);
    if (!serveUntil([&] { return window.pendingCount() == 0; }, std::chrono::seconds(60)) ||
        !window.isConnected() || window.imageStore.count() != pictureCount) {
      return result;
    }

    const double cpuBefore = processCpuSeconds();
    const auto before = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    for (const auto& record : window.imageStore.records()) {
      names.push_back(window.imageStore.fileName(*record));
      driver.queueRequest(Camera::requestTransfer,
                          static_cast<std::uint32_t>(record->recordNumber));
    }
    std::optional<std::chrono::steady_clock::time_point> atSpeed;
    std::optional<std::chrono::steady_clock::time_point> asleep;
    const bool finished = serveUntil(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          const std::uint32_t speed = camera.lineSpeed();
          if (!atSpeed && speed == run.rate) atSpeed = now;
          if (atSpeed && !asleep && speed != run.rate) asleep = now;
          return window.pendingCount() == 0;
        },
        std::chrono::seconds(1200));
    const auto after = std::chrono::steady_clock::now();
    result.seconds = std::chrono::duration<double>(after - before).count();
    if (atSpeed) {
      result.secondsAtSpeed =
          std::chrono::duration<double>(asleep.value_or(after) - *atSpeed).count();
    }
    result.cpuSeconds = processCpuSeconds() - cpuBefore;
    result.exact = finished && names.size() == pictures.size();
    for (std::size_t i = 0; result.exact && i < pictures.size(); ++i) {
      result.exact = readFile(directory + names[i]) == pictures[i].bytes;
    }
    for (const auto& picture : pictures) result.bytes += picture.bytes.size();
  }
  return result;
}

const char* debugText(bool open) { return open ? "open  " : "closed"; }

void printPacedRuns() {
  std::printf(
      "paced line       debug    seconds   bytes/s    limit/s   share of limit   at speed: seconds "
      " "
      "share\n");
  for (const std::uint32_t rate : {115200u, 230400u}) {
    for (const bool debug : {false, true}) {
      const Result result = measure({rate, true, debug});
      const double limit = rate / 10.0 * packetData / (packetData + packetFraming + packetAnswer);
      const double throughput = static_cast<double>(result.bytes) / result.seconds;
      const double atSpeed = static_cast<double>(result.bytes) / result.secondsAtSpeed;
      std::printf("%6u baud      %s  %8.2f  %8.0f   %8.0f   %6.2f %%          %8.2f  %6.2f %%%s\n",
                  rate, debugText(debug), result.seconds, throughput, limit,
                  100.0 * throughput / limit, result.secondsAtSpeed, 100.0 * atSpeed / limit,
                  result.exact ? "" : "  (FILES NOT EXACT)");
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  platform::setMessageBoxHandler(
      [](const platform::MessageBoxRequest& request) { return request.defaultButton; });

  std::printf("\"Project 'O'\" transfer: %zu pictures of %zu bytes, data packets of %zu bytes\n\n",
              pictureCount, pictureSize, packetData);
  if (!(argc > 1 && std::string(argv[1]) == "--unpaced")) printPacedRuns();

  std::printf("\nunpaced          debug    seconds      MB/s   CPU s per MB (whole process)\n");
  for (const bool debug : {false, true}) {
    const Result result = measure({230400, false, debug});
    const double megabytes = static_cast<double>(result.bytes) / 1e6;
    std::printf("pseudo-terminal  %s  %8.3f  %8.2f   %8.3f%s\n", debugText(debug), result.seconds,
                megabytes / result.seconds, result.cpuSeconds / megabytes,
                result.exact ? "" : "  (FILES NOT EXACT)");
    std::fflush(stdout);
  }
  return 0;
}
