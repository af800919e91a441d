#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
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

// Thrown through a simulator's code when the host closes the port, when the
// host has sent a BREAK (which resets a camera), and when the simulator is
// being stopped.
struct HostClosed : std::exception {
  const char* what() const noexcept override { return "host closed the port"; }
};
struct LineBreak : std::exception {
  const char* what() const noexcept override { return "BREAK from the host"; }
};
struct Stopped : std::exception {
  const char* what() const noexcept override { return "simulator stopped"; }
};

// The camera's end of a simulated serial line: the master of a pseudo-terminal
// whose slave the host opens by devicePath(). The link holds no descriptor on
// the slave. The master runs in packet mode, which reports every change the
// host makes to the line's settings, and a thread of the link's own watches
// for those: so the host's rate is known for each byte that arrives, and the
// BREAK, which the host's port shows on a pseudo-terminal as the rate 0, is
// seen as it begins, whatever the camera is busy with. The host's opens and
// closes are the master's hang-up state.
//
// A byte crosses the line intact only when both ends are at the same rate;
// otherwise the receiver gets framing garbage, about as many bytes as its own
// rate fits into the time the sender took.
//
// The camera-side calls (waitForHost, read*, write, pause, ...) belong to the
// one thread that serves the camera. They throw HostClosed when the host has
// closed the port, LineBreak once after each BREAK the host sent (what came
// before it is dropped), and Stopped once requestStop() was called. The rest
// may be called from any thread.
class PtyLink {
 public:
  PtyLink();
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // The path the host opens, e.g. "/dev/pts/7".
  const std::string& devicePath() const { return path_; }

  // Camera side.

  // Returns once the host has the port open; at once when it still has it
  // open since the last call.
  void waitForHost();
  // Up to max bytes: what has arrived, waiting up to timeout for the first;
  // empty when nothing came.
  std::vector<std::uint8_t> read(std::size_t max, std::chrono::milliseconds timeout);
  std::optional<std::uint8_t> readByte(std::chrono::milliseconds timeout);
  // count bytes, waiting up to firstTimeout for the first and up to gap for
  // each next; fewer when the line went quiet.
  std::vector<std::uint8_t> readExactly(std::size_t count, std::chrono::milliseconds firstTimeout,
                                        std::chrono::milliseconds gap);
  // Drops everything the host has sent that has not been read yet.
  void discardInput();
  // The camera's receiver does not listen for the duration: bytes whose last
  // bit arrives before it has passed are lost.
  void ignoreInputFor(std::chrono::milliseconds duration);
  void write(const std::vector<std::uint8_t>& bytes);
  void write(std::uint8_t byte) { write(std::vector<std::uint8_t>{byte}); }
  // Writes the bytes, then moves the camera's end to the settings, deaf for
  // the settling time: as the last byte goes out, so that nothing the host
  // sends once it has them is taken in at the old settings.
  void writeThenSetLine(const std::vector<std::uint8_t>& bytes, const LineSettings& line,
                        std::chrono::microseconds settling);
  // Random bytes from the link's generator, and sent.
  std::vector<std::uint8_t> noise(std::size_t count);
  void sendNoise(std::size_t count) { write(noise(count)); }
  // Also cut short by a BREAK.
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
  // BREAKs the host has begun.
  int breaks() const;

 private:
  // Bytes from the host as the receiving thread took them in.
  struct Arrival {
    int open;  // the host's open it came in
    int breaksBefore;
    // When the first byte began to arrive, and the line time of one byte
    // (zero without pacing): byte i is there at start + (i + 1) * perByte.
    std::chrono::steady_clock::time_point start;
    std::chrono::nanoseconds perByte;
    std::vector<std::uint8_t> bytes;
    std::size_t taken = 0;
  };

