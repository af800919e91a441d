// Transfers ten high-resolution pictures (122 packets of 1024 bytes) from a
// simulated Kodak DC25 paced at 115200 baud through the whole program (main
// window, connection thread, driver) and prints the throughput as a share of
// what the line can carry, with the debug window closed and open. Then lists
// 50 pictures, on the card and in memory, and prints how long that takes
// beside the least its pauses and its line time allow.
//
// The line runs 8/even/1: 11 bits a byte. Each 1025-byte packet and its
// one-byte answer carry 1024 picture bytes.

#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "bench/support/TransferBench.h"
#include "camera/Camera.h"
#include "sim/KodakDC25Flavour.h"
#include "sim/KodakSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t rate = 115200;
constexpr double bitsPerByte = 11;
constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = sim::dc25::highResolutionPackets * sim::dc25::packetData;
constexpr std::size_t listCount = 50;
constexpr std::uint16_t dc25 = 3;

void setCameraType(ConnectionSettings& settings) { settings.cameraType = dc25; }

bench::TransferResult transfer(bool debugWindow) {
  // Pictures that already are the camera's high-resolution files.
  const auto pictures = bench::randomPictures(
      pictureCount, pictureSize, 42, [](std::size_t i, sim::Picture& picture) {
        picture.name = "DCP0000" + std::to_string(i) + ".JPG";
        picture.inMemory = i % 2 == 0;
        picture.bytes[sim::dc25::resolutionByte] = 0;
      });
  sim::KodakSimulator camera(sim::KodakFlavour::dc25());
  camera.setPictures(pictures);
  bench::TransferHooks hooks;
  hooks.adjust = setCameraType;
  // The DC25 lists no names: the program names each picture by its number,
  // from 501 on for the card.
  hooks.expectedFiles = [&](const ImageStore& store) {
    bench::ExpectedFiles files;
    for (const auto& record : store.records()) {
      const std::size_t index = static_cast<std::size_t>(
          record->recordNumber > 500 ? record->recordNumber - 501 : record->recordNumber - 1);
      // Memory pictures are the even ones, card pictures the odd ones.
      const auto& picture = pictures[record->onCard ? 2 * index + 1 : 2 * index];
      files.push_back({store.fileName(*record), picture.bytes});
    }
    return files;
  };
  return bench::measureTransfers(camera, pictures, {rate, true, debugWindow}, hooks);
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

// The time from the list's first status text to the end of the connect.
std::optional<double> listing(std::size_t onCard) {
  QTemporaryDir folder;
  sim::KodakSimulator camera(sim::KodakFlavour::dc25());
  camera.setPictures(listPictures(onCard));
  camera.setPacing(true);
  camera.start();
  MainWindow window(bench::writeProfile(folder.path().toStdString() + "/", camera,
                                        {rate, true, false}, setCameraType));
  Camera* driver = bench::waitForDriver(window);
  if (!driver) return std::nullopt;
  driver->queueRequest(Camera::requestConnect, 0);
  // Looked at often: the figure is a few seconds.
  constexpr std::chrono::milliseconds every(2);
  if (!bench::serveUntil(
          [&] {
            return window.statusField->text().toStdString() == "Retrieving image information.";
          },
          std::chrono::seconds(60), every)) {
    return std::nullopt;
  }
  const auto started = Clock::now();
  if (!bench::serveUntil([&] { return window.pendingCount() == 0; }, std::chrono::seconds(120),
                         every)) {
    return std::nullopt;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (window.imageStore.count() != listCount) return std::nullopt;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Application application(argc, argv);

  std::printf(
      "Kodak DC25 transfer: %zu pictures of %zu bytes, packets of 1025 bytes, %u baud "
      "8/even/1\n\n",
      pictureCount, pictureSize, rate);
  std::printf("debug    seconds   bytes/s    limit/s   share of limit\n");
  const double limit = rate / bitsPerByte * 1024.0 / 1026.0;
  for (const bool debug : {false, true}) {
    const bench::TransferResult result = transfer(debug);
    const double throughput = static_cast<double>(result.bytes) / result.seconds;
    std::printf("%s  %8.2f  %8.0f   %8.0f   %6.2f %%%s\n", bench::debugText(debug), result.seconds,
                throughput, limit, 100.0 * throughput / limit, bench::exactMark(result));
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
