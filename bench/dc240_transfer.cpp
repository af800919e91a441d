// The Kodak DC240 through the whole program (main window, connection
// thread, driver) against a paced simulated camera:
// - ten pictures of 300 kB transferred at 115200 and 230400 baud, with the
//   debug window closed and open, as a share of what the line can carry:
//   each 514-byte packet and its one-byte answer carry 512 picture bytes, at
//   10 bits a byte;
// - the time from Connect to a listed card of 50 pictures in 5 folders;
// - the time to decode one 160 x 120 thumbnail.
//
// --quick skips the transfers, which take about a quarter of an hour.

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
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "camera/CameraHost.h"
#include "camera/CameraThread.h"
#include "camera/drivers/Camera_JPEG.h"
#include "camera/drivers/DC240Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "settings/ConnectionSettings.h"
#include "sim/KodakDC240Flavour.h"
#include "sim/KodakSimulator.h"
#include "sim/SamplePictures.h"

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;
constexpr std::size_t listedPictures = 50;
constexpr std::size_t listedFolders = 5;

struct Run {
  std::uint32_t rate;
  bool debugWindow;
};

struct Result {
  double seconds = 0;
  std::size_t bytes = 0;
  bool exact = false;
};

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

// Pictures of random bytes spread over the folders 100DC240, 101DC240, ...
std::vector<sim::Picture> makePictures(std::size_t count, std::size_t size, std::size_t folders) {
  std::mt19937 random(42);
  std::vector<sim::Picture> pictures(count);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string digits = std::to_string(i + 1);
    pictures[i].name = "DCP" + std::string(5 - digits.size(), '0') + digits + ".JPG";
    pictures[i].folder = std::to_string(100 + i * folders / count) + "DC240";
    pictures[i].fatDate = sim::fatDate(2001, 6, 1);
    pictures[i].fatTime = sim::fatTime(12, 0, 0);
    pictures[i].bytes.resize(size);
    for (auto& byte : pictures[i].bytes) byte = static_cast<std::uint8_t>(random());
  }
  return pictures;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A profile for the program against the camera, in the folder.
std::string writeProfile(const std::string& directory, const sim::KodakSimulator& camera,
                         const Run& run) {
  const std::string profileName = directory + "PHOVA.INI";
  platform::Profile profile(profileName);
  ConnectionSettings settings(profile);
  settings.cameraType = 9;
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
  return profileName;
}

