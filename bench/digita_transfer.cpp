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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/support/TransferBench.h"
#include "sim/DigitaSimulator.h"

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;
constexpr std::uint32_t mhbs = 4096;
constexpr std::uint16_t packetSize = 1023;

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

bench::TransferResult measure(const bench::TransferRun& run) {
  const auto pictures = bench::randomPictures(
      pictureCount, pictureSize, 42, [](std::size_t i, sim::Picture& picture) {
        picture.name = "DCP0000" + std::to_string(i) + ".JPG";
      });
  sim::DigitaSetup setup;
  setup.mhbs = mhbs;
  setup.largestPacket = packetSize;
  sim::DigitaSimulator camera(setup);
  camera.setPictures(pictures);
  bench::TransferHooks hooks;
  hooks.adjust = [](ConnectionSettings& settings) { settings.cameraType = 1; };
  // The packet size is what the line's limit is worked out for.
  hooks.connected = [&] { return camera.packetSize() == packetSize; };
  return bench::measureTransfers(camera, pictures, run, hooks);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Application application(argc, argv);

  const std::size_t onLine = lineBytes(pictureSize);
  std::printf(
      "Digita transfer: %zu pictures of %zu bytes, mhbs %u, %u-byte packets\n"
      "%zu bytes on the line per picture (%.2f %% framing)\n\n",
      pictureCount, pictureSize, mhbs, packetSize, onLine,
      100.0 * static_cast<double>(onLine - pictureSize) / static_cast<double>(onLine));
  if (!bench::hasOption(argc, argv, "--unpaced")) {
    const double perPicture = static_cast<double>(onLine);
    bench::printPacedShares(measure, [&](std::uint32_t rate) {
      return rate / 10.0 * static_cast<double>(pictureSize) / perPicture;
    });
  }
  bench::printUnpacedRuns(measure);
  return 0;
}
