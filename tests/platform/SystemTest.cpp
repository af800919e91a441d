#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/System.h"

namespace {

TEST(System, AnswersAsVersion2045) {
  const auto version = platform::systemVersion();
  EXPECT_EQ(version.major, 20u);
  EXPECT_EQ(version.minor, 45u);
}

int threadNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// Each class lands on its own nice value of the calling thread only; where
// the process may not raise a priority, the call fails and changes nothing.
TEST(System, PriorityClassesRankAndStayOnTheCallingThread) {
  std::thread([] {
    const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int start = threadNice();
    const int rcCritical = platform::setThreadPriority(platform::PriorityClass::timeCritical, 31);
    if (rcCritical != 0) {
      EXPECT_EQ(threadNice(), start);
      EXPECT_EQ(platform::setThreadPriority(platform::PriorityClass::idle, 0), 0)
          << "lowering is always allowed";
      EXPECT_GT(threadNice(), start);
      return;
    }
    const int critical = threadNice();
    ASSERT_EQ(platform::setThreadPriority(platform::PriorityClass::foregroundServer, 31), 0);
    const int server = threadNice();
    ASSERT_EQ(platform::setThreadPriority(platform::PriorityClass::regular, 0), 0);
    const int regular = threadNice();
    EXPECT_LT(critical, server);
    EXPECT_LT(server, regular);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())), mainNice);
  }).join();
}

}  // namespace
