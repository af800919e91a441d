/*
 * Covers the directory field of the options: the warning and the hint that follow its text, the
 * backslash added when the field is left, and what OK does with the result. DirectoryTest builds a
 * small folder tree whose path differs from run to run, so the tables name it by placeholders that
 * replaced() fills in. Texts may use slashes, backslashes or a drive letter, and the expected
 * results show which host folder they lead to. The later tests move the working directory and
 * check that relative folders are still taken from the start folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/options/OptionsCanvas.h"
#include "platform/File.h"
#include "tests/options/OptionsTest.h"
#include "tests/support/Files.h"

namespace test {
namespace {

namespace c = optionsCanvas;
namespace fs = std::filesystem;

// A folder tree: pics/ (a folder), file.txt (a file), link/ (a link to
// pics), and the test's folder as the current directory.
class DirectoryTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // canonical() resolves links in the temporary path. The tests compare this text with
    // current_path(), which reports the resolved form, so an unresolved path could differ although
    // the folder is the same.
    top = fs::canonical(dir.path().toStdString()).string();
    fs::create_directories(top + "/pics");
    // An existing path that is not a folder, so that the warning can be checked for more than
    // plain absence.
    writeFile(top + "/file.txt", "not a folder");
    fs::create_directory_symlink(top + "/pics", top + "/link");
  }

  // "<top>" stands for the test's folder, "<\top>" for it with backslashes.
  std::string replaced(std::string text) const {
    std::string backslashed = top;
    // Turns "/tmp/a" into "\tmp\a": the same folder written from the root, without a drive letter.
    for (char& ch : backslashed) {
      if (ch == '/') ch = '\\';
    }
    // Neither placeholder contains the other, so the order of the two replacements makes no
    // difference.
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"<top>", top}, {"<\\top>", backslashed}}) {
      // Each search starts again at the beginning of the text, so the loop ends only because the
      // inserted path does not contain the placeholder.
      for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, placeholder.size(), value);
      }
    }
    return text;
  }

  // Has no slash at its end, so the tests add "/name" to it. It is set in SetUp and empty before
  // that.
  std::string top;
};

// The two flags are independent, and the table has cases for all four combinations: a relative
// text may name an existing folder, and an absolute one may be missing.
struct Check {
  const char* name;
  std::string text;
  bool missing;   // "The path specified does not exist!"
  bool relative;  // "See on-line help for relative or UNC paths!"
};

void PrintTo(const Check& check, std::ostream* out) { *out << check.name; }

class DirectoryCheckTest : public DirectoryTest, public testing::WithParamInterface<Check> {};

TEST_P(DirectoryCheckTest, TheWarningAndTheHintFollowTheText) {
  const Check& check = GetParam();
  open();
  set(c::directory, replaced(check.text));
  EXPECT_EQ(isShown(c::pathMissingWarning), check.missing);
  EXPECT_EQ(isShown(c::relativePathHint), check.relative);
}

// The same check runs once for the text as filled.
TEST_P(DirectoryCheckTest, TheFilledTextIsCheckedOnce) {
  const Check& check = GetParam();
  // Changed before open(), so the text reaches the field when the window is filled and not by an
  // edit.
  changeSettings([&](ConnectionSettings& s) { s.directory = replaced(check.text); });
  open();
  EXPECT_EQ(isShown(c::pathMissingWarning), check.missing);
  EXPECT_EQ(isShown(c::relativePathHint), check.relative);
}

// Drive C stands for the host's root, so "C:\" and "c:" exist, while texts on drive D count as
// missing. A lone backslash is taken as empty, but a path from the root without a drive is found
// and gets the hint. "C:pics\" is relative to the current folder on that drive and gets the hint
// too; "D:pics\" gets only the warning. A UNC path gets both. A file, or a path below one, is not
// a folder and counts as missing.
INSTANTIATE_TEST_SUITE_P(FolderTree, DirectoryCheckTest,
                         testing::Values(Check{"Folder", "<top>/pics", false, false},
                                         Check{"FolderWithSlash", "<top>/pics/", false, false},
                                         Check{"FolderWithBackslashes", "C:<\\top>\\pics\\", false,
                                               false},
                                         Check{"LinkToFolder", "<top>/link\\", false, false},
                                         Check{"Missing", "<top>/gone\\", true, false},
                                         Check{"AFile", "<top>/file.txt", true, false},
                                         Check{"BelowAFile", "<top>/file.txt/x", true, false},
                                         Check{"TwoSeparators", "<top>/pics\\\\", false, false},
                                         Check{"Empty", "", true, false},
                                         Check{"RootAsBackslashIsEmpty", "\\", true, false},
                                         Check{"DriveRootKeepsItsBackslash", "C:\\", false, false},
                                         Check{"DriveAlone", "c:", false, false},
                                         Check{"OtherDrive", "D:\\", true, false},
                                         Check{"CurrentFolder", ".\\", false, true},
                                         Check{"RelativeFolder", ".\\pics\\", false, true},
                                         Check{"RelativeMissing", "./gone/", true, true},
                                         Check{"Parent", "..", false, true},
                                         Check{"FromTheRoot", "<\\top>\\pics\\", false, true},
                                         Check{"Unc", "\\\\server\\share\\", true, true},
                                         Check{"PlainRelative", "pics", false, true},
                                         Check{"DriveRelative", "C:pics\\", false, true},
                                         Check{"DriveRelativeMissing", "c:gone\\", true, true},
                                         Check{"OtherDriveRelative", "D:pics\\", true, false}),
                         [](const testing::TestParamInfo<Check>& info) { return info.param.name; });

struct Completion {
  const char* name;
  std::string text;
  std::string after;
};

void PrintTo(const Completion& completion, std::ostream* out) { *out << completion.name; }

class CompletionTest : public DirectoryTest, public testing::WithParamInterface<Completion> {};

// A backslash is added unless the text already ends in one. A slash does not count as an ending,
// so "<top>/pics/" becomes "<top>/pics/\". An empty text becomes ".\" and not a lone backslash.
TEST_P(CompletionTest, LeavingTheFieldEndsItWithABackslash) {
  const Completion& completion = GetParam();
  open();
  set(c::directory, replaced(completion.text));
  leave(c::directory);
  EXPECT_EQ(shown(c::directory), replaced(completion.after));
}

// The script fields complete the directory too when they are left.
TEST_P(CompletionTest, LeavingAScriptFieldCompletesTheDirectory) {
  const Completion& completion = GetParam();
  open();
  set(c::directory, replaced(completion.text));
  leave(c::scriptAfterTransferName);
  EXPECT_EQ(shown(c::directory), replaced(completion.after));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CompletionTest,
    testing::Values(Completion{"Empty", "", ".\\"}, Completion{"Drive", "C:", "C:\\"},
                    Completion{"Slash", "<top>/pics/", "<top>/pics/\\"},
                    Completion{"Backslash", "<\\top>\\pics\\", "<\\top>\\pics\\"},
                    Completion{"Bare", "pics", "pics\\"}),
    [](const testing::TestParamInfo<Completion>& info) { return info.param.name; });

// The empty text counts as missing. Leaving the field turns it into ".\", which does exist but is
// relative, so the warning has to go and the hint has to appear: both must be worked out again
// after the completion.
TEST_F(DirectoryTest, AnEmptyFieldLeftBecomesTheCurrentFolderWithItsHint) {
  open();
  set(c::directory, "");
  EXPECT_TRUE(isShown(c::pathMissingWarning));
  leave(c::directory);
  EXPECT_EQ(shown(c::directory), ".\\");
  EXPECT_FALSE(isShown(c::pathMissingWarning));
  EXPECT_TRUE(isShown(c::relativePathHint));
}

// A folder that does not exist is still the user's choice.
TEST_F(DirectoryTest, AMissingFolderIsStoredAndReported) {
  open();
  set(c::directory, top + "/gone/");
  ok();
  // The setting keeps the text exactly as entered, including its last slash, even though the
  // change of directory failed.
  EXPECT_EQ(window->settings->directory, top + "/gone/");
  ASSERT_EQ(boxes.size(), 1u);
  // The box names the wanted folder without its last slash, and the working directory behind a
  // drive letter: for a top of "/tmp/a", substr(1) drops the leading slash and the text reads
  // "C:\tmp/a".
  EXPECT_EQ(boxes[0].text, "Failed to change the directory to \"" + top +
                               "/gone\".  Current working directory is \"C:\\" + top.substr(1) +
                               "\".");
}

// Two OKs with relative folders: the working folder, the transfer folder
// and the page's check all take them from the start folder.
TEST_F(DirectoryTest, ASecondRelativeFolderIsTakenFromTheStartFolderToo) {
  fs::create_directories(top + "/other");
  // The help file is looked for in the working folder too.
  for (const char* folder : {"/pics/", "/other/"}) fs::copy(path("phova.hlp"), top + folder);
  // After the first round the working directory is top/pics. If the second folder were taken from
  // there it would be top/pics/other, which does not exist, and the warning would show.
  for (const std::string folder : {"pics", "other"}) {
    SCOPED_TRACE(folder);
    open();
    set(c::directory, folder + "\\");
    EXPECT_FALSE(isShown(c::pathMissingWarning));
    ok();
    EXPECT_EQ(fs::current_path().string(), top + "/" + folder);
    // hostPath() turns the transfer folder into the host's form, which is compared here with a
    // slash at its end.
    EXPECT_EQ(platform::hostPath(window->transferDirectory()), top + "/" + folder + "/");
    EXPECT_TRUE(boxes.empty());
    open();
    // The field shows the relative text again although the program now works inside that folder.
    // Looked up from there it would be top/pics/pics, so the check has to use the start folder.
    EXPECT_EQ(shown(c::directory), folder + "\\");
    EXPECT_FALSE(isShown(c::pathMissingWarning)) << "the folder in use is there";
    cancel();
  }
  // Checked where the pictures would go: top/pics, not top/other/pics.
  open();
  set(c::directory, "pics\\");
  EXPECT_FALSE(isShown(c::pathMissingWarning));
  set(c::directory, "other\\other\\");
  // No such folder exists below the start folder either. This shows that the warning still works
  // and that the check above did not stay quiet for every text.
  EXPECT_TRUE(isShown(c::pathMissingWarning));
  cancel();
}

TEST_F(DirectoryTest, OnlyAChangedTextMovesTheWorkingDirectory) {
  // This changes the setting but not the working directory, which is still top. An OK without an
  // edit must therefore leave it there, even though the two differ.
  changeSettings([&](ConnectionSettings& s) { s.directory = top + "/pics"; });
  open();
  window->log(std::nullopt, "-- unchanged");
  ok();
  EXPECT_EQ(occurrences(after(lines(), "-- unchanged"),
                        "==> set \"" + top + "/pics\" as current directory"),
            0);
  // Confirms by the directory itself what the missing log line suggests.
  EXPECT_EQ(fs::current_path().string(), top);

  open();
  set(c::directory, top + "/pics\\");
  ok();
  // The new text differs from the stored one only by the backslash at its end, and that is enough
  // to count as a change. The log names the folder without it, while the setting keeps it.
  EXPECT_TRUE(logged("==> set \"" + top + "/pics\" as current directory"));
  EXPECT_EQ(fs::current_path().string(), top + "/pics");
  EXPECT_EQ(window->settings->directory, top + "/pics\\");
}

}  // namespace
}  // namespace test
