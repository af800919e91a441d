#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "app/MenuTable.h"
#include "camera/Camera.h"
#include "platform/SerialPort.h"
#include "tests/e2e/KodakFixture.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

class KodakReliability : public KodakFixture {};

bool barIs(const ImageRecord::Thumbnail& thumbnail, std::uint8_t blue, std::uint8_t red) {
  for (std::size_t i = 0; i < 2 * ImageRecord::thumbnailRowBytes; i += 3) {
    if (thumbnail[i] != blue || thumbnail[i + 1] != 0 || thumbnail[i + 2] != red) return false;
  }
  return true;
}

// A line that loses a byte now and then and flips a bit in some packets:
// every picture is either exact on the disk or reported failed (and its file
// deleted), and no request waits longer than its time-out.
TEST_F(KodakReliability, EveryPictureEndsExactOnDiskOrReportedFailed) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> size(8000, 40000);
  std::vector<std::size_t> sizes(50);
  std::generate(sizes.begin(), sizes.end(), [&] { return size(random); });
  const auto made = pictures(sizes, 21);
  startCamera(made);
  // The per-byte traces of the debug window are not what this is about.
  debugWindowOpen = false;
  startProgram();
  ASSERT_TRUE(connect());
  // At these rates a packet holds at most one flipped bit, which the XOR
  // checksum always catches; two flips in one bit position would pass it.
  sim::LineFaults faults;
  faults.dropRate = 4e-6;
  faults.corruptRate = 3e-5;
  faults.seed = 3;
  camera->setLineFaults(faults);

  window->command(menuTable::selectAll);
  window->command(menuTable::transfer);
  // The connection thread may have taken the first ones already; every
  // picture's bar below shows that all fifty ran.
  int pending = window->pendingCount();
  ASSERT_GT(pending, 0);
  auto lastChange = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest{};
  ASSERT_TRUE(test::waitFor(
      [&] {
        const int now = window->pendingCount();
        if (now != pending) {
          const auto at = std::chrono::steady_clock::now();
          longest = std::max(longest, at - lastChange);
          lastChange = at;
          pending = now;
        }
        return now == 0;
      },
      300s));

  const auto list = records();
  ASSERT_EQ(list.size(), made.size());
  int good = 0;
  int failed = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(made[i].name);
    const auto thumbnail = window->imageStore.thumbnail(*list[i]);
    if (fileExists(made[i].name)) {
      EXPECT_TRUE(fileBytes(made[i].name) == made[i].bytes);
      EXPECT_TRUE(barIs(thumbnail, 0, 255));
      ++good;
    } else {
      EXPECT_TRUE(barIs(thumbnail, 255, 0));
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(good, 25);
  // "Timeout" is one second; a failing transfer meets one time-out.
  EXPECT_LT(longest, 4s);
}

// A camera that stops in the middle of a reply while the time-out is long:
// closing the program cancels the read at once instead of waiting it out,
// and frees the port.
TEST_F(KodakReliability, QuittingDuringAStalledReplyEndsAtOnce) {
  startCamera(pictures({20000}));
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  sim::KodakFaults faults;
  faults.beforePacket = [&](std::size_t packet) {
    if (packet != 3) return;
    std::unique_lock guard(lock);
    held = true;
    changed.notify_all();
    changed.wait(guard, [&] { return released; });
  };
  camera->setFaults(faults);
  startProgram([](ConnectionSettings& settings) { settings.timeout = 300; });
  ASSERT_TRUE(connect());
  queue(Camera::requestTransfer, static_cast<std::uint32_t>(records()[0]->recordNumber));
  ASSERT_TRUE(test::waitFor([&] {
    const std::lock_guard guard(lock);
    return held;
  }));

  answerBox = [](const platform::MessageBoxRequest&) {
    return platform::MessageBoxRequest::Answer::yes;
  };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(window->close());
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "the read ran into its time-out";
  {
    const std::lock_guard guard(lock);
    released = true;
  }
  changed.notify_all();
  EXPECT_FALSE(fileExists("DCP00001.JPG"));
  platform::SerialPort port;
  EXPECT_EQ(port.open(camera->devicePath()), 0) << "the port is free again";
}

}  // namespace
