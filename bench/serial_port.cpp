// Throughput of Camera::readPort and Camera::writePort over a pseudo-terminal
// whose far end reads and writes as fast as it can: MB/s and CPU seconds of
// the calling thread per MB, with the debug window closed and open.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "platform/MessageBox.h"

namespace {

// The camera-specific operations only report success, because measure calls nothing but readPort
// and writePort; these overrides exist so that Camera can be instantiated. The type name does get
// used: openConnection logs it.
class BenchCamera : public Camera {
 public:
  using Camera::Camera;
  const char* cameraTypeName() const override { return "Bench"; }
  int getCameraInfo() override { return 1; }
  int getImageList() override { return 1; }
  int getColourThumbnail(std::uint32_t) override { return 1; }
  int getGrayscaleThumbnail(std::uint32_t) override { return 1; }
  int transferImage(std::uint32_t) override { return 1; }
  int deleteImage(std::uint32_t) override { return 1; }
};

// This clock counts the calling thread alone, so the work of the farEnd thread stays out of the
// CPU figure.
double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Figures {
  double megabytesPerSecond;
  double cpuSecondsPerMegabyte;
};

// The far end: drains or fills the master side until total bytes have passed.
void farEnd(int master, std::size_t total, bool fill) {
  // The contents are mere ballast, as measure does not compare what arrives. Since 7 is odd, the
  // bytes run through all 256 values before they repeat.
  std::array<std::uint8_t, 65536> chunk{};
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
  std::size_t done = 0;
  while (done < total) {
    pollfd ready{master, static_cast<short>(fill ? POLLOUT : POLLIN), 0};
    // Five seconds without readiness end the thread, so a near side that stopped writing early
    // does not keep the join in measure waiting for the rest.
    if (poll(&ready, 1, 5000) <= 0) return;
    // Capping the last chunk keeps surplus bytes out of the line, where the next measurement would
    // find them.
    const std::size_t want = std::min(chunk.size(), total - done);
    const ssize_t n = fill ? write(master, chunk.data(), want) : read(master, chunk.data(), want);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The direction is the camera's: reading here makes the far end fill. total must be a multiple of
// block, because the loop moves whole blocks while farEnd stops at exactly total.
Figures measure(Camera& camera, int master, std::size_t total, std::size_t block, bool reading) {
  std::vector<std::uint8_t> buffer(block, 0x5A);
  std::thread far(farEnd, master, total, reading);
  const double cpuStart = threadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t done = 0; done < total; done += block) {
    const int ok =
        reading ? camera.readPort(buffer.data(), block) : camera.writePort(buffer.data(), block);
    if (!ok) {
      std::fprintf(stderr, "transfer failed after %zu bytes\n", done);
      break;
    }
    // The debug window takes its lines on this thread; its cost counts.
    QCoreApplication::processEvents();
  }
  // Both clocks are read before the join, so waiting for the far end to finish is not counted.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = threadCpuSeconds() - cpuStart;
  far.join();
  const double megabytes = static_cast<double>(total) / (1024.0 * 1024.0);
  return {megabytes / seconds, cpu / megabytes};
}

}  // namespace

int main(int argc, char** argv) {
  // This has to come before the QApplication, which picks its platform when it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  platform::setMessageBoxHandler(
      [](const platform::MessageBoxRequest&) { return platform::MessageBoxRequest::Answer::ok; });

  QTemporaryDir directory;
  // Relative paths now resolve inside the temporary directory, which is removed when main returns.
  QDir::setCurrent(directory.path());

  int master = -1;
  int slave = -1;
  std::array<char, 256> slaveName{};
  if (openpty(&master, &slave, slaveName.data(), nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  // Raw mode stops the terminal layer from echoing, translating line ends or acting on control
  // bytes; binary blocks would otherwise arrive changed or not at all.
  termios raw{};
  tcgetattr(master, &raw);
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);

  MainWindow window((directory.path() + "/PHOVA.INI").toStdString());
  if (window.isDebugWindowOpen()) window.toggleDebugWindow();
  // The settings must be in place before the camera is made, since Camera takes its snapshot in
  // the constructor. Partial retries matter here: a pseudo-terminal may hand over a block in
  // pieces, and readPort then goes on collecting them.
  window.settings.change([&](ConnectionSettings& settings) {
    settings.advancedCOMPort = 1;
    settings.advancedCOMPortName = slaveName.data();
    settings.pauseAfterBaudChange = 0;
    settings.timeout = 2;
    settings.retryPartialTransfers = 1;
  });

  BenchCamera camera(window);
  // The rate does not slow a pseudo-terminal down, but it enters readPort's deadline: 1024 bytes
  // at 230400 baud add about 49 ms to the time-outs.
  if (!camera.openConnection(230400)) {
    std::fprintf(stderr, "could not open %s\n", slaveName.data());
    return 1;
  }

  constexpr std::size_t block = 1024;
  std::printf("serial port throughput, %zu-byte blocks, no pacing\n", block);
  std::printf("%-8s %-14s %10s %14s\n", "", "debug window", "MB/s", "CPU s per MB");
  for (const bool open : {false, true}) {
    if (open != window.isDebugWindowOpen()) window.toggleDebugWindow();
    // Every byte becomes five characters of trace while the window is open.
    const std::size_t total = (open ? 2 : 64) * 1024 * 1024;
    // Each measurement moves the same total at both ends, so after a complete write run the line
    // is empty for the read run.
    const Figures write = measure(camera, master, total, block, false);
    const Figures read = measure(camera, master, total, block, true);
    std::printf("%-8s %-14s %10.1f %14.4f\n", "write", open ? "open" : "closed",
                write.megabytesPerSecond, write.cpuSecondsPerMegabyte);
    std::printf("%-8s %-14s %10.1f %14.4f\n", "read", open ? "open" : "closed",
                read.megabytesPerSecond, read.cpuSecondsPerMegabyte);
  }
  if (window.isDebugWindowOpen()) window.toggleDebugWindow();
  camera.closeConnection();
  close(slave);
  close(master);
  return 0;
}
