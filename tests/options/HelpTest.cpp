#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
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
  removeHelpFile();
  for (const int opening : {1, 2}) {
    open();
    ASSERT_EQ(boxes.size(), static_cast<std::size_t>(opening));
    const platform::MessageBoxRequest& box = boxes.back();
    EXPECT_EQ(box.text, "The help file PHOVA.HLP could not be opened!  Help will be disabled.");
    EXPECT_EQ(box.title, "");
    EXPECT_EQ(box.icon, platform::MessageBoxRequest::Icon::warning);
    EXPECT_EQ(box.buttons, platform::MessageBoxRequest::Buttons::ok);
    EXPECT_FALSE(options().helpButton->isEnabled());
    options().control(c::timeout)->setFocus();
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
  int focus;  // a control, or 0 for the notebook's tabs
  int panel;
};

void PrintTo(const Help& help, std::ostream* out) { *out << help.name; }

class HelpPanelTest : public OptionsTest, public testing::WithParamInterface<Help> {
 protected:
  // Only an enabled control takes the focus.
  void enableEveryControl() {
    changeSettings([](ConnectionSettings& s) {
      s.cameraType = *cameraTypeNamed("Olympus");
      s.rememberNumbering = 1;
      s.scriptAfterDelete = 1;
    });
  }

  // Shows the control's page and gives it the focus.
  void focus(int id) {
    OptionsWindow& notebook = options();
    notebook.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &notebook; }));
    if (id == 0) {
      notebook.notebook->setFocus();
      ASSERT_TRUE(waitFor([&] { return notebook.notebook->hasFocus(); }));
      return;
    }
    QWidget* control = notebook.control(id);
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
  ASSERT_NO_FATAL_FAILURE(focus(GetParam().focus));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  ASSERT_NE(options().helpWindow, nullptr);
  EXPECT_TRUE(options().helpWindow->isVisible());
  EXPECT_EQ(options().helpWindow->panel(), GetParam().panel);
}

TEST_P(HelpPanelTest, TheHelpButtonShowsTheFocusedControlsPanel) {
  enableEveryControl();
  open();
  ASSERT_NO_FATAL_FAILURE(focus(GetParam().focus));
  QTest::mouseClick(options().helpButton, Qt::LeftButton);
  ASSERT_NE(options().helpWindow, nullptr);
  EXPECT_EQ(options().helpWindow->panel(), GetParam().panel);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, HelpPanelTest,
    testing::Values(Help{"CameraType", c::cameraType, c::cameraType},
                    Help{"Buffers", c::extendedBuffer, c::extendedBuffer},
                    Help{"Number", c::numberingResumesAt, c::numberingResumesAt},
                    Help{"SerialLine", c::enableDCD, c::serialLinePanel},
                    Help{"ResetButton", c::resetSerialLine, c::serialLinePanel},
                    Help{"Directory", c::directory, c::directory},
                    Help{"Foreground", c::scriptAfterDeleteFg, c::foregroundPanel},
                    Help{"Tabs", 0, c::extendedPanel}),
    [](const testing::TestParamInfo<Help>& info) { return info.param.name; });

// Every panel the program asks for has its section in the help file.
TEST(HelpFileTest, HoldsEveryPanel) {
  const QString document = QString::fromStdString(readFile(HELP_FILE_PATH));
  std::set<int> present;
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
    EXPECT_TRUE(present.count(panel)) << "no section for panel " << panel;
  }
  // The fly-over texts send the user to these sections for what matters.
  for (const int panel : std::initializer_list<int>{
           c::extendedBuffer, c::timeout, c::pauseBetweenCommands, c::useRawPath,
           c::alternateStartup, c::ignoreBREAK, c::serialLinePanel, c::useHighestPriority}) {
    const auto start = document.indexOf("<a name=\"panel-" + QString::number(panel) + "\">");
    const auto next = document.indexOf("<a name=\"panel-", start + 1);
    EXPECT_TRUE(document.mid(start, next - start).contains("Important information"))
        << "panel " << panel;
  }
}

}  // namespace
}  // namespace test
