// Transfers ten ".kdc" pictures of about 300 kB from a simulated Kodak DC120
// paced at 115200 baud through the whole program (main window, connection
// thread, driver, conversion to ".jpg") and prints the throughput as a share
// of what the line can carry for the DC120's packets, with the debug window
// closed and open. Then converts one such ".kdc" on its own and prints the
// time it takes and the memory it holds meanwhile.
//
// The line's limit: each 513-byte packet and its one-byte answer carry 512
// picture bytes, at 10 bits a byte.
//
// --unpaced runs the transfers without pacing (a quick check of the files);
// the paced runs take about ten minutes.

#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "camera/CameraHost.h"
#include "camera/CameraThread.h"
#include "camera/drivers/DC120Camera.h"
#include "pictures/ImageStore.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "settings/ConnectionSettings.h"
#include "sim/KdcPictures.h"
#include "sim/KodakSimulator.h"

// Heap bytes held by the program's own allocations (operator new), now and
// at the most since the last mark.
namespace {
std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};

void counted(void* block) {
  if (!block) throw std::bad_alloc();
  const std::size_t now = heapNow += malloc_usable_size(block);
  std::size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  counted(block);
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  if (!block) return;
  heapNow -= malloc_usable_size(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;
constexpr std::uint32_t rate = 115200;

// A noisy scene whose ".kdc" comes to about pictureSize bytes.
sim::KdcFile kdcOfAboutThreeHundredKilobytes(std::uint32_t seed) {
  std::mt19937 random(seed);
  sim::RgbImage image{sim::KdcFile::width, sim::KdcFile::height, {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::size_t pixel = i / 3;
    const int x = static_cast<int>(pixel % static_cast<std::size_t>(image.width));
    const int y = static_cast<int>(pixel / static_cast<std::size_t>(image.width));
    image.pixels[i] = static_cast<std::uint8_t>((x + y + static_cast<int>(i % 3) * 60) / 5 +
                                                static_cast<int>(random() % 48));
  }
  sim::KdcFile best = sim::makeKdc(image, 50);
  for (int quality = 51; quality <= 100 && best.bytes.size() < pictureSize; ++quality) {
    best = sim::makeKdc(image, quality);
  }
  return best;
}

struct Samples {
  std::vector<sim::Picture> pictures;
  std::vector<std::vector<std::uint8_t>> jpegs;  // the ".jpg" each should give
};

// The ".jpg" a stream converts to: the JFIF start, then the stream after its
// own start-of-image marker.
std::vector<std::uint8_t> expectedJpeg(const std::vector<std::uint8_t>& stream) {
  const std::vector<std::uint8_t> start{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                        0x00, 0x01, 0x02, 0x01, 0x00, 0x64, 0x00, 0x4B, 0x00, 0x00};
  std::vector<std::uint8_t> jpeg(start.size() + stream.size() - 2);
  std::copy(start.begin(), start.end(), jpeg.begin());
  std::copy(stream.begin() + 2, stream.end(), jpeg.begin() + 20);
  return jpeg;
}

Samples makeSamples() {
  Samples samples;
  for (std::size_t i = 0; i < pictureCount; ++i) {
    const sim::KdcFile kdc = kdcOfAboutThreeHundredKilobytes(static_cast<std::uint32_t>(i + 1));
    sim::Picture picture;
    picture.name = "DCP0000" + std::to_string(i) + ".KDC";
    picture.fatDate = sim::fatDate(1998, 6, 1);
    picture.fatTime = sim::fatTime(12, 0, 0);
    picture.bytes = kdc.bytes;
    picture.inMemory = i % 2 == 0;
    samples.pictures.push_back(std::move(picture));
    samples.jpegs.push_back(expectedJpeg(kdc.jpeg));
  }
  return samples;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

struct Result {
  double seconds = 0;
  std::size_t bytes = 0;
  bool exact = false;
};

Result measure(const Samples& samples, bool paced, bool debugWindow) {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  sim::KodakSimulator camera(sim::KodakFlavour::dc120());
  camera.setPictures(samples.pictures);
  camera.setPacing(paced);
  camera.start();

  const std::string profileName = directory + "PHOVA.INI";
  {
    platform::Profile profile(profileName);
    ConnectionSettings settings(profile);
    settings.cameraType = 4;
    settings.advancedCOMPort = 1;
    settings.advancedCOMPortName = camera.devicePath();
    settings.directory = directory;
    settings.baudRate = static_cast<std::int32_t>(rate);
    settings.autoDownloadThumbnails = 0;
    settings.autoTransferImages = 0;
    settings.convertKDGtoJPG = 1;
    settings.save();
    for (const auto& [key, value] : {std::pair{"x1", 100},
                                     {"y1", 100},
                                     {"x2", 800},
                                     {"y2", 600},
                                     {"debug", debugWindow ? 1 : 0}}) {
      profile.setInteger("PHOVA Main Window", key, value);
    }
  }

  Result result;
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

  const auto before = std::chrono::steady_clock::now();
  for (const auto& record : window.imageStore.records()) {
    driver.queueRequest(Camera::requestTransfer, static_cast<std::uint32_t>(record->recordNumber));
  }
  const bool finished =
      serveUntil([&] { return window.pendingCount() == 0; }, std::chrono::seconds(1200));
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  result.exact = finished;
  for (std::size_t i = 0; i < samples.pictures.size(); ++i) {
    const sim::Picture& picture = samples.pictures[i];
    const std::string jpeg = picture.name.substr(0, picture.name.size() - 4) + ".jpg";
    result.exact = result.exact && readFile(directory + picture.name) == picture.bytes &&
                   readFile(directory + jpeg) == samples.jpegs[i];
    result.bytes += picture.bytes.size();
  }
  return result;
}

// What the driver needs of a program, and nothing more: the conversion
// measured alone.
class QuietHost : public CameraHost {
 public:
  explicit QuietHost(const std::string& profileFile) : profile_(profileFile), settings_(profile_) {}
  void log(std::optional<std::string_view>, std::optional<std::string_view>) override {}
  bool isDebugWindowOpen() const override { return false; }
  void setProgress(std::int32_t, std::int32_t) override {}
  void setSpeedText(const std::string&) override {}
  void setCountText(const std::string&) override {}
  void setContainerEnabled(bool) override {}
  void updateMenuState() override {}
  void updateSelectedCount() override {}
  int changePendingCount(int) override { return 0; }
  int pendingCount() const override { return 0; }
  void startScript(const std::string&, bool, const std::string&, const std::string&) override {}
  void postMessageBox(const platform::MessageBoxRequest&, bool) override {}
  ImageStore& pictures() override { return store_; }
  ConnectionSettings settingsSnapshot() const override { return settings_; }
  std::optional<std::uint32_t> takePictureNumber() override { return std::nullopt; }
  void saveNumbering() override {}
  ConnectionSettings& settings() { return settings_; }

 private:
  platform::Profile profile_;
  ConnectionSettings settings_;
  ImageStore store_;
};

void printConversion() {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  const sim::KdcFile kdc = kdcOfAboutThreeHundredKilobytes(99);
  const std::string path = directory + "DCP00001.KDC";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(kdc.bytes.data()),
             static_cast<std::streamsize>(kdc.bytes.size()));

  QuietHost host(directory + "PHOVA.INI");
  host.settings().directory = directory;
  host.settings().cameraType = 4;
  DC120Camera driver(host);
  const auto size = static_cast<std::uint32_t>(kdc.bytes.size());

  constexpr int runs = 20;
  double total = 0;
  double fastest = 1e9;
  std::size_t held = 0;
  for (int run = 0; run < runs; ++run) {
    const std::size_t base = heapNow.load();
    heapPeak = base;
    const auto before = std::chrono::steady_clock::now();
    driver.convertKdcToJpg(path, size);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    held = std::max(held, heapPeak.load() - base);
    total += seconds;
    fastest = std::min(fastest, seconds);
  }
  const bool exact = readFile(directory + "DCP00001.jpg") == expectedJpeg(kdc.jpeg);
  std::printf("\nconversion of a %zu-byte .kdc (%d runs, the .jpg synced to the disk each time)\n",
              kdc.bytes.size(), runs);
  std::printf("  mean %.2f ms, fastest %.2f ms, %.1f MB/s%s\n", 1e3 * total / runs, 1e3 * fastest,
              static_cast<double>(kdc.bytes.size()) / fastest / 1e6,
              exact ? "" : "  (JPG NOT EXACT)");
  std::printf("  heap held at the most while converting: %zu bytes (the header is 15680)\n", held);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  platform::setMessageBoxHandler(
      [](const platform::MessageBoxRequest& request) { return request.defaultButton; });
  const bool paced = !(argc > 1 && std::string(argv[1]) == "--unpaced");

  const Samples samples = makeSamples();
  std::size_t bytes = 0;
  for (const auto& picture : samples.pictures) bytes += picture.bytes.size();
  std::printf(
      "Kodak DC120 transfer: %zu .kdc pictures, %zu bytes in all, packets of 513 bytes, "
      "each converted to .jpg\n\n",
      pictureCount, bytes);
  std::printf("%s line       debug    seconds   bytes/s    limit/s   share of limit\n",
              paced ? "paced  " : "unpaced");
  for (const bool debug : {false, true}) {
    const Result result = measure(samples, paced, debug);
    const double limit = rate / 10.0 * 512.0 / 514.0;
    const double throughput = static_cast<double>(result.bytes) / result.seconds;
    if (paced) {
      std::printf("%6u baud      %s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", rate,
                  debug ? "open  " : "closed", result.seconds, throughput, limit,
                  100.0 * throughput / limit, result.exact ? "" : "  (FILES NOT EXACT)");
    } else {
      std::printf("pseudo-terminal  %s  %8.2f  %8.0f          -        -%s\n",
                  debug ? "open  " : "closed", result.seconds, throughput,
                  result.exact ? "" : "  (FILES NOT EXACT)");
    }
    std::fflush(stdout);
  }
  printConversion();
  return 0;
}
