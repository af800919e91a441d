// Transfers ten pictures of 300 kB from a simulated Kodak DC210 through the
// whole program (main window, connection thread, driver) and prints the
// throughput: paced at 115200 and 230400 baud as a share of what the line
// can carry for this protocol, and unpaced in MB/s and CPU seconds per MB,
// each with the debug window closed and open.
//
// The line's limit: each 514-byte packet and its one-byte answer carry 512
// picture bytes, at 10 bits a byte.
//
// --unpaced skips the paced runs, which take several minutes.

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "camera/CameraThread.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "settings/ConnectionSettings.h"
#include "sim/KodakSimulator.h"

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;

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
    pictures[i].fatDate = sim::fatDate(2001, 6, 1);
    pictures[i].fatTime = sim::fatTime(12, 0, 0);
    pictures[i].bytes.resize(pictureSize);
    for (auto& byte : pictures[i].bytes) byte = static_cast<std::uint8_t>(random());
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
  sim::KodakSimulator camera;
  camera.setPictures(pictures);
  camera.setPacing(run.paced);
  camera.start();

  const std::string profileName = directory + "PHOVA.INI";
  {
    platform::Profile profile(profileName);
    ConnectionSettings settings(profile);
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
        !window.isConnected() || window.imageStore.count() != pictureCount) {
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

// A descriptor closed on destruction.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool readFully(int fd, std::uint8_t* bytes, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) return false;
    const ssize_t count = ::read(fd, bytes + got, length - got);
    if (count <= 0) return false;
    got += static_cast<std::size_t>(count);
  }
  return true;
}

// The same exchange as a transfer (514 bytes one way, one byte back, the
// flush after it) over a bare pseudo-terminal, without the program: what the
// line itself allows on this machine, in MB/s of picture bytes.
double pseudoTerminalAlone(std::size_t packets) {
  Descriptor master;
  Descriptor slave;
  if (::openpty(&master.fd, &slave.fd, nullptr, nullptr, nullptr) != 0) return 0;
  termios settings{};
  ::tcgetattr(slave.fd, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave.fd, TCSANOW, &settings);
  std::thread camera([&] {
    const std::vector<std::uint8_t> packet(514, 0x5A);
    std::uint8_t answer = 0;
    for (std::size_t i = 0; i < packets; ++i) {
      if (::write(master.fd, packet.data(), packet.size()) != 514 ||
          !readFully(master.fd, &answer, 1)) {
        return;
      }
    }
  });
  std::vector<std::uint8_t> packet(514);
  const std::uint8_t answer = 0xD2;
  const auto before = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < packets; ++i) {
    if (!readFully(slave.fd, packet.data(), packet.size()) || ::write(slave.fd, &answer, 1) != 1) {
      break;
    }
    ::tcdrain(slave.fd);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  camera.join();
  return static_cast<double>(packets) * 512 / seconds / 1e6;
}

const char* debugText(bool open) { return open ? "open  " : "closed"; }

void printPacedRuns() {
  std::printf("paced line       debug    seconds   bytes/s    limit/s   share of limit\n");
  for (const std::uint32_t rate : {115200u, 230400u}) {
    for (const bool debug : {false, true}) {
      const Result result = measure({rate, true, debug});
      const double limit = rate / 10.0 * 512.0 / 515.0;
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

  std::printf("Kodak DC210 transfer: %zu pictures of %zu bytes, packets of 514 bytes\n\n",
              pictureCount, pictureSize);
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
  const std::size_t packets = pictureCount * ((pictureSize + 511) / 512);
  std::printf("pseudo-terminal alone, no program: %.2f MB/s\n", pseudoTerminalAlone(packets));
  return 0;
}
