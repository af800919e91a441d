/*
 * Checks message boxes in two ways: answered by an installed handler, and shown as real Qt windows
 * that the test finds and clicks. A request describes the box, and the answer comes back as a
 * return value or through a callback. The handler is global state, so the first test clears it
 * again before the window tests, which rely on real boxes appearing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <optional>

#include "platform/MessageBox.h"
#include "tests/support/Wait.h"

namespace {

using Request = platform::MessageBoxRequest;

// The message box on the screen, if one is.
QMessageBox* shownBox() {
  // Hidden boxes are passed over, and null means none is up yet, which lets callers poll this
  // while events are processed.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  }
  return nullptr;
}

TEST(MessageBox, TheTestHandlerAnswersInsteadOfAUser) {
  std::optional<Request> seen;
  platform::setMessageBoxHandler([&](const Request& request) {
    seen = request;
    return Request::Answer::no;
  });
  Request request;
  request.title = "PHOVA for OS/2";
  request.text = "Quit without disconnecting from the camera?";
  request.buttons = Request::Buttons::yesNo;
  EXPECT_EQ(platform::showMessageBox(request), Request::Answer::no);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, request.text);

  std::optional<Request::Answer> answer;
  // With a handler installed the callback has run by the time the call returns, so the answer is
  // checked without waiting.
  platform::openMessageBox(request, [&](Request::Answer a) { answer = a; });
  EXPECT_EQ(answer, Request::Answer::no);
  // The handler refers to a local variable of this test, so it must not outlive it.
  platform::setMessageBoxHandler({});
}

// A box without owner blocks nothing; its texts are plain, never markup.
TEST(MessageBox, AnOpenBoxReportsTheButtonChosen) {
  Request request;
  request.title = "PHOVA Thread 1 Exception Error";
  request.text = "<b>not bold</b>";
  request.icon = Request::Icon::error;
  request.buttons = Request::Buttons::yesNo;
  request.defaultButton = Request::Answer::no;
  std::optional<Request::Answer> answer;
  platform::openMessageBox(request, [&](Request::Answer a) { answer = a; });
  QMessageBox* box = nullptr;
  ASSERT_TRUE(test::waitFor([&] { return (box = shownBox()) != nullptr; }));
  EXPECT_EQ(box->windowTitle(), "PHOVA Thread 1 Exception Error");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  // Yes is clicked although No is the default, so the answer can only come from the click.
  box->button(QMessageBox::Yes)->click();
  ASSERT_TRUE(test::waitFor([&] { return answer.has_value(); }));
  EXPECT_EQ(answer, Request::Answer::yes);
}

// Without a title of its own a box shows the program's name, not the one
// the window system would make up from the file name.
TEST(MessageBox, AnUntitledBoxShowsTheProgramsName) {
  // The application name is shared by the whole process and is put back at the end.
  const QString previous = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName("PHOVA for OS/2");
  Request request;
  request.text = "The help file PHOVA.HLP could not be opened!  Help will be disabled.";
  request.icon = Request::Icon::warning;
  bool answered = false;
  platform::openMessageBox(request, [&](Request::Answer) { answered = true; });
  QMessageBox* box = nullptr;
  ASSERT_TRUE(test::waitFor([&] { return (box = shownBox()) != nullptr; }));
  EXPECT_EQ(box->windowTitle(), "PHOVA for OS/2");
  box->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(test::waitFor([&] { return answered; }));
  QCoreApplication::setApplicationName(previous);
}

}  // namespace
