/*
 * Checks how the main window starts scripts, in the foreground, in the background, from another
 * thread and after a picture transfer. Apart from the failed start, the tests run a recorder
 * program that is given an output path and writes there which arguments and descriptors it
 * received. waitForRecord picks that up, so what the child really got can be compared with the
 * command line and the log.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <thread>

#include "tests/launcher/RecordedStart.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"
#include "tests/window/WindowTest.h"

namespace test {
namespace {

class ScriptTest : public WindowTest {
 protected:
  // Starts commandLine; returns the lines the start logged.
  std::vector<std::string> start(const std::string& commandLine, bool foreground) {
    // The marker separates the lines of this start from earlier ones. They are read right after
    // startScript returns, so on this thread logging must be finished by then.
    const std::string marker = "-- script " + commandLine;
    window->log(std::nullopt, marker);
    window->startScript(commandLine, foreground);
    return after(lines(), marker);
  }
  static std::string devNull() {
    // Yields the same kind of identity string as the recorder's fd1 fact, so the two can be
    // compared directly.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string identity = identityOf(fd);
    ::close(fd);
    return identity;
  }
};

TEST_F(ScriptTest, AForegroundScriptGetsItsParametersAndKeepsTheOutput) {
  const std::string output = path("foreground");
  // The program name ends at the first blank and the second blank is dropped, but the rest is
  // logged as written, including its quotes and trailing blank.
  EXPECT_EQ(
      start(recordArgsPath() + "  " + output + " \"two words\" it's C:\\last\\ ", true),
      (std::vector<std::string>{"==> starting foreground script \"" + recordArgsPath() +
                                "\" with \"" + output + " \"two words\" it's C:\\last\\ \""}));
  const auto record = waitForRecord(output);
  ASSERT_TRUE(record);
  // The output path is not among the recorded arguments. Double quotes group words, while the
  // apostrophe and the backslashes are ordinary characters.
  EXPECT_EQ(record->arguments, (std::vector<std::string>{"two words", "it's", "C:\\last\\"}));
  // A foreground script shares this process's standard output.
  EXPECT_EQ(record->facts.at("fd1"), identityOf(1));
}

TEST_F(ScriptTest, ABackgroundScriptRunsWithoutOurOutput) {
  const std::string output = path("background");
  EXPECT_EQ(start(recordArgsPath() + " " + output, false),
            (std::vector<std::string>{"==> starting background script \"" + recordArgsPath() +
                                      "\" with \"" + output + "\""}));
  const auto record = waitForRecord(output);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->arguments.empty());
  // In the background, standard output is /dev/null instead.
  EXPECT_EQ(record->facts.at("fd1"), devNull());
}

TEST_F(ScriptTest, AFailedStartIsLoggedWithItsErrorIdOnly) {
  window->statusField->setText("before");
  EXPECT_EQ(
      start("/no/such/program x", true),
      (std::vector<std::string>{"==> starting foreground script \"/no/such/program\" with \"x\"",
                                "==> cannot start script; error id: 2 (0x02)"}));
  // A failed start is reported in the log alone: the status text stays and no message box appears.
  EXPECT_EQ(window->statusField->text(), "before");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ScriptTest, TheConnectionThreadCanStartScripts) {
  const std::string output = path("from-another-thread");
  // Joining at once means startScript has returned before the record is looked for.
  std::thread([&] { window->startScript(recordArgsPath() + " " + output + " x", false); }).join();
  const auto record = waitForRecord(output);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, (std::vector<std::string>{"x"}));
  // The line was logged from another thread, so it is waited for and not read at once.
  EXPECT_TRUE(waitForLine("==> starting background script \"" + recordArgsPath() + "\" with \"" +
                          output + " x\""));
}

// The picture's path reaches the script as exactly one argument, whatever its
// name holds.
TEST_F(ScriptTest, AnAfterTransferScriptGetsThePictureAsOneUninterpretedArgument) {
  const std::string output = path("after-transfer");
  changeSettings([&](ConnectionSettings& settings) {
    settings.scriptAfterTransfer = 1;
    settings.scriptAfterTransferName = recordArgsPath() + " " + output + " %s";
  });
  TestCamera& camera = connect(0);
  // A shell would split this name at its blanks, trip over the quotes or run the touch command.
  const std::string name = "it's a \"pic\" $(touch pwned);.jpg";
  const auto record =
      std::make_shared<ImageRecord>("\\DCIM", name, 100, 0x2A21, 0x6000, true, false);
  window->imageStore.add(record);
  // The request carries nothing but the record number, so the record has to be in the store
  // beforehand.
  camera.queueRequest(Camera::requestTransfer, static_cast<std::uint32_t>(record->recordNumber));
  const auto started = waitForRecord(output);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, std::vector<std::string>{path(name)});
  // A file of this name would be the trace of the embedded command having run.
  EXPECT_FALSE(fileExists("pwned"));
}

}  // namespace
}  // namespace test
