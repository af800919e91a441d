// Transfers ten pictures of 300 kB from a simulated Digita camera (mhbs 4096,
// 1023-byte packets) through the whole program (main window, connection
// thread, driver) and prints the throughput: paced at 115200 and 230400 baud
// as a share of what the line can carry for this framing, and unpaced in MB/s
// and CPU seconds per MB, each with the debug window closed and open.
//
// The line's limit: nothing on this link overlaps (each packet waits for the
// acknowledgement of its poll word, each portion for the reply to the one
// before), so every byte either way is counted, at 10 bits a byte: for each
// portion the host's poll word, CDP header, 68-byte read request and two
// zeros, the camera's acknowledgement, then for each reply packet its poll
// word, the host's acknowledgement and the packet (CDP echo, the portion's
// 12-byte prefix and its picture bytes), and the reply's two closing bytes.
//
// --unpaced skips the paced runs, which take several minutes.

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
#include "sim/DigitaSimulator.h"

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;
constexpr std::uint32_t mhbs = 4096;
constexpr std::uint16_t packetSize = 1023;

struct Run {
  std::uint32_t rate;
  bool paced;
  bool debugWindow;
};

struct Result {
  double seconds = 0;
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
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].name = "DCP0000" + std::to_string(i) + ".JPG";
    pictures[i].bytes.resize(pictureSize);
    for (auto& byte : pictures[i].bytes) byte = static_cast<std::uint8_t>(random());
  }
  return pictures;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every byte on the line for one picture, both ways.
std::size_t lineBytes(std::size_t size) {
  constexpr std::size_t command = 2 + 12 + 68 + 2;  // poll word, header, request, zeros
  constexpr std::size_t commandAck = 2;
  constexpr std::size_t closing = 2;
  std::size_t total = 0;
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t count = std::min<std::size_t>(mhbs, size - offset);
    const std::size_t message = 12 + 12 + count;  // echo, prefix, picture bytes
    const std::size_t packets = (message + packetSize - 1) / packetSize;
    total += command + commandAck + packets * (2 + 2) + message + closing;
    offset += count;
  }
  return total;
}

Result measure(const Run& run) {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  const auto pictures = makePictures();
  sim::DigitaSetup setup;
  setup.mhbs = mhbs;
  setup.largestPacket = packetSize;
  sim::DigitaSimulator camera(setup);
  camera.setPictures(pictures);
  camera.setPacing(run.paced);
  camera.start();

  const std::string profileName = directory + "PHOVA.INI";
  {
    platform::Profile profile(profileName);
    ConnectionSettings settings(profile);
    settings.cameraType = 1;
    settings.advancedCOMPort = 1;
    settings.advancedCOMPortName = camera.devicePath();
    settings.directory = directory;
    settings.baudRate = static_cast<std::int32_t>(run.rate);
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
    if (!serveUntil([&] { return window.pendingCount() == 0; }, std::chrono::seconds(30)) ||
        !window.isConnected() || window.imageStore.count() != pictureCount ||
        camera.packetSize() != packetSize) {
      return result;
    }

    const double cpuBefore = processCpuSeconds();
    const auto before = std::chrono::steady_clock::now();
    for (const auto& record : window.imageStore.records()) {
      driver.queueRequest(Camera::requestTransfer,
                          static_cast<std::uint32_t>(record->recordNumber));
    }
    const bool finished =
        serveUntil([&] { return window.pendingCount() == 0; }, std::chrono::seconds(1200));
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    result.cpuSeconds = processCpuSeconds() - cpuBefore;
    result.exact = finished;
    for (const auto& picture : pictures) {
      result.exact = result.exact && readFile(directory + picture.name) == picture.bytes;
      result.bytes += picture.bytes.size();
    }
  }
  return result;
}

const char* debugText(bool open) { return open ? "open  " : "closed"; }

void printPacedRuns() {
  std::printf("paced line       debug    seconds   bytes/s    limit/s   share of limit\n");
  const double perPicture = static_cast<double>(lineBytes(pictureSize));
  for (const std::uint32_t rate : {115200u, 230400u}) {
    for (const bool debug : {false, true}) {
      const Result result = measure({rate, true, debug});
      const double limit = rate / 10.0 * static_cast<double>(pictureSize) / perPicture;
      const double throughput = static_cast<double>(result.bytes) / result.seconds;
      std::printf("%6u baud      %s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", rate, debugText(debug),
                  result.seconds, throughput, limit, 100.0 * throughput / limit,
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

  const std::size_t onLine = lineBytes(pictureSize);
  std::printf(
      "Digita transfer: %zu pictures of %zu bytes, mhbs %u, %u-byte packets\n"
      "%zu bytes on the line per picture (%.2f %% framing)\n\n",
      pictureCount, pictureSize, mhbs, packetSize, onLine,
      100.0 * static_cast<double>(onLine - pictureSize) / static_cast<double>(onLine));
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
