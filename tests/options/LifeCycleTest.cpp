/*
 * Takes the options window through its life: opening by command and by pop-up menu, closing in
 * five ways, saving and restoring its place, and coping with stored or typed values that don't
 * fit. A test changes settings or the profile first, then calls open(), which fills the controls
 * from them. OK writes the controls back to the settings and the window's corners to the profile,
 * while Cancel leaves both alone. The window is deleted after it closes, so anything needed from
 * it, such as WindowRect::of(), is taken before ok() or cancel().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <string>

#include "app/MenuTable.h"
#include "app/WindowRect.h"
#include "app/options/NumericSpinButton.h"
#include "app/options/OptionsCanvas.h"
#include "tests/options/OptionsTest.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

namespace c = optionsCanvas;

// Sends the command directly to catch the moment between creation and showing, which open() would
// wait past.
TEST_F(OptionsTest, OpensFilledAsANotebookOfSixPages) {
  window->command(menuTable::options);
  ASSERT_NE(window->optionsWindow, nullptr);
  // Filled first, then shown.
  EXPECT_FALSE(window->optionsWindow->isVisible());
  // Sends the command a second time, which leaves the existing window in place, and waits until it
  // is visible.
  OptionsWindow& notebook = open();
  EXPECT_TRUE(notebook.pagesFilled);
  EXPECT_EQ(notebook.windowTitle(), "PHOVA for OS/2 - Options");
  QStringList tabs;
  for (int i = 0; i < notebook.notebook->count(); ++i) tabs << notebook.notebook->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"Connection", "Camera", "Serial Line", "Transfer", "Preferences",
                               "Scripts"}));
  EXPECT_EQ(notebook.okButton->text(), "&OK");
  EXPECT_EQ(notebook.cancelButton->text(), "&Cancel");
  EXPECT_EQ(notebook.helpButton->text(), "&Help");
  EXPECT_TRUE(notebook.okButton->isDefault());
  EXPECT_TRUE(notebook.helpButton->isEnabled());
}

// Repeats the command both before and after the window becomes visible, since either state could
// be mistaken for having none. Comparing pointers shows that the window is still the same one;
// counting the children also catches a second one that was created but not kept in optionsWindow.
TEST_F(OptionsTest, ASecondOptionsCommandDoesNothing) {
  window->command(menuTable::options);
  OptionsWindow* first = window->optionsWindow;
  window->command(menuTable::options);
  EXPECT_EQ(window->optionsWindow, first);
  open();
  EXPECT_EQ(window->optionsWindow, first);
  window->command(menuTable::options);
  EXPECT_EQ(window->optionsWindow, first);
  EXPECT_EQ(window->findChildren<OptionsWindow*>().size(), 1);
}

// The options window goes with the main window, touching nothing of it.
TEST_F(OptionsTest, TheMainWindowMayGoWhileTheOptionsAreOpen) {
  open();
  // Destroys the main window while the options are still open. The fixture's guarded pointer turns
  // null only if the options window was destroyed as well.
  window.reset();
  EXPECT_TRUE(opened.isNull());
}

// Waits for readiness first, because a disabled action ignores trigger() and the menu is switched
// on only then.
TEST_F(OptionsTest, ThePopUpMenuOpensTheOptions) {
  waitUntilReady();
  ASSERT_TRUE(window->makePopUpMenu(QPoint(5, 5)));
  QMenu* menu = popUpMenu();
  ASSERT_NE(menu, nullptr);
  QAction* options = nullptr;
  for (QAction* action : menu->actions()) {
    // Matched by its beginning, so whatever follows the word in the menu text doesn't matter.
    if (action->text().startsWith("&Options")) options = action;
  }
  ASSERT_NE(options, nullptr);
  options->trigger();
  closePopUps();
  ASSERT_NE(window->optionsWindow, nullptr);
  open();
}

TEST_F(OptionsTest, TabGivesTheOptionsTheFocusWhenNoDebugWindowIsOpen) {
  // Gets the debug window out of the way, so that the options window is the one left for
  // nextWindow to choose.
  window->toggleDebugWindow();
  open();
  // The main window has to be active first; otherwise the options window, just opened, might
  // already be active and the last check would prove nothing.
  window->activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  window->command(menuTable::nextWindow);
  EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &options(); }));
}

enum class Close { okButton, titleBar, enterKey, cancelButton, escapeKey };

// One way to close the window, and whether it must store the edits.
struct Ending {
  const char* name;
  Close how;
  bool accepts;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class EndingTest : public OptionsTest, public testing::WithParamInterface<Ending> {};

// Closing through the title bar accepts exactly as OK does.
TEST_P(EndingTest, OkAndTheTitleBarAcceptCancelDrops) {
  const Ending& ending = GetParam();
  // The port finder clears the status once it has switched the menu on.
  waitUntilReady();
  // The two edits below differ from the values the settings start with, a timeout of 1 and a
  // script flag of 0. So accepted edits read back as 7 and 1, dropped ones as 1 and 0.
  open();
  set(c::timeout, "7 seconds");
  set(c::scriptNoMoreImages, "checked");
  switch (ending.how) {
    case Close::okButton:
      options().okButton->click();
      break;
    case Close::titleBar:
      options().close();
      break;
    case Close::enterKey:
      // Return goes to a text field and not to the OK button, so the case passes only if the key
      // gets from the field to the window's default action. Escape below works the same way for
      // Cancel.
      QTest::keyClick(options().control(c::directory), Qt::Key_Return);
      break;
    case Close::cancelButton:
      options().cancelButton->click();
      break;
    case Close::escapeKey:
      QTest::keyClick(options().control(c::directory), Qt::Key_Escape);
      break;
  }
  // The main window lets go of its pointer at once, while the object itself may live until the
  // deferred deletion that waitUntilClosed() runs.
  EXPECT_EQ(window->optionsWindow, nullptr);
  ASSERT_TRUE(waitUntilClosed());
  EXPECT_EQ(window->settings->timeout, ending.accepts ? 7 : 1);
  EXPECT_EQ(window->settings->scriptNoMoreImages, ending.accepts ? 1 : 0);
  EXPECT_EQ(status() == "Options accepted.", ending.accepts);
  // The profile gets a section for the options window only when the edits were accepted, so Cancel
  // leaves no saved place behind.
  EXPECT_EQ(window->profile.containsApplication(OptionsWindow::application), ending.accepts);
  // And the main window opens a new one.
  open();
  // The new window is filled from the settings, so it shows the edit after OK and the old value
  // after Cancel.
  EXPECT_EQ(shown(c::timeout), ending.accepts ? "7 seconds" : "1 second");
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTest,
                         testing::Values(Ending{"Ok", Close::okButton, true},
                                         Ending{"TitleBar", Close::titleBar, true},
                                         Ending{"Enter", Close::enterKey, true},
                                         Ending{"Cancel", Close::cancelButton, false},
                                         Ending{"Escape", Close::escapeKey, false}),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return info.param.name;
                         });

// With no place in the profile, the window opens at its smallest size.
TEST_F(OptionsTest, TheFirstPlaceIsTheShellsAtTheMinimumSize) {
  OptionsWindow& notebook = open();
  EXPECT_EQ(notebook.size(), notebook.minimumSizeHint());
}

// A place somewhat larger than the window's smallest.
QRect placeFor(const QWidget& window) {
  // Being 40 wider and 10 higher than the minimum, the place can't be confused with the size of a
  // window that ignored it.
  return QRect(QPoint(30, 20), window.minimumSizeHint() + QSize(40, 10));
}

TEST_F(OptionsTest, OkSavesThePlaceAndTheNextWindowOpensThere) {
  const QRect place = placeFor(open());
  options().setGeometry(place);
  // The window system may apply a new geometry later, so the test waits before it reads the
  // corners.
  ASSERT_TRUE(waitFor([&] { return options().geometry() == place; }));
  // Must be read before ok(), which deletes the window.
  const WindowRect saved = WindowRect::of(options());
  ok();
  const WindowRect stored = WindowRect::read(window->profile, OptionsWindow::application);
  EXPECT_EQ(std::tie(stored.x1, stored.y1, stored.x2, stored.y2),
            std::tie(saved.x1, saved.y1, saved.x2, saved.y2));
  EXPECT_EQ(open().geometry(), place);
}

// Writes the same corners twice, the second time swapped. The width is 700 - 100 = 600 and the
// height 650 - 50 = 600 either way, and the second window must match the first one's geometry
// exactly.
TEST_F(OptionsTest, CornersInEitherOrderGiveTheSameRectangle) {
  QRect expected;
  for (const bool reversed : {false, true}) {
    WindowRect rect{100, 50, 700, 650};
    if (reversed) rect = {700, 650, 100, 50};
    // Written before open(), as the place is read when the window opens.
    rect.write(window->profile, OptionsWindow::application);
    OptionsWindow& notebook = open();
    if (!reversed) {
      expected = notebook.geometry();
      EXPECT_EQ(expected.width(), 600);
      EXPECT_EQ(expected.height(), 600);
    } else {
      EXPECT_EQ(notebook.geometry(), expected);
    }
    // Closes without storing a place, and the window must be gone before the next round can open a
    // new one.
    cancel();
  }
}

TEST_F(OptionsTest, AMinimisedWindowSavesItsRestoreRectangle) {
  const QRect place = placeFor(open());
  options().setGeometry(place);
  ASSERT_TRUE(waitFor([&] { return options().geometry() == place; }));
  // Taken before minimising: this is the rectangle that OK must store, not one belonging to the
  // minimised state.
  const WindowRect normal = WindowRect::of(options());
  options().showMinimized();
  ASSERT_TRUE(waitFor([&] { return options().isMinimized(); }));
  ok();
  const WindowRect stored = WindowRect::read(window->profile, OptionsWindow::application);
  EXPECT_EQ(std::tie(stored.x1, stored.y1, stored.x2, stored.y2),
            std::tie(normal.x1, normal.y1, normal.x2, normal.y2));
}

// A sizing border and a minimise button, but no maximise: a window manager
// that maximises it anyway (as one that offers maximise for every window
// that can be resized does) gets the window back at its place, and OK
// stores that.
TEST_F(OptionsTest, HasNoMaximiseAndTurnsAMaximisedStateDown) {
  const QRect place = placeFor(open());
  options().setGeometry(place);
  ASSERT_TRUE(waitFor([&] { return options().geometry() == place; }));
  EXPECT_FALSE(options().windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(options().windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_NE(options().minimumSize(), options().maximumSize()) << "it can be resized";
  const WindowRect normal = WindowRect::of(options());
  options().showMaximized();
  // Both conditions are awaited together, because the state and the geometry may change at
  // different times.
  EXPECT_TRUE(waitFor([&] { return !options().isMaximized() && options().geometry() == place; }));
  ok();
  const WindowRect stored = WindowRect::read(window->profile, OptionsWindow::application);
  EXPECT_EQ(std::tie(stored.x1, stored.y1, stored.x2, stored.y2),
            std::tie(normal.x1, normal.y1, normal.x2, normal.y2));
}

TEST_F(OptionsTest, ASavedPlaceLackingAKeyStillOpensTheWindow) {
  // Writes x1 alone, so reading the place fails at y1. The window then opens as if no place were
  // saved, and the log names the key.
  window->profile.setInteger(OptionsWindow::application, "x1", 10);
  OptionsWindow& notebook = open();
  EXPECT_EQ(notebook.size(), notebook.minimumSizeHint());
  const auto all = lines();
  // Checks the start of the line and the missing key separately, which leaves the text between
  // them free.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& line) {
    return line.starts_with("-> options: the saved place is unusable: Profile::integer") &&
           line.find("no key \"y1\"") != std::string::npos;
  })) << testing::PrintToString(all);
}

// A stored value without a matching item, and what must come of it. The key is a name from the
// table that setSetting() searches, and value and stored are the setting as text.
struct NoItem {
  const char* name;
  const char* key;
  std::string value;
  int control;
  std::string shown;
  std::string stored;  // what OK stores: what the control shows
};

void PrintTo(const NoItem& item, std::ostream* out) { *out << item.name; }

class NoItemTest : public OptionsTest, public testing::WithParamInterface<NoItem> {};

// A stored value that no item shows never keeps the window from opening: a
// sound item is shown instead, and the log says so.
TEST_P(NoItemTest, OpensWithASoundItemAndSaysSo) {
  const NoItem& item = GetParam();
  // Has to come before open(), since the controls are filled and the substitution is logged while
  // the window opens.
  changeSettings([&](ConnectionSettings& s) { setSetting(s, item.key, item.value); });
  open();
  EXPECT_EQ(shown(item.control), item.shown);
  EXPECT_TRUE(logged("-> options: the stored \"" + std::string(item.key) + "\" " + item.value +
                     " has no item; showing \"" + item.shown + "\""))
      << testing::PrintToString(lines());
  // OK stores what the control shows, so the unsuitable value is replaced even though nobody
  // touched the control. The second opening then finds a value that has an item.
  ok();
  EXPECT_EQ(settingOf(*window->settings, item.key), item.stored);
  open();
  EXPECT_EQ(shown(item.control), item.shown);
}

// For the numeric lists the nearest item is expected, the lower one on a tie: a pause of 75 is 25
// away from both 50 and 100 and gives 50, while 80 gives 100. Values beyond the ends give the end
// item, as a timeout of 30 gives 20. Ports, camera types, buffers and control modes have a fixed
// fallback: port 12 gives COM1, not the highest port. The resume number is held between 0 and
// 999999.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, NoItemTest,
    testing::Values(NoItem{"Baud14400", "BAUD Rate", "14400", c::baudRate, "9600", "9600"},
                    NoItem{"BaudTooHigh", "BAUD Rate", "460800", c::baudRate, "230400", "230400"},
                    NoItem{"Type40", "Camera Type", "40", c::cameraType, "Kodak DC210", "6"},
                    NoItem{"Port0", "COM Port", "0", c::comPort, "COM1", "1"},
                    NoItem{"Port12", "COM Port", "12", c::comPort, "COM1", "1"},
                    NoItem{"Timeout0", "Timeout", "0", c::timeout, "1 second", "1"},
                    NoItem{"Timeout30", "Timeout", "30", c::timeout, "20 seconds", "20"},
                    NoItem{"OldPause", "Pause Between Commands", "3000", c::pauseBetweenCommands,
                           "2000 msecs", "2000"},
                    NoItem{"PauseOffGridTie", "Pause Between Commands", "75",
                           c::pauseBetweenCommands, "50 msecs", "50"},
                    NoItem{"PauseOffGrid", "Pause Between Commands", "80", c::pauseBetweenCommands,
                           "100 msecs", "100"},
                    NoItem{"BaudPauseOffGrid", "Pause After Baud Change", "150",
                           c::pauseAfterBaudChange, "100 msecs", "100"},
                    NoItem{"BaudPauseTooLong", "Pause After Baud Change", "5000",
                           c::pauseAfterBaudChange, "1000 msecs", "1000"},
                    NoItem{"Buffers7", "Extended Buffer", "7", c::extendedBuffer, "auto-detect",
                           "0"},
                    NoItem{"Dtr5", "Control Mode DTR", "5", c::controlModeDTR, "enable", "1"},
                    NoItem{"Rts9", "Control Mode RTS", "9", c::controlModeRTS, "enable", "1"},
                    NoItem{"NumberTooLarge", "Numbering Resumes At", "1234567",
                           c::numberingResumesAt, "999999", "999999"},
                    NoItem{"NumberNegative", "Numbering Resumes At", "-5", c::numberingResumesAt,
                           "000000", "0"}),
    [](const testing::TestParamInfo<NoItem>& info) { return info.param.name; });

// Keys typed over a selected 77, and the number OK must store.
struct Typed {
  const char* name;
  const char* keys;
  int stored;
};

void PrintTo(const Typed& typed, std::ostream* out) { *out << typed.name; }

class TypedNumberTest : public OptionsTest, public testing::WithParamInterface<Typed> {};

// What is typed into the number is held within its limits before OK takes it.
TEST_P(TypedNumberTest, TheNumberTakesOnlyWhatFits) {
  // The camera type and the numbering flag make the number field usable. The 77 is the value that
  // must survive when nothing usable is typed.
  changeSettings([](ConnectionSettings& s) {
    s.cameraType = *cameraTypeNamed("Olympus");
    s.rememberNumbering = 1;
    s.numberingResumesAt = 77;
  });
  open();
  auto* spin = options().control<NumericSpinButton>(c::numberingResumesAt);
  // Selects the whole number, so the first accepted key replaces it; without this the digits would
  // be added to 77.
  QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(spin, GetParam().keys);
  ok();
  EXPECT_EQ(window->settings.numberingResumesAt(), GetParam().stored);
}

// Keys that don't fit are refused one by one: of 1234567 the seventh digit is dropped and 123456
// stays, and of -3 only the 3 gets in. Letters are all refused, so the selected 77 is never
// replaced.
INSTANTIATE_TEST_SUITE_P(Keys, TypedNumberTest,
                         testing::Values(Typed{"InRange", "4711", 4711},
                                         Typed{"SevenDigits", "1234567", 123456},
                                         Typed{"Letters", "abc", 77}, Typed{"Minus", "-3", 3},
                                         Typed{"Nothing", "", 77}),
                         [](const testing::TestParamInfo<Typed>& info) { return info.param.name; });

}  // namespace
}  // namespace test
