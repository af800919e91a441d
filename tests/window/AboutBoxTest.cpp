/*
 * Checks the About box: its text, that a second request keeps the box already open, that the main
 * window stays usable beside it, and that closing it gives the focus back. The tests open it with
 * F12 or the menu command and look at window->aboutBox, which is null again after Ok. Keys are
 * sent to the main window only after activate() has seen it become the active one.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/DebugWindow.h"
#include "app/MenuTable.h"
#include "tests/support/Wait.h"
#include "tests/window/WindowTest.h"

namespace test {
namespace {

class AboutBoxTest : public WindowTest {
 protected:
  // Activation can take a few events, so it is waited for. A failed assertion leaves only this
  // function; the calling test goes on.
  void activate(QWidget* widget) {
    widget->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == widget; }));
  }
  // Counts what is on the screen and not what window->aboutBox holds, so a second box would be
  // noticed.
  int openBoxes() const {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++count;
    }
    return count;
  }
};

TEST_F(AboutBoxTest, ShowsNameVersionAndBuildDateAsTheDebugLogDoes) {
  waitUntilReady();
  activate(window.get());
  QTest::keyClick(window.get(), Qt::Key_F12);
  ASSERT_TRUE(window->aboutBox);
  const QMessageBox& box = *window->aboutBox;
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(box.windowTitle(), "PHOVA for OS/2 - About");
  const QStringList text = box.text().split('\n');
  // Fatal, because text[1] is read below.
  ASSERT_EQ(text.size(), 2);
  EXPECT_TRUE(text[0].startsWith("PHOVA for OS/2, v")) << text[0].toStdString();
  EXPECT_EQ(lines().at(0), (text[0] + " (" + text[1] + ")").toStdString())
      << "the version and date of the debug log's first line";
  EXPECT_EQ(box.icon(), QMessageBox::Information);
  EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(box.defaultButton(), static_cast<QPushButton*>(box.button(QMessageBox::Ok)));
  EXPECT_FALSE(box.parent()) << "a box without owner";
}

TEST_F(AboutBoxTest, AtMostOneBoxAndTheMainWindowStaysUsable) {
  waitUntilReady();
  EXPECT_TRUE(window->command(menuTable::about));
  ASSERT_TRUE(window->aboutBox);
  const QMessageBox* first = window->aboutBox.get();
  activate(window.get());
  QTest::keyClick(window.get(), Qt::Key_F12);
  EXPECT_EQ(window->aboutBox.get(), first);
  EXPECT_EQ(openBoxes(), 1);

  EXPECT_FALSE(QApplication::activeModalWidget());
  addRecords(3);
  window->updateMenuState();
  activate(window.get());
  QTest::keyClick(window.get(), Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(window->countField->text(), "3/3") << "commands still run";
}

TEST_F(AboutBoxTest, ClosingTheBoxGivesTheMainWindowTheFocus) {
  waitUntilReady();
  window->command(menuTable::about);
  ASSERT_TRUE(window->aboutBox);
  // Starts with another window active, so the main window can become active only through the
  // closing.
  activate(window->debugWindow);
  window->aboutBox->button(QMessageBox::Ok)->click();
  // The pointer must be null as soon as the click returns, while the focus and the vanishing of
  // the widget may need events and are waited for.
  EXPECT_FALSE(window->aboutBox);
  EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  EXPECT_TRUE(waitFor([&] { return openBoxes() == 0; }));

  window->command(menuTable::about);
  ASSERT_TRUE(window->aboutBox) << "a new box once the old one is gone";
  EXPECT_TRUE(window->aboutBox->isVisible());
}

}  // namespace
}  // namespace test