// Connects the program to the camera; the time it took to the listed card,
// or a negative time when it did not connect with count pictures.
double connect(MainWindow& window, std::size_t count) {
  if (!serveUntil([&] { return window.cameraThread && window.cameraThread->camera(); },
                  std::chrono::seconds(10))) {
    return -1;
  }
  const auto before = std::chrono::steady_clock::now();
  window.cameraThread->camera()->queueRequest(Camera::requestConnect, 0);
  if (!serveUntil([&] { return window.pendingCount() == 0; }, std::chrono::seconds(120)) ||
      !window.isConnected() || window.imageStore.count() != count) {
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
}

Result measureTransfers(const Run& run) {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  const auto pictures = makePictures(pictureCount, pictureSize, 2);
  sim::KodakSimulator camera(sim::KodakFlavour::dc240());
  camera.setPictures(pictures);
  camera.setPacing(true);
  camera.start();

  Result result;
  MainWindow window(writeProfile(directory, camera, run));
  if (connect(window, pictureCount) < 0) return result;
  Camera& driver = *window.cameraThread->camera();
  const auto before = std::chrono::steady_clock::now();
  for (const auto& record : window.imageStore.records()) {
    driver.queueRequest(Camera::requestTransfer, static_cast<std::uint32_t>(record->recordNumber));
  }
  const bool finished =
      serveUntil([&] { return window.pendingCount() == 0; }, std::chrono::seconds(1200));
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  result.exact = finished;
  for (const auto& picture : pictures) {
    result.exact = result.exact && readFile(directory + picture.name) == picture.bytes;
    result.bytes += picture.bytes.size();
  }
  return result;
}

double measureConnect(const Run& run) {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  sim::KodakSimulator camera(sim::KodakFlavour::dc240());
  camera.setPictures(makePictures(listedPictures, 1000, listedFolders));
  camera.setPacing(true);
  camera.start();
  MainWindow window(writeProfile(directory, camera, run));
  return connect(window, listedPictures);
}

// The camera service's host for a driver without the program: it keeps the
// pictures and the settings and drops the rest.
class QuietHost : public CameraHost {
 public:
  explicit QuietHost(const std::string& profileName) : profile_(profileName), settings_(profile_) {
    settings_.cameraType = 9;
  }
  void log(std::optional<std::string_view>, std::optional<std::string_view>) override {}
  bool isDebugWindowOpen() const override { return false; }
  void setProgress(std::int32_t, std::int32_t) override {}
  void setSpeedText(const std::string&) override {}
  void setCountText(const std::string&) override {}
  void setContainerEnabled(bool) override {}
  void updateMenuState() override {}
  void updateSelectedCount() override {}
  int changePendingCount(int delta) override { return pending_ += delta; }
  int pendingCount() const override { return pending_; }
  void startScript(const std::string&, bool, const std::string&, const std::string&) override {}
  void postMessageBox(const platform::MessageBoxRequest&, bool) override {}
  ImageStore& pictures() override { return store_; }
  ConnectionSettings settingsSnapshot() const override { return settings_; }
  std::optional<std::uint32_t> takePictureNumber() override { return std::nullopt; }
  void saveNumbering() override {}

 private:
  platform::Profile profile_;
  ConnectionSettings settings_;
  int pending_ = 0;
  ImageStore store_;
};

// Milliseconds to decode one thumbnail, the mean of many.
double measureDecode() {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/T_DCP00001.JPG";
  const auto thumbnail = sim::jpegThumbnail(sim::makeSamplePictures(1).front().bytes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(thumbnail.data()),
             static_cast<std::streamsize>(thumbnail.size()));
  QuietHost host(folder.path().toStdString() + "/PHOVA.INI");
  DC240Camera driver(host);
  auto record = std::make_shared<ImageRecord>("\\PCCARD\\DCIM\\100DC240\\", "DCP00001.JPG", 1, 0, 0,
                                              true, false);
  host.pictures().add(record);
  constexpr int decodes = 500;
  const auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < decodes; ++i) {
    if (decodeJpegThumbnail(driver, path, *record, JpegThumbnailSizes::only160x120) != 1) return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
             .count() /
         decodes;
}

const char* debugText(bool open) { return open ? "open  " : "closed"; }

void printTransfers() {
  std::printf("%zu pictures of %zu bytes, packets of 514 bytes, paced line\n", pictureCount,
              pictureSize);
  std::printf("line         debug    seconds   bytes/s    limit/s   share of limit\n");
  for (const std::uint32_t rate : {115200u, 230400u}) {
    for (const bool debug : {false, true}) {
      const Result result = measureTransfers({rate, debug});
      const double limit = rate / 10.0 * 512.0 / 515.0;
      const double throughput = static_cast<double>(result.bytes) / result.seconds;
      std::printf("%6u baud  %s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", rate, debugText(debug),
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

  std::printf("Kodak DC240\n\n");
  if (!(argc > 1 && std::string(argv[1]) == "--quick")) {
    printTransfers();
    std::printf("\n");
  }
  std::printf(
      "Connect to a listed card of %zu pictures in %zu folders, paced line\n"
      "(the BREAK and the pauses of the protocol and the settings take 1.5 s of it)\n",
      listedPictures, listedFolders);
  for (const std::uint32_t rate : {115200u, 230400u}) {
    for (const bool debug : {false, true}) {
      std::printf("%6u baud  debug %s  %6.2f s\n", rate, debugText(debug),
                  measureConnect({rate, debug}));
      std::fflush(stdout);
    }
  }
  std::printf("\nDecoding one 160 x 120 thumbnail: %.3f ms\n", measureDecode());
  std::fflush(stdout);
  return 0;
}