  // What a receiver made of the bytes sent at a rate other than its own,
  // kept across the pieces of one burst so that the count does not depend on
  // how the burst was cut up.
  struct Garbler {
    std::uint32_t receiverRate = 0;
    std::uint32_t senderRate = 0;
    std::uint64_t sent = 0;
    std::uint64_t made = 0;
    std::chrono::steady_clock::time_point last{};
    std::minstd_rand random;
    std::vector<std::uint8_t> garble(std::size_t count, std::uint32_t receiverRate,
                                     std::uint32_t senderRate, bool newBurst);
  };

  // Takes in what the master holds (data, and status bytes of the host's
  // settings), up to the end or a single read; false once the master
  // reports the host gone. Either thread.
  bool readMaster(bool once);
  // The thread that watches the host's settings and its open and close.
  void receive();
  void hostOpened();
  void hostClosedPort();
  // Reads the host's settings after it changed them (the rate, a BREAK).
  void observeHost();
  void takeIn(const std::uint8_t* bytes, std::size_t count);
  void wake();

  // Camera side.
  bool hostHungUp() const;
  void checkStop() const;
  // Throws what the line has for the camera: Stopped, LineBreak, HostClosed.
  void checkLine(std::unique_lock<std::mutex>& lock);
  void checkBreak();
  // Drops what the host sent in the open that has ended.
  void endOpen();
  [[noreturn]] void hostGone();
  std::vector<std::uint8_t> takeArrived(std::size_t max,
                                        std::chrono::steady_clock::time_point& next);
  void drainWake();
  // Waits for news from the receiving thread until the moment; throws
  // Stopped.
  void waitForNews(std::chrono::steady_clock::time_point until);
  // The same, or for bytes from the host.
  void waitForInput(std::chrono::steady_clock::time_point until);
  // Waits until the moment, cut short by a BREAK.
  void waitUntil(std::chrono::steady_clock::time_point moment);
  std::uint32_t hostRateNow();
  // A change of the camera's line that goes with the last byte of a write.
  struct LineChange {
    LineSettings line;
    std::chrono::microseconds settling;
  };
  void send(const std::vector<std::uint8_t>& bytes, const LineChange* after);
  void writeToMaster(const std::uint8_t* bytes, std::size_t count, const LineChange* after);
  std::chrono::nanoseconds byteTime(const LineSettings& line) const;
  // Drops and corrupts bytes per the faults for one direction; under lock.
  void applyFaults(std::vector<std::uint8_t>& bytes, bool towardsHost);

  int master_ = -1;
  int stopEvent_ = -1;
  int wakeEvent_ = -1;
  std::string path_;
  std::atomic<bool> pacing_ = false;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> opens_ = 0;
  std::atomic<int> closes_ = 0;
  std::chrono::steady_clock::time_point sendFree_{};

  // The camera thread's own.
  int served_ = 0;         // the open it serves, 0 before the first
  int endedOpen_ = 0;      // the last open it saw end
  int breaksHandled_ = 0;  // the BREAKs it has been told of

  // Held while a thread reads the master and takes in what it read, so that
  // it is queued in the order it came; taken before mutex_.
  std::mutex readMutex_;
  mutable std::mutex mutex_;
  LineSettings line_;
  LineFaults faults_;
  std::mt19937 random_;
  std::mt19937 randomIn_;
  std::optional<std::size_t> silenceLeft_;
  std::vector<std::uint8_t> transcript_;
  // What the link knows of the host and what it sent.
  bool hostOpen_ = false;
  int openCount_ = 0;  // counts the host's opens
  std::uint32_t hostRate_ = 9600;
  std::uint32_t hostRateBeforeBreak_ = 9600;
  bool inBreak_ = false;
  int breaks_ = 0;
  std::deque<Arrival> input_;
  std::size_t queued_ = 0;
  std::chrono::steady_clock::time_point receiveFree_{};
  std::chrono::steady_clock::time_point deafUntil_{};
  Garbler toCamera_;
  Garbler toHost_;

  std::thread receiver_;
};

}  // namespace sim
