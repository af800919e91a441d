/*
 * Checks the help of the options window: which panel F1 and the Help button bring up, that a panel
 * is shown alone from its top, where the window is placed, and what happens without a help file.
 * The panel follows the keyboard focus, so HelpPanelTest first gives a control the focus and waits
 * until it has it. Other tests build a HelpWindow directly from the help file's text, or call its
 * placement function with plain rectangles. Two tests collect the panel numbers from optionsPages,
 * so a new control that names a panel is checked against the help file as well.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <set>
#include <string>

#include "app/options/HelpWindow.h"
#include "app/options/OptionsCanvas.h"
#include "app/options/OptionsPages.h"
#include "tests/options/OptionsTest.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

namespace c = optionsCanvas;

TEST_F(OptionsTest, AMissingHelpFileIsReportedOncePerOpeningAndDisablesHelp) {
  // Has to come before open(), because the file is looked for when the window opens.
  removeHelpFile();
  for (const int opening : {1, 2}) {
    open();
    // The boxes are not cleared between the rounds, so the count equals the number of openings
    // only if each one reports the missing file exactly once.
    ASSERT_EQ(boxes.size(), static_cast<std::size_t>(opening));
    const platform::MessageBoxRequest& box = boxes.back();
    EXPECT_EQ(box.text, "The help file PHOVA.HLP could not be opened!  Help will be disabled.");
    EXPECT_EQ(box.title, "");
    EXPECT_EQ(box.icon, platform::MessageBoxRequest::Icon::warning);
    EXPECT_EQ(box.buttons, platform::MessageBoxRequest::Buttons::ok);
    EXPECT_FALSE(options().helpButton->isEnabled());
    options().control(c::timeout)->setFocus();
    // With help disabled, F1 must do nothing at all, so no help window may have been created.
    QTest::keyClick(&options(), Qt::Key_F1);
    EXPECT_EQ(options().helpWindow, nullptr);
    // The window works without help.
    set(c::timeout, "9 seconds");
    ok();
    EXPECT_EQ(window->settings->timeout, 9);
  }
}

struct Help {
  const char* name;
  int focus;  // a control or a button, or 0 for the notebook's tabs
  // Often the control's own id, but several controls can share a panel: enableDCD and
  // resetSerialLine both lead to serialLinePanel.
  int panel;
  const char* heading;  // the panel's heading in the help file
};

// The help window shows one section: its heading comes first and is the
// only one, and the view stands at the top.
void expectOnlySection(const HelpWindow& help, const QString& heading) {
  const QTextDocument& shown = *help.browser->document();
  // Both sides become std::string so that gtest prints a mismatch as readable text.
  EXPECT_EQ(shown.firstBlock().text().toStdString(), heading.toStdString());
  int headings = 0;
  for (QTextBlock block = shown.firstBlock(); block.isValid(); block = block.next()) {
    // Ordinary paragraphs have heading level 0. A second heading would mean that part of the next
    // section is shown too.
    if (block.blockFormat().headingLevel() > 0) ++headings;
  }
  EXPECT_EQ(headings, 1) << shown.toPlainText().toStdString();
  EXPECT_EQ(help.browser->verticalScrollBar()->value(), 0);
}

void PrintTo(const Help& help, std::ostream* out) { *out << help.name; }

class HelpPanelTest : public OptionsTest, public testing::WithParamInterface<Help> {
 protected:
  // Only an enabled control takes the focus.
  void enableEveryControl() {
    // Both tests call this before open(), so that the controls are filled and enabled from these
    // settings.
    changeSettings([](ConnectionSettings& s) {
      s.cameraType = *cameraTypeNamed("Olympus");
      s.rememberNumbering = 1;
      s.scriptAfterDelete = 1;
      s.scriptDisconnect = 1;
    });
  }

  // Shows the control's page and gives it the focus.
  void focus(int id) {
    OptionsWindow& notebook = options();
    notebook.activateWindow();
    // In Qt a widget has the focus only while its window is the active one, and the window system
    // may activate it later, hence the wait.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &notebook; }));
    if (id == 0) {
      notebook.notebook->setFocus();
      ASSERT_TRUE(waitFor([&] { return notebook.notebook->hasFocus(); }));
      return;
    }
    // The lookup covers the controls on the pages; the three buttons are members of the window and
    // replace its result.
    QWidget* control = notebook.control(id);
    if (id == c::okButton) control = notebook.okButton;
    if (id == c::cancelButton) control = notebook.cancelButton;
    if (id == c::helpButton) control = notebook.helpButton;
    // A control on a hidden page cannot take the focus, so the page containing it is brought to
    // the front first. A button outside the pages matches none of them and leaves the current page
    // as it is.
    for (int page = 0; page < notebook.notebook->count(); ++page) {
      if (notebook.notebook->widget(page)->isAncestorOf(control)) {
        notebook.notebook->setCurrentIndex(page);
      }
    }
    control->setFocus();
    ASSERT_TRUE(waitFor([&] { return control->hasFocus(); }));
  }
};

TEST_P(HelpPanelTest, F1ShowsTheFocusedControlsPanel) {
  enableEveryControl();
  open();
  // An ASSERT inside focus() returns from that helper alone, so the test has to check for its
  // failure and stop itself.
  ASSERT_NO_FATAL_FAILURE(focus(GetParam().focus));
  // The key goes to the focused widget and not to the window, so the test also shows that the
  // control lets F1 through.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  ASSERT_NE(options().helpWindow, nullptr);
  EXPECT_TRUE(options().helpWindow->isVisible());
  EXPECT_EQ(options().helpWindow->panel(), GetParam().panel);
  expectOnlySection(*options().helpWindow, GetParam().heading);
}

TEST_P(HelpPanelTest, TheHelpButtonShowsTheFocusedControlsPanel) {
  enableEveryControl();
  open();
  ASSERT_NO_FATAL_FAILURE(focus(GetParam().focus));
  // The panel expected is the one of the control that had the focus before the click. If the
  // button took the focus when clicked, each case would end up at the Help button's own panel.
  QTest::mouseClick(options().helpButton, Qt::LeftButton);
  ASSERT_NE(options().helpWindow, nullptr);
  EXPECT_EQ(options().helpWindow->panel(), GetParam().panel);
  expectOnlySection(*options().helpWindow, GetParam().heading);
}

// Besides controls with a panel of their own, the table has pairs that share one, the three
// buttons, and the notebook's tabs, which lead to the general panel.
INSTANTIATE_TEST_SUITE_P(
    Controls, HelpPanelTest,
    testing::Values(
        Help{"CameraType", c::cameraType, c::cameraType, "Camera type"},
        Help{"Buffers", c::extendedBuffer, c::extendedBuffer, "Extended buffers"},
        Help{"Number", c::numberingResumesAt, c::numberingResumesAt, "Next available number"},
        Help{"SerialLine", c::enableDCD, c::serialLinePanel, "Serial line settings"},
        Help{"ResetButton", c::resetSerialLine, c::serialLinePanel, "Serial line settings"},
        Help{"Directory", c::directory, c::directory, "Image transfer directory"},
        Help{"Foreground", c::scriptAfterDeleteFg, c::foregroundPanel,
             "Run script in the foreground"},
        Help{"LastForeground", c::scriptDisconnectFg, c::foregroundPanel,
             "Run script in the foreground"},
        Help{"LastCommand", c::scriptDisconnectName, c::scriptDisconnectName,
             "Command after disconnecting"},
        Help{"OK", c::okButton, c::okButton, "OK"},
        Help{"Cancel", c::cancelButton, c::cancelButton, "Cancel"},
        Help{"Help", c::helpButton, c::helpButton, "Help"},
        Help{"Tabs", 0, c::extendedPanel, "The options"}),
    [](const testing::TestParamInfo<Help>& info) { return info.param.name; });

// Every panel the program asks for, shown on its own: the heading that
// follows its anchor in the file, and nothing of the next panel.
TEST_F(OptionsTest, EveryPanelIsShownAloneFromItsTop) {
  const QString document = QString::fromStdString(test::readFile(HELP_FILE_PATH));
  // Starts with the panels asked for outside the page controls. Being a set, it holds a panel
  // shared by several controls once.
  std::set<int> wanted{c::extendedPanel, c::okButton, c::cancelButton, c::helpButton};
  for (const optionsPages::Page& page : optionsPages::pages()) {
    for (const optionsPages::Control& control : page.controls) {
      // A control without a panel gives an empty result and is skipped.
      if (const auto panel = optionsPages::helpPanel(control.id)) wanted.insert(*panel);
    }
  }
  HelpWindow help(document, window.get());
  for (const int panel : wanted) {
    SCOPED_TRACE("panel " + std::to_string(panel));
    // Only white space may stand between the anchor and its heading. The quote after the number
    // matters: without it, a search for 12 would also match the start of "panel-1211". The
    // captured group is the heading's text, which the window has to show first.
    const QRegularExpression heading("<a name=\"panel-" + QString::number(panel) +
                                     "\"></a>\\s*<h[12]>([^<]*)</h[12]>");
    const auto match = heading.match(document);
    ASSERT_TRUE(match.hasMatch());
    help.showPanel(panel);
    EXPECT_EQ(help.panel(), panel);
    expectOnlySection(help, match.captured(1));
  }
}

// A link in a panel opens the section it names, on its own.
TEST_F(OptionsTest, ALinkOpensTheSectionItNames) {
  HelpWindow help(QString::fromStdString(test::readFile(HELP_FILE_PATH)), window.get());
  help.showPanel(c::scriptAfterTransferName);
  // The signal is emitted directly, which follows the link without having to find its place on the
  // screen.
  emit help.browser->anchorClicked(QUrl("#command-lines"));
  expectOnlySection(help, "Script command lines");
  // A section without a panel number leaves panel() at 0, while the link to "panel-1211" below
  // sets it to the number in its name.
  EXPECT_EQ(help.panel(), 0);
  EXPECT_TRUE(help.browser->toPlainText().contains("Double quotes"));
  emit help.browser->anchorClicked(QUrl("#panel-1211"));
  expectOnlySection(help, "Camera type");
  EXPECT_EQ(help.panel(), c::cameraType);
}

// The help opens beside the options window where the screen has room, and
// never over its buttons.
TEST_F(OptionsTest, TheHelpOpensBesideTheWindowClearOfItsButtons) {
  open();
  const QRect screen = options().screen()->availableGeometry();
  // At the left edge there is room beside the window, so the help must not touch it at all. In the
  // centre there may be too little on either side, and there only the buttons have to stay clear.
  for (const int x : {screen.left(), screen.center().x() - options().frameGeometry().width() / 2}) {
    SCOPED_TRACE("options at x " + std::to_string(x));
    options().move(x, screen.top());
    // A move may be carried out later by the window system, and the help must not be placed by the
    // old position.
    ASSERT_TRUE(waitFor([&] { return options().frameGeometry().left() == x; }));
    options().control(c::timeout)->setFocus();
    QTest::keyClick(&options(), Qt::Key_F1);
    ASSERT_NE(options().helpWindow, nullptr);
    const QRect help = options().helpWindow->frameGeometry();
    QRect buttons;
    for (const QPushButton* button :
         {options().okButton, options().cancelButton, options().helpButton}) {
      // Button positions are relative to their parent, so they are mapped to the screen, where the
      // help's frame is measured. The first union with the empty rectangle gives the first
      // button's own.
      buttons |= QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    }
    EXPECT_FALSE(help.intersects(buttons));
    EXPECT_TRUE(screen.contains(help));
    if (x == screen.left()) {
      EXPECT_FALSE(help.intersects(options().frameGeometry()));
    }
    // Closes the help, so that the next round's F1 starts without it on the screen.
    options().helpWindow->hide();
  }
}

struct PlacementCase {
  const char* name;
  QRect owner;
  QRect buttons;
  QRect screen;
  QRect help;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class HelpPlacement : public testing::TestWithParam<PlacementCase> {};

// Worked out by hand: 560 x 440 wanted, 8 pixels apart, 280 the narrowest
// beside the window.
TEST_P(HelpPlacement, PutsTheHelpBesideOrClearOfTheButtons) {
  // This c is the case and hides the namespace alias of the same name inside the test.
  const PlacementCase& c = GetParam();
  // The right side is tried first: 100 + 600 + 8 puts the help at x 708. With the window ending at
  // 503, x is 511 and 800 - 511 leaves a width of 289, still at least 280. When the right has only
  // 12 pixels left, the help goes to the left, at 1300 - 8 - 560 = 732. The top follows the window
  // unless the help would leave the screen, as in 1080 - 440 = 640.
  EXPECT_EQ(HelpWindow::placement(c.owner, c.buttons, c.screen), c.help);
}

// In the last three cases neither side has 280 pixels: 141 are left on one and 140 on the other.
// The help then covers part of the window, against the right edge of the screen at 800 - 560 =
// 240. It stays above the buttons, shortened to 300 - 8 = 292 if need be, even where the full
// height would fit below. With buttons at 100 only 92 would remain above, so it goes below them,
// at 100 + 30 + 8 = 138.
INSTANTIATE_TEST_SUITE_P(
    Screens, HelpPlacement,
    testing::Values(
        PlacementCase{"RoomOnTheRight", QRect(100, 100, 600, 450), QRect(400, 510, 290, 30),
                      QRect(0, 0, 1920, 1080), QRect(708, 100, 560, 440)},
        PlacementCase{"NarrowOnTheRight", QRect(0, 50, 503, 582), QRect(200, 590, 290, 30),
                      QRect(0, 0, 800, 800), QRect(511, 50, 289, 440)},
        PlacementCase{"OnlyOnTheLeft", QRect(1300, 100, 600, 450), QRect(1600, 510, 290, 30),
                      QRect(0, 0, 1920, 1080), QRect(732, 100, 560, 440)},
        PlacementCase{"KeptOnTheScreen", QRect(100, 900, 600, 450), QRect(400, 1310, 290, 30),
                      QRect(0, 0, 1920, 1080), QRect(708, 640, 560, 440)},
        PlacementCase{"AboveTheButtons", QRect(149, 0, 503, 582), QRect(350, 540, 290, 30),
                      QRect(0, 0, 800, 800), QRect(240, 0, 560, 440)},
        PlacementCase{"ShortenedAboveTheButtons", QRect(149, 0, 503, 582), QRect(350, 300, 290, 30),
                      QRect(0, 0, 800, 800), QRect(240, 0, 560, 292)},
        PlacementCase{"BelowTheButtons", QRect(149, 0, 503, 582), QRect(350, 100, 290, 30),
                      QRect(0, 0, 800, 800), QRect(240, 138, 560, 440)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// Every panel the program asks for has its section in the help file.
TEST(HelpFileTest, HoldsEveryPanel) {
  const QString document = QString::fromStdString(readFile(HELP_FILE_PATH));
  std::set<int> present;
  // Collects the number of each panel anchor in the file, whatever heading follows it.
  const QRegularExpression anchor("<a name=\"panel-(\\d+)\"></a>");
  for (auto match = anchor.globalMatch(document); match.hasNext();) {
    present.insert(match.next().captured(1).toInt());
  }
  std::set<int> wanted{c::extendedPanel, c::okButton, c::cancelButton, c::helpButton};
  for (const optionsPages::Page& page : optionsPages::pages()) {
    for (const optionsPages::Control& control : page.controls) {
      if (const auto panel = optionsPages::helpPanel(control.id)) wanted.insert(*panel);
    }
  }
  for (const int panel : wanted) {
    // EXPECT and not ASSERT, so that one run names all the missing sections.
    EXPECT_TRUE(present.count(panel)) << "no section for panel " << panel;
  }
  // The fly-over texts send the user to these sections for what matters.
  for (const int panel : std::initializer_list<int>{
           c::extendedBuffer, c::timeout, c::pauseBetweenCommands, c::useRawPath,
           c::alternateStartup, c::ignoreBREAK, c::serialLinePanel, c::useHighestPriority}) {
    const auto start = document.indexOf("<a name=\"panel-" + QString::number(panel) + "\">");
    // Searching from start + 1 passes over the panel's own anchor, so the text examined ends at
    // the next panel and a note in a neighbouring section does not count.
    const auto next = document.indexOf("<a name=\"panel-", start + 1);
    EXPECT_TRUE(document.mid(start, next - start).contains("Important information"))
        << "panel " << panel;
  }
}

}  // namespace
}  // namespace test
