/*
 * Checks what closing the main window asks, what it saves and in which order things end. A message
 * box handler records each question and gives a fixed answer, and the saved state is read back
 * from PHOVA.INI rather than from the window. Some tests go on to destroy the window, either to
 * build a new one from the same profile or to read the log file it leaves behind. The last one
 * runs the application's event loop to see that closing ends it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "app/MenuTable.h"
#include "app/WindowRect.h"
#include "platform/Profile.h"
#include "tests/support/Files.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"
#include "tests/window/WindowTest.h"

namespace test {
namespace {

class ShutdownTest : public WindowTest {
 protected:
  // Answers the shutdown question with answer and keeps what was asked.
  void answer(platform::MessageBoxRequest::Answer answer) {
    // The handler outlives this call, so it takes the answer by value. The request is stored
    // before it is answered, and boxes therefore keeps the order of the questions.
    platform::setMessageBoxHandler([this, answer](const platform::MessageBoxRequest& request) {
      boxes.push_back(request);
      return answer;
    });
  }
  std::string profileText() const { return test::readFile(path("PHOVA.INI")); }
  WindowRect savedRect() const {
    // The profile is opened anew for each read, so a test can look at it after the window has
    // closed.
    return WindowRect::read(platform::Profile(path("PHOVA.INI")), "PHOVA Main Window");
  }
  int savedDebug() const {
    return platform::Profile(path("PHOVA.INI")).integer("PHOVA Main Window", "debug");
  }
  static void expectSame(const WindowRect& saved, const WindowRect& expected) {
    // Comparing edge by edge makes a failure name the edge that differs.
    EXPECT_EQ(saved.x1, expected.x1);
    EXPECT_EQ(saved.y1, expected.y1);
    EXPECT_EQ(saved.x2, expected.x2);
    EXPECT_EQ(saved.y2, expected.y2);
  }
};

// The connection thread's box for a type it has no driver for closes the
// main window once it is answered.
TEST_F(ShutdownTest, AnUnsupportedCameraTypeClosesTheMainWindowAfterItsBox) {
  changeSettings([](ConnectionSettings& settings) { settings.cameraType = 19; });
  // The connection thread is started again so that it runs with the changed type.
  restartCameraThread();
  ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].text, "Camera type not supported.");
  EXPECT_EQ(boxes[0].owner, window.get());
  // The box comes from the connection thread, so the window may close a little after the box has
  // been recorded.
  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}

TEST_F(ShutdownTest, NoWhileConnectedKeepsEverything) {
  TestCamera& camera = connect(2);
  // Taken after connecting, so a later difference can only come from the refused close.
  const std::string before = profileText();
  answer(platform::MessageBoxRequest::Answer::no);
  // QWidget::close returns false when the window declines to close.
  EXPECT_FALSE(window->close());
  ASSERT_EQ(boxes.size(), 1u);
  const platform::MessageBoxRequest& question = boxes[0];
  EXPECT_EQ(question.text, "Quit without disconnecting from the camera?");
  EXPECT_EQ(question.title, "PHOVA for OS/2");
  EXPECT_EQ(question.buttons, platform::MessageBoxRequest::Buttons::yesNo);
  EXPECT_EQ(question.defaultButton, platform::MessageBoxRequest::Answer::no);
  EXPECT_EQ(question.icon, platform::MessageBoxRequest::Icon::question);
  EXPECT_EQ(question.owner, window.get());

  // The answer must be known before anything is saved or taken down: after a no, both windows, the
  // profile and the connection are as they were.
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->debugWindow);
  EXPECT_EQ(profileText(), before);
  EXPECT_TRUE(camera.isConnected());
  EXPECT_EQ(window->pendingCount(), 0);
}

TEST_F(ShutdownTest, YesWhileConnectedClosesWithoutDisconnecting) {
  TestCamera& camera = connect(2);
  // Read while the window is still open, to be compared with what closing writes.
  const WindowRect rect = WindowRect::of(*window);
  answer(platform::MessageBoxRequest::Answer::yes);
  EXPECT_TRUE(window->close());
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->debugWindow);
  expectSame(savedRect(), rect);
  // The debug window is gone by now, but the profile records that it was open when closing began.
  EXPECT_EQ(savedDebug(), 1);
  EXPECT_TRUE(platform::Profile(path("PHOVA.INI")).containsApplication("Debug Window"));
  EXPECT_TRUE(camera.isConnected());
  // Closing must neither sign off at the camera nor leave a disconnect request in the queue.
  EXPECT_TRUE(callsStartingWith("signOff").empty());
  EXPECT_EQ(window->pendingCount(), 0) << "no disconnect queued";
}

TEST_F(ShutdownTest, WithoutAConnectionNothingIsAskedAndTheNextStartFollows) {
  // The debug window is open after the start, so this toggle closes it and 0 is saved.
  window->toggleDebugWindow();
  window->setGeometry(130, 110, 640, 420);
  const QRect geometry = window->geometry();
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(savedDebug(), 0);

  // The old window is destroyed first. Assigning alone would construct the new one while the old
  // one still existed.
  window.reset();
  window = std::make_unique<MainWindow>(path("PHOVA.INI"));
  EXPECT_EQ(window->geometry(), geometry);
  EXPECT_FALSE(window->debugWindow);
  // The second round saves the opposite state, which shows that the start follows the profile and
  // not a fixed default.
  window->toggleDebugWindow();
  EXPECT_TRUE(window->close());
  window.reset();
  window = std::make_unique<MainWindow>(path("PHOVA.INI"));
  EXPECT_TRUE(window->debugWindow) << "closed with the debug window open";
}

// The window's and the debug window's positions fail alike: one box.
TEST_F(ShutdownTest, AProfileThatCannotBeWrittenIsReportedOnceAndTheWindowCloses) {
  ASSERT_TRUE(window->debugWindow);
  std::filesystem::remove(path("PHOVA.INI"));
  // A directory in place of the file makes writing fail, even for a user whom permission bits do
  // not stop.
  std::filesystem::create_directory(path("PHOVA.INI"));
  EXPECT_TRUE(window->close());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "PHOVA Thread 1 Exception Error");
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->debugWindow);
}

TEST_F(ShutdownTest, TheConnectionThreadEndsBeforeTheDebugLogCloses) {
  connect(1);
  // Destroying the window ends the connection thread, so the log is read from its file afterwards.
  // The thread's last lines can be there only if the log was still open when they were written.
  window.reset();
  const auto logged = fileLines();
  EXPECT_TRUE(inOrder(logged, {"=> closing the camera connection object window",
                               "=> destructing camera connection thread"}));
}

TEST_F(ShutdownTest, AnOpenAboutBoxDoesNotKeepTheProgramRunning) {
  window->command(menuTable::about);
  ASSERT_TRUE(window->aboutBox);
  // Closing the main window ends the application's event loop.
  QTimer::singleShot(0, window.get(), [&] { window->close(); });
  bool timedOut = false;
  // A time limit: if closing does not end the loop, this does so after ten seconds with code 1,
  // and the test fails instead of hanging.
  QTimer::singleShot(std::chrono::seconds(10), qApp, [&] {
    timedOut = true;
    QApplication::exit(1);
  });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(timedOut);
}

}  // namespace
}  // namespace test
