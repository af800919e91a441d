#pragma once

#include <QApplication>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pictures/ImageStore.h"
#include "settings/ConnectionSettings.h"
#include "sim/Picture.h"

class Camera;
class MainWindow;

namespace sim {
class SimulatedCamera;
}

// What the transfer benchmarks share: the whole program (main window,
// connection thread, driver) against a simulated camera, every listed
// picture transferred, timed and checked byte for byte. Each benchmark keeps
// its camera, its settings, its line's limit and its own figures.
namespace bench {

// The program's start for a benchmark: the offscreen platform unless one is
// set, and every message box answered by its default button.
class Application {
 public:
  Application(int& argc, char** argv);

 private:
  // Made first: the platform is chosen when the application is made.
  struct Platform {
    Platform();
  } platform_;
  QApplication application_;
};

// Whether the program was started with option as its first argument.
bool hasOption(int argc, char** argv, const char* option);

struct TransferRun {
  std::uint32_t rate = 115200;
  bool paced = true;  // the camera keeps to the line's speed
  bool debugWindow = false;
};

struct TransferResult {
  // From queueing the transfers to the empty queue; the whole process's CPU
  // time meanwhile; when the wait for the queue ended.
  double seconds = 0;
  double cpuSeconds = 0;
  std::chrono::steady_clock::time_point ended;
  std::size_t bytes = 0;  // of the pictures
  bool exact = false;     // the queue ran empty and every expected file is right
};

// A file the transfers should leave in the transfer folder.
struct ExpectedFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};
using ExpectedFiles = std::vector<ExpectedFile>;

using SettingsAdjuster = std::function<void(ConnectionSettings&)>;

// What a benchmark changes in measureTransfers; each may be left empty.
struct TransferHooks {
  // The benchmark's own settings (its camera type above all).
  SettingsAdjuster adjust;
  // Asked once connected: false when the camera did not settle on what the
  // benchmark measures, which leaves the result empty.
  std::function<bool()> connected;
  // The files to check, from the pictures the program listed; by default
  // each picture's bytes under its name on the camera.
  std::function<ExpectedFiles(const ImageStore&)> expectedFiles;
  // Called at each look while the queue runs, with the look's time.
  std::function<void(std::chrono::steady_clock::time_point)> watch;
};

// Starts the camera (given its pictures, not yet started), paced as the run
// says, then over a profile in a fresh folder connects the program, expects
// pictures.size() pictures listed, queues a transfer of each and waits for
// the queue to run empty. An empty result when it does not connect as
// expected.
TransferResult measureTransfers(sim::SimulatedCamera& camera,
                                const std::vector<sim::Picture>& pictures, const TransferRun& run,
                                const TransferHooks& hooks = {});

// The steps of measureTransfers, for the benchmarks' other measurements.
// writeProfile returns the profile's name, in directory (which ends in '/'):
// the camera's device, directory as the transfer folder, the run's speed,
// nothing automatic and no deleting, then adjust; the main window's place and
// "debug" as the run says.
std::string writeProfile(const std::string& directory, const sim::SimulatedCamera& camera,
                         const TransferRun& run, const SettingsAdjuster& adjust = {});
// The window's driver once its connection thread has made it, or null.
Camera* waitForDriver(MainWindow& window);
// Connects; the seconds from the request to the listed pictures, or none
// when it did not connect with count pictures.
std::optional<double> connect(MainWindow& window, std::size_t count);

// Runs thread 1's event loop until done holds, looking every few
// milliseconds; false when the time-out passes first.
bool serveUntil(const std::function<bool()>& done, std::chrono::seconds timeout,
                std::chrono::milliseconds every = std::chrono::milliseconds(5));

double processCpuSeconds();

// count pictures of size random bytes, drawn in order from a generator
// seeded with seed; finish gives each, after its bytes, its name and what
// else the camera keeps.
std::vector<sim::Picture> randomPictures(
    std::size_t count, std::size_t size, std::uint32_t seed,
    const std::function<void(std::size_t index, sim::Picture&)>& finish = {});

std::vector<std::uint8_t> readFile(const std::string& path);

// The debug window's column in the printed lines.
const char* debugText(bool open);
// The mark after a printed line whose files are not right.
const char* exactMark(const TransferResult& result);

// The paced runs: 115200 and 230400 baud, each with the debug window closed
// and then open; the output is flushed after each.
void forEachPacedRun(const std::function<void(const TransferRun&)>& each);
// The paced runs as a share of the line's limit, limit(rate) picture bytes
// a second, with their heading.
void printPacedShares(const std::function<TransferResult(const TransferRun&)>& measure,
                      const std::function<double(std::uint32_t rate)>& limit);
// The unpaced runs at 230400 baud, with the debug window closed and open, in
// MB/s and CPU seconds per MB, with their heading.
void printUnpacedRuns(const std::function<TransferResult(const TransferRun&)>& measure);

}  // namespace bench
