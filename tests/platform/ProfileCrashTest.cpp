#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <string>

#include "platform/Profile.h"

namespace {

// A value whose every part depends on the counter, so a torn file shows.
std::string payload(std::int32_t counter) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::to_string(counter * 31 + i) + ";";
  return text;
}

// A child saves in a loop and reports each finished save through a pipe; the
// parent kills it at a different point of the next save each round.
TEST(ProfileCrash, AKilledWriterLeavesTheOldOrTheNewFileReadable) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/PHOVA.INI";
  for (int round = 0; round < 12; ++round) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      platform::Profile profile(path);
      for (std::int32_t counter = 1;; ++counter) {
        platform::Profile::Batch batch(profile);
        profile.setInteger("Crash", "counter", counter);
        profile.setText("Crash", "payload", payload(counter));
        batch.commit();
        const char done = 1;
        if (write(pipeEnds[1], &done, 1) != 1) _exit(1);
      }
    }
    close(pipeEnds[1]);
    // Wait for a few whole saves (a blocking read, no sleeping), then kill.
    for (int saves = 0; saves < 1 + round % 5; ++saves) {
      char done = 0;
      ASSERT_EQ(read(pipeEnds[0], &done, 1), 1);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    const platform::Profile profile(path);
    const std::int32_t counter = profile.integer("Crash", "counter");
    EXPECT_GE(counter, 1);
    EXPECT_EQ(profile.text("Crash", "payload"), payload(counter)) << "round " << round;
    // Temporary files of killed writers are not profiles; clear them away.
    for (const QString& name : QDir(dir.path()).entryList({"PHOVA.INI.*"}, QDir::Files))
      QFile::remove(dir.path() + "/" + name);
  }
}

}  // namespace
