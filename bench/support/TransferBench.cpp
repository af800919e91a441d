/*
 * Times picture transfers through the main window, its connection thread and a simulated camera,
 * and compares the resulting files with the expected bytes. measureTransfers writes a profile,
 * opens a window on it, connects and then queues one request per listed picture. The waits go
 * through serveUntil, which runs the event loop on the calling thread, so the window is still
 * served while requests are pending. The printing functions take the measurement as a callback and
 * hand it the runs, so they need to know nothing about the camera behind it.
 */
#include "bench/support/TransferBench.h"

#include <time.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "camera/CameraThread.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "settings/ConnectionSettings.h"
#include "sim/SimulatedCamera.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds on waits that only a fault makes long.
constexpr std::chrono::seconds driverTimeout(10);
constexpr std::chrono::seconds connectTimeout(120);
constexpr std::chrono::seconds transferTimeout(1200);

// This is the check used without an expectedFiles hook; it fits only settings under which the
// program saves a picture under its camera name.
ExpectedFiles underCameraNames(const std::vector<sim::Picture>& pictures) {
  ExpectedFiles files;
  for (const auto& picture : pictures) files.push_back({picture.name, picture.bytes});
  return files;
}

}  // namespace

Application::Platform::Platform() {
  // A variable that is set but empty counts as unset here.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

Application::Application(int& argc, char** argv) : application_(argc, argv) {
  platform::setMessageBoxHandler(
      [](const platform::MessageBoxRequest& request) { return request.defaultButton; });
}

bool hasOption(int argc, char** argv, const char* option) {
  return argc > 1 && std::string(argv[1]) == option;
}

TransferResult measureTransfers(sim::SimulatedCamera& camera,
                                const std::vector<sim::Picture>& pictures, const TransferRun& run,
                                const TransferHooks& hooks) {
  camera.setPacing(run.paced);
  // The camera is started before writeProfile, which records its device path in the settings.
  camera.start();
  // Declared ahead of the window so that the window is destroyed first, while its profile and
  // transfer folder still exist.
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";

  TransferResult result;
  MainWindow window(writeProfile(directory, camera, run, hooks.adjust));
  // The hook runs only after a successful connect. Leaving here returns a result with no bytes and
  // exact false.
  if (!connect(window, pictures.size()) || (hooks.connected && !hooks.connected())) return result;
  // The expected files are settled before any transfer is queued, from the list as it stood after
  // connecting.
  const ExpectedFiles expected =
      hooks.expectedFiles ? hooks.expectedFiles(window.imageStore) : underCameraNames(pictures);
  Camera& driver = *window.cameraThread->camera();

  // Both clocks start before the first request, as the driver may begin on it while later ones are
  // still being queued.
  const double cpuBefore = processCpuSeconds();
  const auto before = Clock::now();
  for (const auto& record : window.imageStore.records()) {
    driver.queueRequest(Camera::requestTransfer, static_cast<std::uint32_t>(record->recordNumber));
  }
  const bool finished = serveUntil(
      [&] {
        // The hook runs before the test, so it also sees the look at which the queue is found
        // empty.
        if (hooks.watch) hooks.watch(Clock::now());
        return window.pendingCount() == 0;
      },
      transferTimeout);
  // The queue is looked at every 5 ms, so the end can be noted about that much late.
  result.ended = Clock::now();
  result.seconds = std::chrono::duration<double>(result.ended - before).count();
  result.cpuSeconds = processCpuSeconds() - cpuBefore;
  // A run that timed out is not exact, even if all its files happen to match.
  result.exact = finished;
  for (const auto& file : expected) {
    // After the first mismatch the remaining files are not read. A missing file reads as empty and
    // so fails against any expected content.
    result.exact = result.exact && readFile(directory + file.name) == file.bytes;
  }
  for (const auto& picture : pictures) result.bytes += picture.bytes.size();
  return result;
}

std::string writeProfile(const std::string& directory, const sim::SimulatedCamera& camera,
                         const TransferRun& run, const SettingsAdjuster& adjust) {
  const std::string profileName = directory + "PHOVA.INI";
  platform::Profile profile(profileName);
  ConnectionSettings settings(profile);
  settings.advancedCOMPort = 1;
  settings.advancedCOMPortName = camera.devicePath();
  settings.directory = directory;
  settings.baudRate = static_cast<std::int32_t>(run.rate);
  settings.autoDownloadThumbnails = 0;
  settings.autoTransferImages = 0;
  // The pictures stay on the camera for the check (and the next run).
  settings.deleteAfterTransfer = 0;
  // Applied last before saving, so a benchmark can override any of the values above, the speed
  // included.
  if (adjust) adjust(settings);
  settings.save();
  // The first entry names std::pair so that the element type can be deduced; the bare braces after
  // it could not supply it.
  for (const auto& [key, value] : {std::pair{"x1", 100},
                                   {"y1", 100},
                                   {"x2", 800},
                                   {"y2", 600},
                                   {"debug", run.debugWindow ? 1 : 0}}) {
    profile.setInteger("PHOVA Main Window", key, value);
  }
  return profileName;
}

Camera* waitForDriver(MainWindow& window) {
  // The window's thread object and its driver may both appear later than the window, so each look
  // tests the two pointers in turn.
  if (!serveUntil([&] { return window.cameraThread && window.cameraThread->camera(); },
                  driverTimeout)) {
    return nullptr;
  }
  return window.cameraThread->camera();
}

std::optional<double> connect(MainWindow& window, std::size_t count) {
  Camera* driver = waitForDriver(window);
  if (!driver) return std::nullopt;
  // The clock starts once the driver exists, so the time spent making it is not part of the
  // connect time.
  const auto before = Clock::now();
  driver->queueRequest(Camera::requestConnect, 0);
  // An empty queue shows only that the request is over, not that it succeeded; hence the checks of
  // the connection and the picture count.
  if (!serveUntil([&] { return window.pendingCount() == 0; }, connectTimeout) ||
      !window.isConnected() || window.imageStore.count() != count) {
    return std::nullopt;
  }
  return std::chrono::duration<double>(Clock::now() - before).count();
}

// The condition is first asked after one interval, so even one that already holds costs about that
// long. done runs on the calling thread, inside the event loop.
bool serveUntil(const std::function<bool()>& done, std::chrono::seconds timeout,
                std::chrono::milliseconds every) {
  QEventLoop loop;
  QTimer check;
  bool held = false;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) {
      held = true;
      loop.quit();
    }
  });
  // With the loop as its context, the single shot is dropped when the loop is destroyed; a
  // time-out still pending after an early success therefore cannot reach a dead object.
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  check.start(every);
  loop.exec();
  return held;
}

