#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

enum class Parity { none, odd, even };

// How the camera's end of the line is set.
struct LineSettings {
  std::uint32_t rate = 9600;
  Parity parity = Parity::none;

  // Start bit, 8 data bits, the parity bit if any, one stop bit.
  int bitsPerByte() const { return parity == Parity::none ? 10 : 11; }
};

enum class Direction { toHost, toCamera, both };

// Faults of the line itself, applied to the bytes as they cross it.
struct LineFaults {
  double dropRate = 0.0;     // share of the bytes that are lost
  double corruptRate = 0.0;  // share of the bytes that arrive with one bit flipped
  Direction direction = Direction::toHost;
  std::uint32_t seed = 1;  // the same seed gives the same faults on the same traffic
  // The camera's sender goes quiet after this many more bytes.
  std::optional<std::size_t> silenceAfter;
  // Random bytes the camera sends as the host opens the port.
  std::size_t noiseOnOpen = 0;
};

// Thrown through a simulator's code when the host closes the port, and when
// the simulator is being stopped.
struct HostClosed : std::exception {
  const char* what() const noexcept override { return "host closed the port"; }
};
struct Stopped : std::exception {
  const char* what() const noexcept override { return "simulator stopped"; }
};

// The camera's end of a simulated serial line: the master of a pseudo-terminal
// whose slave the host opens by devicePath(). The host's line settings are
// read through the master, so the link holds no descriptor on the slave and
// sees the host's opens and closes as the master's hang-up state.
//
// The camera-side calls (waitForHost, read*, write, pause, ...) belong to the
// one thread that serves the camera; they throw HostClosed when the host has
// closed the port and Stopped once requestStop() was called. The rest may be
// called from any thread.
class PtyLink {
 public:
  PtyLink();
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // The path the host opens, e.g. "/dev/pts/7".
  const std::string& devicePath() const { return path_; }

  // Camera side.

  // Returns once the host has the port open.
  void waitForHost();
  // Up to max bytes: what has arrived, waiting up to timeout for the first;
  // empty when nothing came.
  std::vector<std::uint8_t> read(std::size_t max, std::chrono::milliseconds timeout);
  std::optional<std::uint8_t> readByte(std::chrono::milliseconds timeout);
  // count bytes, waiting up to firstTimeout for the first and up to gap for
  // each next; fewer when the line went quiet.
  std::vector<std::uint8_t> readExactly(std::size_t count, std::chrono::milliseconds firstTimeout,
                                        std::chrono::milliseconds gap);
  // Puts a byte back, to be read first.
  void unread(std::uint8_t byte);
  // Drops everything the host has sent that has not been read yet.
  void discardInput();
  void write(const std::vector<std::uint8_t>& bytes);
  void write(std::uint8_t byte) { write(std::vector<std::uint8_t>{byte}); }
  void sendNoise(std::size_t count);
  void pause(std::chrono::milliseconds duration);
  void setLine(const LineSettings& line);

  // Any thread.

  LineSettings line() const;
  // Pacing at the line's bit rate, for benchmarks and demonstrations.
  void setPacing(bool on) { pacing_ = on; }
  void setFaults(const LineFaults& faults);
  void requestStop();
  // Every byte the host has sent, as it sent it.
  std::vector<std::uint8_t> transcript() const;
  void clearTranscript();
  int opens() const { return opens_; }
  int closes() const { return closes_; }

 private:
  bool hostHungUp() const;
  [[noreturn]] void hostGone();
  void checkStop() const;
  // poll() on the master for the events with the stop event beside it;
  // returns the master's events, 0 on time-out.
  short waitOnMaster(short events, std::chrono::milliseconds timeout);
  bool hostMatchesLine() const;
  std::vector<std::uint8_t> receiveChunk(std::size_t max);
  void writeToMaster(const std::uint8_t* bytes, std::size_t count);
  void paceUntil(std::chrono::steady_clock::time_point moment);
  std::chrono::nanoseconds byteTime() const;
  // Drops and corrupts bytes per the faults for one direction; under lock.
  void applyFaults(std::vector<std::uint8_t>& bytes, bool towardsHost);

  int master_ = -1;
  int stopEvent_ = -1;
  std::string path_;
  std::vector<std::uint8_t> pushedBack_;
  std::atomic<bool> pacing_ = false;
  std::atomic<int> opens_ = 0;
  std::atomic<int> closes_ = 0;
  std::chrono::steady_clock::time_point receiveFree_{};
  std::chrono::steady_clock::time_point sendFree_{};

  mutable std::mutex mutex_;
  LineSettings line_;
  LineFaults faults_;
  std::mt19937 random_;
  std::optional<std::size_t> silenceLeft_;
  std::vector<std::uint8_t> transcript_;
};

}  // namespace sim
