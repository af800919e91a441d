/*
 * These tests drive the main window's change of working directory and judge it by the process's
 * real current folder, the log lines and the error boxes. The fixture prepares a temporary folder,
 * and change() stores a setting, makes the window act on it and hands back what was logged.
 * Parameterized cases run many spellings of the setting through that path, and single tests chain
 * several changes to show that relative ones start from the same folder. The start-up tests
 * replace the window with one built from a settings file, because the start folder is taken when
 * the window is built and restored when it is destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/DebugWindow.h"
#include "platform/File.h"
#include "tests/window/WindowTest.h"

namespace test {
namespace {

namespace fs = std::filesystem;

class WorkingDirectoryTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // current_path() reports a path with symbolic links resolved, so the expected folder is
    // resolved as well; otherwise a linked temporary folder would make equal places compare
    // unequal.
    top = fs::canonical(dir.path().toStdString()).string();
    // The inner pics exists so that wrongly entering "pics" twice would succeed and show up as
    // pics/pics, instead of failing and leaving the process in the right folder by luck.
    fs::create_directories(top + "/pics/pics");
  }

  // In a case's texts "<path>" stands for the test's folder with
  // backslashes (\tmp\...), "<cwd>" for it as the error box shows the
  // current directory (C:\tmp/...).
  std::string replaced(std::string text) const {
    std::string backslashed = top;
    for (char& c : backslashed) {
      if (c == '/') c = '\\';
    }
    const std::pair<const char*, std::string> placeholders[] = {{"<path>", backslashed},
                                                                {"<cwd>", "C:\\" + top.substr(1)}};
    // The search restarts at the beginning after each replacement, so it ends only because no
    // value contains its own placeholder. With top "/tmp/a", "C:<path>\pics\" becomes
    // "C:\tmp\a\pics\" and "<cwd>" becomes "C:\tmp/a".
    for (const auto& [placeholder, value] : placeholders) {
      for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, std::string(placeholder).size(), value);
      }
    }
    return text;
  }

  // Changes to setting; returns the lines it logged.
  std::vector<std::string> change(const std::string& setting) {
    // The marker separates this change's lines from earlier ones. A test may change to the same
    // setting twice, so the marker can occur more than once in the log.
    const std::string marker = "-- changing to " + setting;
    window->log(std::nullopt, marker);
    changeSettings([&](ConnectionSettings& settings) { settings.directory = setting; });
    window->changeWorkingDirectory();
    return after(lines(), marker);
  }

  // Absolute and without a trailing slash, so "/pics" can be appended directly.
  std::string top;
};

// The setting, the lines and the box text may hold placeholders and go through replaced(); current
// is compared without it.
struct DirectoryCase {
  const char* name;
  std::string setting;
  std::vector<std::string> lines;
  std::string current;  // the directory afterwards below the test's folder, or "/"
  std::string box;      // the error box's text, "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class DirectoryCaseTest : public WorkingDirectoryTest,
                          public testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryCaseTest, ChangesLogsAndReports) {
  const DirectoryCase& c = GetParam();
  std::vector<std::string> expected;
  for (const std::string& line : c.lines) expected.push_back(replaced(line));

  EXPECT_EQ(change(replaced(c.setting)), expected);
  // An empty current means the process is still in the test's folder, which is also what a failed
  // change must leave behind. "/" stands for the whole path and is not appended to top.
  EXPECT_EQ(fs::current_path().string(), c.current == "/" ? "/" : top + c.current);
  if (c.box.empty()) {
    EXPECT_TRUE(boxes.empty());
  } else {
    // Stops the test here unless there is exactly one box, since the checks below index boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, replaced(c.box));
    EXPECT_EQ(boxes[0].title, "PHOVA for OS/2");
    EXPECT_EQ(boxes[0].icon, platform::MessageBoxRequest::Icon::error);
    EXPECT_EQ(boxes[0].buttons, platform::MessageBoxRequest::Buttons::ok);
    EXPECT_EQ(boxes[0].owner, window.get());
  }
}

// The expected lines show the setting cut at its last separator: "C:\" leaves "C:", and "PICS",
// having none, leaves "". A failed drive step does not stop the directory step: "Q:\x\" logs both
// errors yet gives one box, whose text names the drive too. MissingFolder, where the drive step
// succeeds, speaks of the directory alone.
INSTANTIATE_TEST_SUITE_P(
    Settings, DirectoryCaseTest,
    testing::Values(
        DirectoryCase{"Default", ".\\", {}, "", ""},
        DirectoryCase{
            "DriveAndFolder",
            "C:<path>\\pics\\",
            {"==> set \"C:\" as current drive", "==> set \"C:<path>\\pics\" as current directory"},
            "/pics",
            ""},
        DirectoryCase{
            "LowerCaseDrive",
            "c:<path>\\pics\\",
            {"==> set \"C:\" as current drive", "==> set \"c:<path>\\pics\" as current directory"},
            "/pics",
            ""},
        DirectoryCase{"DriveRoot", "C:\\", {"==> set \"C:\" as current directory"}, "/", ""},
        DirectoryCase{
            "DriveRelative",
            "C:pics\\",
            {"==> set \"C:\" as current drive", "==> set \"C:pics\" as current directory"},
            "/pics",
            ""},
        DirectoryCase{"NoSeparator",
                      "PICS",
                      {"==> set \"\" as current directory",
                       "==> ignoring error: DosSetCurrentDir() returned rc=2 (0x02)"},
                      "",
                      "Failed to change the directory to \"\".  Current working directory is "
                      "\"<cwd>\"."},
        DirectoryCase{"NoSuchDrive",
                      "Q:\\x\\",
                      {"==> set \"Q:\" as current drive",
                       "==> ignoring error: DosSetDefaultDisk() returned rc=15 (0x0F)",
                       "==> set \"Q:\\x\" as current directory",
                       "==> ignoring error: DosSetCurrentDir() returned rc=2 (0x02)"},
                      "",
                      "Failed to change the drive and directory to \"Q:\\x\".  Current working "
                      "directory is \"<cwd>\"."},
        DirectoryCase{
            "MissingFolder",
            "C:<path>\\gone\\",
            {"==> set \"C:\" as current drive", "==> set \"C:<path>\\gone\" as current directory",
             "==> ignoring error: DosSetCurrentDir() returned rc=2 (0x02)"},
            "",
            "Failed to change the directory to \"C:<path>\\gone\".  Current working "
            "directory is \"<cwd>\"."}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

// A second change to a relative folder starts from the start folder again,
// not from the folder the first one moved into.
TEST_F(WorkingDirectoryTest, ARelativeSettingIsTakenFromTheStartFolderEveryTime) {
  fs::create_directories(top + "/other");
  EXPECT_EQ(change("pics\\"), (std::vector<std::string>{"==> set \"pics\" as current directory"}));
  EXPECT_EQ(fs::current_path().string(), top + "/pics");
  // Run from inside pics: taken from the current folder, this would end in pics/pics, which
  // exists.
  change("pics/");
  EXPECT_EQ(fs::current_path().string(), top + "/pics");
  // There is no "other" below pics, so this succeeds only when counted from the start folder.
  EXPECT_EQ(change("other\\"),
            (std::vector<std::string>{"==> set \"other\" as current directory"}));
  EXPECT_EQ(fs::current_path().string(), top + "/other");
  change("C:pics\\");
  EXPECT_EQ(fs::current_path().string(), top + "/pics");
  EXPECT_TRUE(boxes.empty());
}

// The default ".\" is the start folder too: back there from anywhere, and no
// step at all while the program is there.
TEST_F(WorkingDirectoryTest, TheCurrentFolderSettingReturnsToTheStartFolder) {
  change("pics\\");
  ASSERT_EQ(fs::current_path().string(), top + "/pics");
  EXPECT_EQ(change(".\\"), (std::vector<std::string>{"==> set \".\" as current directory"}));
  EXPECT_EQ(fs::current_path().string(), top);
  // Already in the start folder, so neither a log line nor a box is expected.
  EXPECT_EQ(change(".\\"), std::vector<std::string>{});
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WorkingDirectoryTest, StartUpChangesToTheSettingAndTheEndReturns) {
  // The old window must end before the new one is built. Assigning over it would destroy it after
  // the new one had changed folder, and its return to the start folder would undo that change.
  window.reset();
  std::ofstream(path("PHOVA.INI"), std::ios::binary)
      << "[PHOVA Main Window]\nx1 = 100\ny1 = 100\nx2 = 700\ny2 = 500\ndebug = 0\n"
      << "[Connection Settings]\nCOM Port = 1\nBAUD Rate = 9600\nDirectory = \"" << top
      << "/pics/\"\nDelete After Transfer = 1\nOverwrite Duplicates = 1\n"
      << "Automatically Connect = 0\nTimeout = 3\nExtended Buffer = 0\nCamera Type = 6\n";
  window = std::make_unique<MainWindow>(path("PHOVA.INI"));
  // Drives count from 1 for A:, so 3 is C:. The start directory is kept without its leading slash,
  // "/tmp/a" as "tmp/a".
  EXPECT_EQ(window->startDrive, 3u);
  EXPECT_EQ(window->startDirectory, top.substr(1));
  EXPECT_EQ(fs::current_path().string(), top + "/pics");
  // Another change before the end shows that the window returns to where it started, not to the
  // folder it was in before its latest change.
  changeSettings([&](ConnectionSettings& settings) { settings.directory = "pics/"; });
  window->changeWorkingDirectory();
  window.reset();
  EXPECT_EQ(fs::current_path().string(), top);
}

TEST_F(WorkingDirectoryTest, AStartAtTheRootReturnsToTheRoot) {
  window.reset();
  // No debug window: its log file would go into the root.
  std::ofstream(path("root.INI"), std::ios::binary)
      << "[PHOVA Main Window]\nx1 = 100\ny1 = 100\nx2 = 700\ny2 = 500\ndebug = 0\n";
  // Must precede the construction, which records the current folder as the start folder. With the
  // leading slash dropped, the root is recorded as an empty string.
  fs::current_path("/");
  window = std::make_unique<MainWindow>(path("root.INI"));
  EXPECT_EQ(window->startDirectory, "");
  changeSettings([&](ConnectionSettings& settings) { settings.directory = top + "/pics/"; });
  window->changeWorkingDirectory();
  // Without having really left the root, the final check would pass even if nothing were restored.
  ASSERT_EQ(fs::current_path().string(), top + "/pics");
  window.reset();
  EXPECT_EQ(fs::current_path().string(), "/");
}

class RelativeDirectoryTest : public WorkingDirectoryTest,
                              public testing::WithParamInterface<std::string> {};

// The working directory moves into a relative "Directory"; pictures and the
// log must not then go one more level down (pics/pics/...).
TEST_P(RelativeDirectoryTest, IsTakenFromTheStartFolderOnce) {
  const std::string setting = GetParam();
  change(setting);
  EXPECT_EQ(fs::current_path().string(), top + "/pics");
  const auto transfer = platform::hostPath(window->transferDirectory());
  // The conversion can yield no path, so this guards the dereference below.
  ASSERT_TRUE(transfer);
  EXPECT_EQ(*transfer, top + "/pics/");
  EXPECT_EQ(platform::hostPath(window->settingsSnapshot().directory), transfer);
  // Two toggles close the debug window opened by the fixture and open a new one, so its log file
  // is placed after the folder change.
  window->toggleDebugWindow();
  window->toggleDebugWindow();
  ASSERT_TRUE(window->debugWindow);
  EXPECT_EQ(platform::hostPath(window->debugWindow->logFilePath()), top + "/pics/PHOVA.LOG");
  EXPECT_TRUE(fs::exists(top + "/pics/PHOVA.LOG"));
  EXPECT_FALSE(fs::exists(top + "/pics/pics/PHOVA.LOG"));
  EXPECT_EQ(window->settings->directory, setting) << "the setting itself stays as typed";
}

// Both separators, with and without a drive in either case, must all lead to the same folder:
// "c:pics/" ends in top + "/pics" just as "pics\" does.
INSTANTIATE_TEST_SUITE_P(Settings, RelativeDirectoryTest,
                         testing::Values("pics/", "pics\\", "C:pics\\", "c:pics/"));

// Started with a drive-relative "Directory": the program moves into pics
// once, and the pictures and the log go there, not to pics/pics.
TEST_F(WorkingDirectoryTest, ADriveRelativeDirectoryAtStartUpIsTheStartFoldersSubfolder) {
  window.reset();
  // With debug = 1 the debug window opens during construction, so the log's place is tested
  // without any toggling. The escaped literal writes two backslashes before the closing quote of
  // the directory.
  std::ofstream(path("PHOVA.INI"), std::ios::binary)
      << "[PHOVA Main Window]\nx1 = 100\ny1 = 100\nx2 = 700\ny2 = 500\ndebug = 1\n"
      << "[Connection Settings]\nCOM Port = 1\nBAUD Rate = 9600\nDirectory = \"C:pics\\\\\"\n"
      << "Delete After Transfer = 1\nOverwrite Duplicates = 1\n"
      << "Automatically Connect = 0\nTimeout = 3\nExtended Buffer = 0\nCamera Type = 6\n";
  window = std::make_unique<MainWindow>(path("PHOVA.INI"));
  EXPECT_EQ(fs::current_path().string(), top + "/pics");
  EXPECT_EQ(platform::hostPath(window->settingsSnapshot().directory), top + "/pics/");
  ASSERT_TRUE(window->debugWindow);
  EXPECT_TRUE(fs::exists(top + "/pics/PHOVA.LOG"));
  EXPECT_FALSE(fs::exists(top + "/pics/pics/PHOVA.LOG"));
}

}  // namespace
}  // namespace test
