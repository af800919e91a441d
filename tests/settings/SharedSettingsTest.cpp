/*
 * Tests SharedSettings on a profile in a temporary directory: handing out picture numbers, and use
 * from several threads at once. Tests edit the settings through change(), which passes the
 * ConnectionSettings to a callback, then look at the results of takePictureNumber(),
 * numberingResumesAt() and snapshot().
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "settings/SharedSettings.h"

namespace {

class SharedSettingsTest : public testing::Test {
 protected:
  // The three members are built in this order and depend on it: the profile needs the directory's
  // path, the settings need the profile.
  QTemporaryDir dir;
  platform::Profile profile{dir.path().toStdString() + "/PHOVA.INI"};
  SharedSettings settings{profile};
};

TEST_F(SharedSettingsTest, RememberedNumberingMovesOnAndWrapsAfter999999) {
  settings.change([](ConnectionSettings& all) {
    all.rememberNumbering = 1;
    all.numberingResumesAt = 41;
  });
  EXPECT_EQ(settings.takePictureNumber(), 41u);
  EXPECT_EQ(settings.numberingResumesAt(), 42);
  settings.change([](ConnectionSettings& all) { all.numberingResumesAt = 999999; });
  // The number returned is the one before the step, so 999999 is still given out and 0 follows it.
  EXPECT_EQ(settings.takePictureNumber(), 999999u);
  EXPECT_EQ(settings.takePictureNumber(), 0u);
  EXPECT_EQ(settings.numberingResumesAt(), 1);

  settings.change([](ConnectionSettings& all) { all.rememberNumbering = 0; });
  EXPECT_EQ(settings.takePictureNumber(), std::nullopt);
  EXPECT_EQ(settings.numberingResumesAt(), 1) << "untouched while not remembered";
}

// The connection thread names pictures while thread 1 copies or changes the
// rest: no number is given twice and every copy is whole.
TEST_F(SharedSettingsTest, NumbersAreTakenOnceWhileOthersCopyAndChange) {
  settings.change([](ConnectionSettings& all) {
    all.rememberNumbering = 1;
    all.numberingResumesAt = 0;
  });
  constexpr int perThread = 2000;
  // One vector for each thread, so the lists need no lock.
  std::vector<std::uint32_t> taken[2];
  std::vector<std::thread> threads;
  for (auto& numbers : taken) {
    threads.emplace_back([&] {
      // Dereferencing relies on rememberNumbering staying 1; the third thread changes the
      // directory alone.
      for (int i = 0; i < perThread; ++i) numbers.push_back(*settings.takePictureNumber());
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < perThread; ++i) {
      settings.change([i](ConnectionSettings& all) { all.directory = std::to_string(i) + "/"; });
      const ConnectionSettings copy = settings.snapshot();
      ASSERT_EQ(copy.directory.back(), '/');
    }
  });
  for (auto& thread : threads) thread.join();
  std::set<std::uint32_t> all(taken[0].begin(), taken[0].end());
  all.insert(taken[1].begin(), taken[1].end());
  // The set drops duplicates, so 4000 entries mean that no number was given twice.
  EXPECT_EQ(all.size(), 2u * perThread);
  EXPECT_EQ(settings.numberingResumesAt(), 2 * perThread);
}

}  // namespace
