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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "bench/support/TransferBench.h"
#include "sim/ProjectOSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;
constexpr std::size_t packetData = 2048;
// Header, length and sum of a data packet, and the host's answer to it.
constexpr std::size_t packetFraming = 6;
constexpr std::size_t packetAnswer = 1;
constexpr std::uint16_t olympus = 15;

struct Result : bench::TransferResult {
  // From the camera's move to the working speed to its power-down.
  double secondsAtSpeed = 0;
};

Result measure(const bench::TransferRun& run) {
  const auto pictures = bench::randomPictures(pictureCount, pictureSize, 42);
  sim::ProjectOSimulator camera;
  camera.setPictures(pictures);
  bench::TransferHooks hooks;
  hooks.adjust = [](ConnectionSettings& settings) {
    settings.cameraType = olympus;
    settings.rememberNumbering = 0;
  };
  // The camera lists no names: the program numbers the pictures in the
  // order it lists them.
  hooks.expectedFiles = [&](const ImageStore& store) {
    bench::ExpectedFiles files;
    const auto records = store.records();
    for (std::size_t i = 0; i < records.size() && i < pictures.size(); ++i) {
      files.push_back({store.fileName(*records[i]), pictures[i].bytes});
    }
    return files;
  };
  std::optional<Clock::time_point> atSpeed;
  std::optional<Clock::time_point> asleep;
  hooks.watch = [&](Clock::time_point now) {
    const std::uint32_t speed = camera.lineSpeed();
    if (!atSpeed && speed == run.rate) atSpeed = now;
    if (atSpeed && !asleep && speed != run.rate) asleep = now;
  };
  const bench::TransferResult transfers = bench::measureTransfers(camera, pictures, run, hooks);
  double secondsAtSpeed = 0;
  if (atSpeed) {
    secondsAtSpeed =
        std::chrono::duration<double>(asleep.value_or(transfers.ended) - *atSpeed).count();
  }
  return {transfers, secondsAtSpeed};
}

void printPacedRuns() {
  std::printf(
      "paced line       debug    seconds   bytes/s    limit/s   share of limit   at speed: seconds "
      " "
      "share\n");
  bench::forEachPacedRun([](const bench::TransferRun& run) {
    const Result result = measure(run);
    const double limit = run.rate / 10.0 * packetData / (packetData + packetFraming + packetAnswer);
    const double throughput = static_cast<double>(result.bytes) / result.seconds;
    const double atSpeed = static_cast<double>(result.bytes) / result.secondsAtSpeed;
    std::printf("%6u baud      %s  %8.2f  %8.0f   %8.0f   %6.2f %%          %8.2f  %6.2f %%%s\n",
                run.rate, bench::debugText(run.debugWindow), result.seconds, throughput, limit,
                100.0 * throughput / limit, result.secondsAtSpeed, 100.0 * atSpeed / limit,
                bench::exactMark(result));
  });
}

}  // namespace

int main(int argc, char** argv) {
  bench::Application application(argc, argv);

  std::printf("\"Project 'O'\" transfer: %zu pictures of %zu bytes, data packets of %zu bytes\n\n",
              pictureCount, pictureSize, packetData);
  if (!bench::hasOption(argc, argv, "--unpaced")) printPacedRuns();
  bench::printUnpacedRuns(measure);
  return 0;
}
