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

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/QuietHost.h"
#include "bench/support/TransferBench.h"
#include "camera/drivers/DC120Camera.h"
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
constexpr std::uint16_t dc120 = 4;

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

struct Samples {
  std::vector<sim::Picture> pictures;
  bench::ExpectedFiles files;  // each ".kdc" and the ".jpg" it should give
};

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
    samples.files.push_back({picture.name, picture.bytes});
    samples.files.push_back(
        {picture.name.substr(0, picture.name.size() - 4) + ".jpg", expectedJpeg(kdc.jpeg)});
    samples.pictures.push_back(std::move(picture));
  }
  return samples;
}

bench::TransferResult measure(const Samples& samples, bool paced, bool debugWindow) {
  sim::KodakSimulator camera(sim::KodakFlavour::dc120());
  camera.setPictures(samples.pictures);
  bench::TransferHooks hooks;
  hooks.adjust = [](ConnectionSettings& settings) {
    settings.cameraType = dc120;
    settings.convertKDGtoJPG = 1;
  };
  hooks.expectedFiles = [&](const ImageStore&) { return samples.files; };
  return bench::measureTransfers(camera, samples.pictures, {rate, paced, debugWindow}, hooks);
}

void printConversion() {
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  const sim::KdcFile kdc = kdcOfAboutThreeHundredKilobytes(99);
  const std::string path = directory + "DCP00001.KDC";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(kdc.bytes.data()),
             static_cast<std::streamsize>(kdc.bytes.size()));

  // The conversion measured alone, without the program around the driver.
  bench::QuietHost host(directory + "PHOVA.INI");
  host.settings().directory = directory;
  host.settings().cameraType = dc120;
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
  const bool exact = bench::readFile(directory + "DCP00001.jpg") == expectedJpeg(kdc.jpeg);
  std::printf("\nconversion of a %zu-byte .kdc (%d runs, the .jpg synced to the disk each time)\n",
              kdc.bytes.size(), runs);
  std::printf("  mean %.2f ms, fastest %.2f ms, %.1f MB/s%s\n", 1e3 * total / runs, 1e3 * fastest,
              static_cast<double>(kdc.bytes.size()) / fastest / 1e6,
              exact ? "" : "  (JPG NOT EXACT)");
  std::printf("  heap held at the most while converting: %zu bytes (the header is 15680)\n", held);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Application application(argc, argv);
  const bool paced = !bench::hasOption(argc, argv, "--unpaced");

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
    const bench::TransferResult result = measure(samples, paced, debug);
    const double limit = rate / 10.0 * 512.0 / 514.0;
    const double throughput = static_cast<double>(result.bytes) / result.seconds;
    if (paced) {
      std::printf("%6u baud      %s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", rate,
                  bench::debugText(debug), result.seconds, throughput, limit,
                  100.0 * throughput / limit, bench::exactMark(result));
    } else {
      std::printf("pseudo-terminal  %s  %8.2f  %8.0f          -        -%s\n",
                  bench::debugText(debug), result.seconds, throughput, bench::exactMark(result));
    }
    std::fflush(stdout);
  }
  printConversion();
  return 0;
}
