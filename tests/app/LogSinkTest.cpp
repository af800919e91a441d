/*
 * Tests where a logged text ends up: in the status field, in the debug window's list and in the
 * file PHOVA.LOG. Most tests write a profile, start the main window from it, log through
 * window->log() and compare the list and the file with the expected lines. The profile has to be
 * written before the start, since it decides the log's directory and whether the debug window
 * opens. Some tests log from other threads, where the file can be read as soon as they are joined
 * but the list and the status field must be waited for.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <regex>
#include <sstream>
#include <thread>

#include "app/DebugWindow.h"
#include "app/MenuTable.h"
#include "app/Version.h"
#include "app/WindowRect.h"
#include "tests/support/Wait.h"
#include "tests/support/WindowFixture.h"

namespace {

using test::WindowFixture;

class LogSinkTest : public WindowFixture {
 protected:
  // A profile whose transfer directory is the test folder.
  void startWithDebug(int debug, const std::string& directory) {
    // With debug 1 the debug window is open after the start, with 0 it stays closed until toggled.
    writeKnownProfile(debug,
                      "[Connection Settings]\nCOM Port = 1\nBAUD Rate = 9600\n"
                      "Directory = \"" +
                          directory +
                          "\"\nDelete After Transfer = 1\n"
                          "Overwrite Duplicates = 1\nAutomatically Connect = 0\n"
                          "Timeout = 3\nExtended Buffer = 0\nCamera Type = 6\n");
    start();
  }
  // The slash at the end is needed because the program joins directory and file name without
  // adding a separator.
  std::string folder() const { return dir.path().toStdString() + "/"; }
  // The file's lines without their stamps; every line must carry one.
  std::vector<std::string> fileLines(const std::string& name = "PHOVA.LOG") const {
    // Static, so that the expression is compiled once. The dot matches neither CR nor LF, so a
    // stray one inside a line fails the match.
    static const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] (.*)$)");
    std::vector<std::string> lines;
    const std::string text = readFile(name);
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
      // Without this the search would start over from a wrapped position after an unfinished last
      // line.
      if (end == std::string::npos) break;
      const std::string line = text.substr(start, end - start);
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
      // After a failed match there are no groups; the raw line is returned so that the comparison
      // shows it.
      lines.push_back(match.size() > 1 ? match[1].str() : line);
      start = end + 2;
    }
    return lines;
  }
  std::vector<std::string> header() const {
    return {std::string("PHOVA for OS/2, v") + version::text() + " (" + version::buildDate() + ")",
            "", "Debug information is logged to \"" + folder() + "PHOVA.LOG\"", "Debug log:", ""};
  }
};

TEST_F(LogSinkTest, WhileClosedOnlyTheStatusFieldChanges) {
  startWithDebug(0, folder());
  EXPECT_FALSE(window->isDebugWindowOpen());
  window->log("Connected.", "detail");
  EXPECT_EQ(window->statusField->text(), "Connected.");
  // No status text leaves the field as it was, whereas the empty text further down clears it.
  window->log(std::nullopt, "only detail");
  EXPECT_EQ(window->statusField->text(), "Connected.");
  window->log("", std::nullopt);
  EXPECT_EQ(window->statusField->text(), "");
  EXPECT_EQ(readFile("PHOVA.LOG"), "") << "no file while the window is closed";
}

// A debug window that cannot be built (its saved place lacks a corner)
// leaves neither a check mark on F11 nor a window behind.
TEST_F(LogSinkTest, AWindowThatCannotBeBuiltLeavesNoCheckMark) {
  writeKnownProfile(0, "[Debug Window]\nx1 = 10\ny1 = 10\nx2 = 300\n");
  start();
  EXPECT_TRUE(window->command(menuTable::debugWindow));
  // Stops the test here if no box came up, as boxes[0] would then not exist.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "PHOVA Thread 1 Exception Error");
  EXPECT_FALSE(window->menuItem(menuTable::debugWindow)->isChecked());
  EXPECT_EQ(window->debugWindow, nullptr);
  EXPECT_FALSE(window->isDebugWindowOpen());
}

TEST_F(LogSinkTest, OpenWindowListsAndFilesEachTextStatusFirst) {
  startWithDebug(0, folder());
  window->toggleDebugWindow();
  ASSERT_TRUE(window->isDebugWindowOpen());
  EXPECT_TRUE(window->menuItem(menuTable::debugWindow)->isChecked());
  // One call with both texts makes two lines, the status first. An empty status still makes a line
  // of its own, so the three calls add four lines to the five of the header.
  window->log("A", "B");
  EXPECT_EQ(window->statusField->text(), "A");
  window->log("", std::nullopt);
  EXPECT_EQ(window->statusField->text(), "");
  window->log(std::nullopt, "C");

  auto expected = header();
  for (const char* line : {"A", "B", "", "C"}) expected.push_back(line);
  EXPECT_EQ(this->lines(), expected);
  EXPECT_EQ(fileLines(), expected);
}

// A name from a camera with a line break or an escape cannot forge a line of
// the log: control bytes are written as \xHH in the window and the file.
TEST_F(LogSinkTest, ControlBytesAreWrittenAsHexInWindowAndFile) {
  startWithDebug(1, folder());
  // The text imitates a complete stamped line. If its CR LF got through, fileLines() would find
  // two lines where one was logged.
  window->log(std::nullopt, "name \"A\r\n[12:00:00] Connection established.\x1B[2J\x7F\"");
  const std::string shown = "name \"A\\x0D\\x0A[12:00:00] Connection established.\\x1B[2J\\x7F\"";
  EXPECT_EQ(this->lines().back(), shown);
  EXPECT_EQ(fileLines().back(), shown);
  // Tab counts as a control byte, but bytes above 0x7F, such as 0xE9, are left alone.
  EXPECT_EQ(escapeControlBytes("tab\there, \xE9 stays"), "tab\\x09here, \xE9 stays");
}

// The window keeps the latest lines within its bound; the file keeps all.
TEST_F(LogSinkTest, TheWindowKeepsTheLatestLinesAndTheFileEveryOne) {
  startWithDebug(1, folder());
  // The window shows the latest 100,000 lines.
  const std::size_t bound = 100'000;
  const std::size_t total = bound + 500;
  for (std::size_t i = 0; i < total; ++i) window->log(std::nullopt, "line " + std::to_string(i));
  const auto shown = this->lines();
  ASSERT_EQ(shown.size(), bound);
  EXPECT_EQ(shown.front(), "line 500");
  EXPECT_EQ(shown.back(), "line " + std::to_string(total - 1));
  const auto filed = fileLines();
  // Only the numbered lines are counted, since the file also holds the header.
  EXPECT_EQ(std::count_if(filed.begin(), filed.end(),
                          [](const std::string& line) { return line.starts_with("line "); }),
            static_cast<std::ptrdiff_t>(total));
  EXPECT_EQ(filed.back(), "line " + std::to_string(total - 1));
}

TEST_F(LogSinkTest, StampsAreTheLocalTimeOfDay) {
  struct Case {
    int hour, minute, second;
    const char* stamp;
  };
  // Each part is padded to two digits, and hour 24 is written as 00.
  for (const Case& c : {Case{23, 59, 59, "[23:59:59] "}, Case{0, 0, 0, "[00:00:00] "},
                        Case{9, 5, 7, "[09:05:07] "}, Case{24, 0, 1, "[00:00:01] "}}) {
    std::tm local{};
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    EXPECT_EQ(logStamp(local), c.stamp);
  }
}

TEST_F(LogSinkTest, ReopeningReplacesTheFileAndTheCloseButtonGoesThroughTheToggle) {
  startWithDebug(1, folder());
  ASSERT_TRUE(window->debugWindow);
  window->log(std::nullopt, "first run");
  window->debugWindow->setGeometry(40, 60, 300, 200);
  // Read back after the move, so that later comparisons use the place the window really has.
  const QRect placed = window->debugWindow->geometry();

  QCloseEvent close;
  QApplication::sendEvent(window->debugWindow, &close);
  EXPECT_FALSE(close.isAccepted()) << "the frame does not close by itself";
  // The event is refused, yet it sets off the toggle; the window disappears some time later, so
  // the test waits for it.
  ASSERT_TRUE(test::waitFor([&] { return window->debugWindow == nullptr; }));
  EXPECT_FALSE(window->menuItem(menuTable::debugWindow)->isChecked());
  EXPECT_FALSE(window->isDebugWindowOpen());
  const WindowRect saved = WindowRect::read(window->profile, "Debug Window");
  // Saved corners count y from the bottom of the screen, hence the screen height is needed to turn
  // them into a Qt rectangle.
  EXPECT_EQ(saved.geometry(QApplication::primaryScreen()->geometry().height()), placed);

  window->log(std::nullopt, "lost while closed");
  EXPECT_TRUE(window->command(menuTable::debugWindow));
  ASSERT_TRUE(window->debugWindow);
  EXPECT_EQ(window->debugWindow->geometry(), placed);
  window->log(std::nullopt, "second run");
  // Neither the first run nor the line logged while closed is expected, because opening starts the
  // file anew.
  auto expected = header();
  expected.push_back("second run");
  EXPECT_EQ(fileLines(), expected);
}

TEST_F(LogSinkTest, SavedCornersInEitherOrderGiveTheSameRectangle) {
  const int height = QApplication::primaryScreen()->geometry().height();
  for (const WindowRect& rect :
       {WindowRect{10, 20, 310, 220}, WindowRect{310, 220, 10, 20}, WindowRect{10, 220, 310, 20}}) {
    writeKnownProfile(
        1, "[Debug Window]\nx1 = " + std::to_string(rect.x1) + "\ny1 = " + std::to_string(rect.y1) +
               "\nx2 = " + std::to_string(rect.x2) + "\ny2 = " + std::to_string(rect.y2) + "\n");
    start();
    ASSERT_TRUE(window->debugWindow);
    // Left is the smaller x, 10, and top is the height less the larger y, 220; the size is 310 -
    // 10 by 220 - 20, whichever corner was saved first.
    EXPECT_EQ(window->debugWindow->geometry(), QRect(10, height - 220, 300, 200));
    // The next turn needs a fresh start to read its own profile.
    stop();
  }
}

TEST_F(LogSinkTest, EscapeClearsTheListButTheFileKeepsTheLine) {
  startWithDebug(1, folder());
  window->log(std::nullopt, "before");
  QTest::keyClick(window->debugWindow->list, Qt::Key_Escape);
  EXPECT_TRUE(this->lines().empty());
  const auto lines = fileLines();
  // Guards the index below: with fewer than two lines, size() - 2 would wrap round.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "before");
  // The note about clearing goes to the file alone; the list has just been found empty.
  EXPECT_EQ(lines.back(), "(clearing debug log window)");
  window->log(std::nullopt, "after");
  EXPECT_EQ(this->lines(), std::vector<std::string>{"after"});
}

TEST_F(LogSinkTest, AnUnusableFolderGivesTheWarningHeaderAndAWorkingWindow) {
  // A missing folder, and one that exists but takes no files.
  for (const std::string& folderName : {folder() + "missing/", std::string("/proc/")}) {
    boxes.clear();
    startWithDebug(1, folderName);
    ASSERT_TRUE(window->debugWindow);
    EXPECT_FALSE(window->debugWindow->isFileOpen());
    window->log("still works", std::nullopt);
    const std::vector<std::string> lines = this->lines();
    ASSERT_GE(lines.size(), 6u);
    // The warning takes the place of the line that names the log file; the rest of the header
    // keeps its order.
    EXPECT_EQ(lines[2], "WARNING: COULD NOT OPEN THE DEBUG FILE \"" + folderName + "PHOVA.LOG\"!");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Debug log:");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines.back(), "still works");
    EXPECT_EQ(window->statusField->text(), "still works");
    if (folderName == "/proc/") {
      EXPECT_TRUE(boxes.empty()) << "no message about the log file";
    }
    stop();
  }
}

TEST_F(LogSinkTest, ADirectoryWithoutSeparatorGluesTheFileName) {
  // The folder pics need not exist: the name becomes picsPHOVA.LOG inside the test folder, so the
  // file can be opened.
  startWithDebug(1, dir.path().toStdString() + "/pics");
  EXPECT_EQ(window->debugWindow->logFilePath(), dir.path().toStdString() + "/picsPHOVA.LOG");
  EXPECT_TRUE(window->debugWindow->isFileOpen());
}

// Lines from other threads reach the file at once and in order per thread,
// and the list once thread 1 has drained them; the status text follows.
TEST_F(LogSinkTest, OtherThreadsLogWithoutWaitingForThread1) {
  startWithDebug(1, folder());
  // The port finder clears the status field when it is done; let it be done
  // first, or it may clear the "done" texts this test waits for.
  ASSERT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::connect)->isEnabled(); }));
  const int perThread = 5000;
  std::vector<std::thread> loggers;
  for (int t = 0; t < 2; ++t) {
    // The thread's number is captured by value because the loop changes t while the thread runs.
    // The other captures outlive the threads, which are joined below.
    loggers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        window->log(std::nullopt, "thread " + std::to_string(t) + " line " + std::to_string(i));
      }
      window->log("done " + std::to_string(t), std::nullopt);
    });
  }
  for (auto& logger : loggers) logger.join();

  // Holds the line number expected next from each thread. Lines of the two may be mixed in the
  // file, so only the order within a thread is checked; header and "done" lines fail the scan and
  // are passed over.
  int next[2] = {0, 0};
  for (const std::string& line : fileLines()) {
    int t = 0, i = 0;
    if (std::sscanf(line.c_str(), "thread %d line %d", &t, &i) == 2) {
      ASSERT_EQ(i, next[t]) << "thread " << t;
      ++next[t];
    }
  }
  EXPECT_EQ(next[0], perThread);
  EXPECT_EQ(next[1], perThread);
  // Either thread may have finished last, so only the start of the text is compared.
  ASSERT_TRUE(test::waitFor([&] { return window->statusField->text().startsWith("done "); }));
  // The list is filled in bounded turns, which may still be going on.
  const auto listed = [&] {
    int count = 0;
    for (const std::string& line : this->lines()) count += line.starts_with("thread ");
    return count;
  };
  EXPECT_TRUE(test::waitFor([&] { return listed() == 2 * perThread; })) << listed();
}

TEST_F(LogSinkTest, ClosingWhileAnotherThreadLogsIsSafe) {
  startWithDebug(1, folder());
  std::atomic<bool> running{true};
  std::thread logger([&] {
    while (running) window->log("busy", "detail");
  });
  for (int i = 0; i < 20; ++i) {
    // The window starts open and is toggled 20 times, an even number, so it must be open again at
    // the end.
    window->toggleDebugWindow();
    QCoreApplication::processEvents();
  }
  // Must come before the join, as the logger loops until it sees this flag; the flag is atomic
  // because two threads use it.
  running = false;
  logger.join();
  EXPECT_TRUE(window->isDebugWindowOpen());
  ASSERT_TRUE(test::waitFor([&] { return window->statusField->text() == "busy"; }));
}

}  // namespace
