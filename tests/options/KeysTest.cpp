/*
 * Sends Ctrl+Page Down, Ctrl+Page Up, Ctrl+Tab and Ctrl+Shift+Tab to the options notebook and
 * checks that each moves it by one page and leaves the shown values alone. Each test runs once per
 * PageKey. It opens and activates the window, takes everyValue() as a snapshot, gives a widget the
 * focus and sends the key; then it compares the current page with expectedPage() and the values
 * with the snapshot. The window must be active first, since Qt gives the keyboard focus only to a
 * widget of the active window.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <string>

#include "app/options/OptionsCanvas.h"
#include "app/options/OptionsPages.h"
#include "tests/options/OptionsTest.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

namespace c = optionsCanvas;
using optionsPages::Kind;

struct PageKey {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int step;  // pages forward
};

// googletest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const PageKey& key, std::ostream* out) { *out << key.name; }

class PageKeysTest : public OptionsTest, public testing::WithParamInterface<PageKey> {
 protected:
  // Every control takes the focus: an Olympus, numbering and every script
  // on, the device-name field shown; the directory is complete already, so
  // leaving its field changes nothing.
  void SetUp() override {
    // googletest calls only the most derived SetUp(), so the base has to be called here, before
    // the settings are touched.
    OptionsTest::SetUp();
    changeSettings([](ConnectionSettings& s) {
      s.directory = ".\\";
      s.cameraType = *cameraTypeNamed("Olympus");
      s.rememberNumbering = 1;
      s.advancedCOMPort = 1;
      s.scriptAfterConnecting = s.scriptAfterTransfer = s.scriptAfterDelete = 1;
      s.scriptNoMoreImages = s.scriptDisconnect = 1;
    });
  }

  // What every control of the six pages shows.
  std::map<int, std::string> everyValue() const {
    // Keyed by control id, so a failed comparison prints which control differs. Pages behind the
    // current one are read as well.
    std::map<int, std::string> values;
    for (const optionsPages::Page& page : optionsPages::pages()) {
      for (const optionsPages::Control& control : page.controls) {
        if (hasValue(control.kind)) values[control.id] = shown(control.id);
      }
    }
    return values;
  }
  // These kinds have nothing to compare, and shown() adds a test failure for a widget it can't
  // read.
  static bool hasValue(Kind kind) {
    return kind != Kind::label && kind != Kind::staticText && kind != Kind::pushButton;
  }
  // isAncestorOf() looks through any depth, so a control inside a group box is found too. The
  // result is -1 when no page holds it.
  int pageOf(const QWidget* control) const {
    for (int page = 0; page < options().notebook->count(); ++page) {
      if (options().notebook->widget(page)->isAncestorOf(control)) return page;
    }
    return -1;
  }
  // The pages form a ring. Adding the count before the remainder keeps the sum from going
  // negative, as % keeps the sign in C++: with six pages, back from 0 is (0 - 1 + 6) % 6 = 5, and
  // forward from 5 is (5 + 1 + 6) % 6 = 0.
  int expectedPage(int from) const {
    const int pages = options().notebook->count();
    return (from + GetParam().step + pages) % pages;
  }
  // The page comes to the front first, because a hidden widget can't take the focus. A failed
  // ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  void focus(QWidget* control) {
    options().notebook->setCurrentIndex(pageOf(control));
    control->setFocus();
    ASSERT_TRUE(waitFor([&] { return control->hasFocus(); }));
  }
  void activate() {
    options().activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &options(); }));
  }
};

// From every control of every page the key turns one page and changes no
// value anywhere (a camera type that changed would also reset the serial
// line).
TEST_P(PageKeysTest, TurnsThePageFromEveryControlAndChangesNoValue) {
  open();
  ASSERT_NO_FATAL_FAILURE(activate());
  const std::map<int, std::string> before = everyValue();
  for (const optionsPages::Page& page : optionsPages::pages()) {
    for (const optionsPages::Control& control : page.controls) {
      QWidget* widget = options().control(control.id);
      if (control.kind == Kind::label || control.kind == Kind::staticText || !widget->isVisible() ||
          !widget->isEnabled()) {
        continue;
      }
      SCOPED_TRACE("control " + std::to_string(control.id));
      ASSERT_NO_FATAL_FAILURE(focus(widget));
      // Read after focus(), which may itself have turned the page.
      const int from = options().notebook->currentIndex();
      // Sent to the widget that really holds the focus, which may be a focus proxy of the control.
      QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);
      EXPECT_EQ(options().notebook->currentIndex(), expectedPage(from));
      EXPECT_EQ(everyValue(), before);
    }
  }
}

// The same from the notebook's tabs and from the buttons.
TEST_P(PageKeysTest, TurnsThePageFromTheTabsAndTheButtons) {
  open();
  ASSERT_NO_FATAL_FAILURE(activate());
  const std::map<int, std::string> before = everyValue();
  for (QWidget* widget :
       {static_cast<QWidget*>(options().notebook->tabBar()),
        static_cast<QWidget*>(options().okButton), static_cast<QWidget*>(options().cancelButton)}) {
    widget->setFocus();
    ASSERT_TRUE(waitFor([&] { return widget->hasFocus(); }));
    // Read anew each round: the key of the round before has moved the notebook on.
    const int from = options().notebook->currentIndex();
    QTest::keyClick(widget, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(options().notebook->currentIndex(), expectedPage(from));
  }
  EXPECT_EQ(everyValue(), before);
  EXPECT_TRUE(options().isVisible()) << "no button was pressed";
}

// With a drop-down list open, the key closes it and turns the page; the
// list's item stays.
TEST_P(PageKeysTest, TurnsThePageFromAnOpenDropDownList) {
  open();
  ASSERT_NO_FATAL_FAILURE(activate());
  for (const int id : {c::cameraType, c::extendedBuffer}) {
    SCOPED_TRACE("list " + std::to_string(id));
    auto* list = options().control<QComboBox>(id);
    ASSERT_NO_FATAL_FAILURE(focus(list));
    const std::map<int, std::string> before = everyValue();
    const int from = options().notebook->currentIndex();
    list->showPopup();
    ASSERT_TRUE(waitFor([&] { return list->view()->isVisible(); }));
    // An open list takes the keyboard, so the key goes to its view and not to the combo box.
    QTest::keyClick(list->view(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(options().notebook->currentIndex(), expectedPage(from));
    EXPECT_TRUE(waitFor([&] { return !list->view()->isVisible(); }));
    EXPECT_EQ(everyValue(), before);
  }
}

// Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set, so the last case sends
// that. The names become part of the test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Keys, PageKeysTest,
    testing::Values(PageKey{"CtrlPageDown", Qt::Key_PageDown, Qt::ControlModifier, 1},
                    PageKey{"CtrlPageUp", Qt::Key_PageUp, Qt::ControlModifier, -1},
                    PageKey{"CtrlTab", Qt::Key_Tab, Qt::ControlModifier, 1},
                    PageKey{"CtrlShiftTab", Qt::Key_Backtab,
                            Qt::ControlModifier | Qt::ShiftModifier, -1}),
    [](const testing::TestParamInfo<PageKey>& info) { return info.param.name; });

}  // namespace
}  // namespace test
