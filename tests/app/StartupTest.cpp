/*
 * Runs the program's start-up with profiles or options it must reject and inspects the message box
 * that results. The fixture replaces the real box with a handler that records the request and
 * answers ok, so runProgram returns without a user, and with 0 even after an error.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <optional>

#include "app/Startup.h"
#include "platform/MessageBox.h"
#include "tests/support/Files.h"

namespace {

using Request = platform::MessageBoxRequest;

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    platform::setMessageBoxHandler([this](const Request& request) {
      box = request;
      return Request::Answer::ok;
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it has to be taken out before the fixture goes. The
    // working directory is restored here too, since dir removes its folder when it is destroyed.
    platform::setMessageBoxHandler({});
    QDir::setCurrent(previous);
  }
  std::string path() const { return dir.path().toStdString() + "/PHOVA.INI"; }
  void writeProfile(const std::string& text) const { test::writeFile(path(), text); }
  std::string readProfile() const { return test::readFile(path()); }

  QTemporaryDir dir;
  QString previous;
  // Holds the latest request; empty means that no box was asked for.
  std::optional<Request> box;
};

TEST_F(StartupTest, AProfileThatCannotBeParsedIsReportedAndKept) {
  const std::string broken = "[Connection Settings]\nCOM Port = one\n";
  writeProfile(broken);
  EXPECT_EQ(runProgram({"phova", "/I=" + path()}), 0);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, "PHOVA Thread 1 Exception Error");
  EXPECT_EQ(box->icon, Request::Icon::error);
  EXPECT_EQ(box->buttons, Request::Buttons::ok);
  EXPECT_EQ(box->owner, nullptr);
  EXPECT_NE(box->text.find(path()), std::string::npos) << box->text;
  // "COM Port = one" is the second line of the file. The last check compares the whole text,
  // because start-up must not save over a profile it could not read.
  EXPECT_NE(box->text.find("line 2"), std::string::npos) << box->text;
  EXPECT_EQ(readProfile(), broken);
}

TEST_F(StartupTest, AKeyMissingInAGatedGroupEndsStartUpNamingTheKey) {
  writeProfile("[Connection Settings]\nKeep Thumbnails = 1\n");
  EXPECT_EQ(runProgram({"phova", "/i=" + path()}), 0);
  ASSERT_TRUE(box);
  EXPECT_NE(box->text.find("\"Convert KDG to JPG\""), std::string::npos) << box->text;
}

TEST_F(StartupTest, AnEmptyProfileNameIsReported) {
  EXPECT_EQ(runProgram({"phova", "/I="}), 0);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, "PHOVA Thread 1 Exception Error");
  EXPECT_FALSE(box->text.empty());
}

}  // namespace
