// Transfers ten pictures of 300 kB from a simulated Kodak DC210 through the
// whole program (main window, connection thread, driver) and prints the
// throughput: paced at 115200 and 230400 baud as a share of what the line
// can carry for this protocol, and unpaced in MB/s and CPU seconds per MB,
// each with the debug window closed and open.
//
// The line's limit: each 514-byte packet and its one-byte answer carry 512
// picture bytes, at 10 bits a byte.
//
// --unpaced skips the paced runs, which take several minutes.

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/TransferBench.h"
#include "sim/KodakSimulator.h"

namespace {

constexpr std::size_t pictureCount = 10;
constexpr std::size_t pictureSize = 300'000;

bench::TransferResult measure(const bench::TransferRun& run) {
  const auto pictures = bench::randomPictures(
      pictureCount, pictureSize, 42, [](std::size_t i, sim::Picture& picture) {
        picture.name = "DCP0000" + std::to_string(i) + ".JPG";
        picture.fatDate = sim::fatDate(2001, 6, 1);
        picture.fatTime = sim::fatTime(12, 0, 0);
      });
  sim::KodakSimulator camera;
  camera.setPictures(pictures);
  return bench::measureTransfers(camera, pictures, run);
}

// A descriptor closed on destruction.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool readFully(int fd, std::uint8_t* bytes, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) return false;
    const ssize_t count = ::read(fd, bytes + got, length - got);
    if (count <= 0) return false;
    got += static_cast<std::size_t>(count);
  }
  return true;
}

// The same exchange as a transfer (514 bytes one way, one byte back, the
// flush after it) over a bare pseudo-terminal, without the program: what the
// line itself allows on this machine, in MB/s of picture bytes.
double pseudoTerminalAlone(std::size_t packets) {
  Descriptor master;
  Descriptor slave;
  if (::openpty(&master.fd, &slave.fd, nullptr, nullptr, nullptr) != 0) return 0;
  termios settings{};
  ::tcgetattr(slave.fd, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave.fd, TCSANOW, &settings);
  std::thread camera([&] {
    const std::vector<std::uint8_t> packet(514, 0x5A);
    std::uint8_t answer = 0;
    for (std::size_t i = 0; i < packets; ++i) {
      if (::write(master.fd, packet.data(), packet.size()) != 514 ||
          !readFully(master.fd, &answer, 1)) {
        return;
      }
    }
  });
  std::vector<std::uint8_t> packet(514);
  const std::uint8_t answer = 0xD2;
  const auto before = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < packets; ++i) {
    if (!readFully(slave.fd, packet.data(), packet.size()) || ::write(slave.fd, &answer, 1) != 1) {
      break;
    }
    ::tcdrain(slave.fd);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  camera.join();
  return static_cast<double>(packets) * 512 / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Application application(argc, argv);

  std::printf("Kodak DC210 transfer: %zu pictures of %zu bytes, packets of 514 bytes\n\n",
              pictureCount, pictureSize);
  if (!bench::hasOption(argc, argv, "--unpaced")) {
    bench::printPacedShares(measure,
                            [](std::uint32_t rate) { return rate / 10.0 * 512.0 / 515.0; });
  }
  bench::printUnpacedRuns(measure);
  const std::size_t packets = pictureCount * ((pictureSize + 511) / 512);
  std::printf("pseudo-terminal alone, no program: %.2f MB/s\n", pseudoTerminalAlone(packets));
  return 0;
}
