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

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "bench/support/QuietHost.h"
#include "bench/support/TransferBench.h"
#include "camera/drivers/Camera_JPEG.h"
#include "camera/drivers/DC240Camera.h"
#include "pictures/ImageRecord.h"
#include "sim/KodakDC240Flavour.h"
#include "sim/KodakSimulator.h"
#include "sim/SamplePictures.h"

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;
constexpr std::size_t listedPictures = 50;
constexpr std::size_t listedFolders = 5;
constexpr std::uint16_t dc240 = 9;

// Pictures of random bytes spread over the folders 100DC240, 101DC240, ...
std::vector<sim::Picture> makePictures(std::size_t count, std::size_t size, std::size_t folders) {
  return bench::randomPictures(count, size, 42, [=](std::size_t i, sim::Picture& picture) {
    const std::string digits = std::to_string(i + 1);
    picture.name = "DCP" + std::string(5 - digits.size(), '0') + digits + ".JPG";
    picture.folder = std::to_string(100 + i * folders / count) + "DC240";
    picture.fatDate = sim::fatDate(2001, 6, 1);
    picture.fatTime = sim::fatTime(12, 0, 0);
  });
}

void setCameraType(ConnectionSettings& settings) { settings.cameraType = dc240; }

bench::TransferResult measureTransfers(const bench::TransferRun& run) {
  const auto pictures = makePictures(pictureCount, pictureSize, 2);
  sim::KodakSimulator camera(sim::KodakFlavour::dc240());
  camera.setPictures(pictures);
  bench::TransferHooks hooks;
  hooks.adjust = setCameraType;
  return bench::measureTransfers(camera, pictures, run, hooks);
}

// The time from Connect to the listed card, or a negative time when it did
// not connect with all the pictures.
double measureConnect(const bench::TransferRun& run) {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  sim::KodakSimulator camera(sim::KodakFlavour::dc240());
  camera.setPictures(makePictures(listedPictures, 1000, listedFolders));
  camera.setPacing(true);
  camera.start();
  MainWindow window(bench::writeProfile(directory, camera, run, setCameraType));
  return bench::connect(window, listedPictures).value_or(-1);
}

// Milliseconds to decode one thumbnail, the mean of many.
double measureDecode() {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/T_DCP00001.JPG";
  const auto thumbnail = sim::jpegThumbnail(sim::makeSamplePictures(1).front().bytes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(thumbnail.data()),
             static_cast<std::streamsize>(thumbnail.size()));
  bench::QuietHost host(folder.path().toStdString() + "/PHOVA.INI");
  host.settings().cameraType = dc240;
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

void printTransfers() {
  std::printf("%zu pictures of %zu bytes, packets of 514 bytes, paced line\n", pictureCount,
              pictureSize);
  std::printf("line         debug    seconds   bytes/s    limit/s   share of limit\n");
  bench::forEachPacedRun([](const bench::TransferRun& run) {
    const bench::TransferResult result = measureTransfers(run);
    const double limit = run.rate / 10.0 * 512.0 / 515.0;
    const double throughput = static_cast<double>(result.bytes) / result.seconds;
    std::printf("%6u baud  %s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", run.rate,
                bench::debugText(run.debugWindow), result.seconds, throughput, limit,
                100.0 * throughput / limit, bench::exactMark(result));
  });
}

}  // namespace

int main(int argc, char** argv) {
  bench::Application application(argc, argv);

  std::printf("Kodak DC240\n\n");
  if (!bench::hasOption(argc, argv, "--quick")) {
    printTransfers();
    std::printf("\n");
  }
  std::printf(
      "Connect to a listed card of %zu pictures in %zu folders, paced line\n"
      "(the BREAK and the pauses of the protocol and the settings take 1.5 s of it)\n",
      listedPictures, listedFolders);
  bench::forEachPacedRun([](const bench::TransferRun& run) {
    std::printf("%6u baud  debug %s  %6.2f s\n", run.rate, bench::debugText(run.debugWindow),
                measureConnect(run));
  });
  std::printf("\nDecoding one 160 x 120 thumbnail: %.3f ms\n", measureDecode());
  std::fflush(stdout);
  return 0;
}