// Counts the CPU time of all threads in the process, so the total can exceed the elapsed time.
double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<sim::Picture> randomPictures(
    std::size_t count, std::size_t size, std::uint32_t seed,
    const std::function<void(std::size_t index, sim::Picture&)>& finish) {
  std::mt19937 random(seed);
  std::vector<sim::Picture> pictures(count);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].bytes.resize(size);
    // Each byte takes one draw and keeps its low 8 bits, so the same seed, count and size give the
    // same pictures.
    for (auto& byte : pictures[i].bytes) byte = static_cast<std::uint8_t>(random());
    if (finish) finish(i, pictures[i]);
  }
  return pictures;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both texts are six characters wide, which keeps the columns in line.
const char* debugText(bool open) { return open ? "open  " : "closed"; }

const char* exactMark(const TransferResult& result) {
  return result.exact ? "" : "  (FILES NOT EXACT)";
}

void forEachPacedRun(const std::function<void(const TransferRun&)>& each) {
  for (const std::uint32_t rate : {115200u, 230400u}) {
    for (const bool debug : {false, true}) {
      each({rate, true, debug});
      std::fflush(stdout);
    }
  }
}

void printPacedShares(const std::function<TransferResult(const TransferRun&)>& measure,
                      const std::function<double(std::uint32_t rate)>& limit) {
  std::printf("paced line       debug    seconds   bytes/s    limit/s   share of limit\n");
  forEachPacedRun([&](const TransferRun& run) {
    const TransferResult result = measure(run);
    const double limitOfRun = limit(run.rate);
    // For example, 2,000,000 bytes in 200 s are 10,000 bytes/s; against a limit of 11,520 that
    // prints as 86.81 %.
    const double throughput = static_cast<double>(result.bytes) / result.seconds;
    std::printf("%6u baud      %s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", run.rate,
                debugText(run.debugWindow), result.seconds, throughput, limitOfRun,
                100.0 * throughput / limitOfRun, exactMark(result));
  });
}

void printUnpacedRuns(const std::function<TransferResult(const TransferRun&)>& measure) {
  std::printf("\nunpaced          debug    seconds      MB/s   CPU s per MB (whole process)\n");
  for (const bool debug : {false, true}) {
    const TransferResult result = measure({230400, false, debug});
    // A megabyte is 1,000,000 bytes here, not 1,048,576 as in the serial port benchmark, so the
    // two sets of figures do not compare directly.
    const double megabytes = static_cast<double>(result.bytes) / 1e6;
    std::printf("pseudo-terminal  %s  %8.3f  %8.2f   %8.3f%s\n", debugText(debug), result.seconds,
                megabytes / result.seconds, result.cpuSeconds / megabytes, exactMark(result));
    std::fflush(stdout);
  }
}

}  // namespace bench
