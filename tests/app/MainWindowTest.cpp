/*
 * Drives a real main window through the WindowFixture and checks what the user would see: menu
 * state, fields, geometry, painting, name editing and log lines. The tests follow one order: write
 * a profile (or none, for a first start), call start(), and, where the command state matters, wait
 * until loading has ended. What worker threads or queued work change shows up only after the event
 * loop has run, so those checks poll with test::waitFor, while direct effects are compared at
 * once. The profile text decides the state in which the window and its settings begin.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <ostream>
#include <string>
#include <thread>

#include "app/DebugWindow.h"
#include "app/ImageContainer.h"
#include "app/ImageModel.h"
#include "app/MainWindow.h"
#include "app/MenuTable.h"
#include "app/WindowRect.h"
#include "platform/Exception.h"
#include "tests/support/Wait.h"
#include "tests/support/WindowFixture.h"

namespace {

using test::WindowFixture;

class MainWindowTest : public WindowFixture {
 protected:
  bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Connect is disabled during loading, so its becoming enabled marks the end of start-up. If the
  // wait fails, ASSERT_TRUE returns from this helper only, and the calling test still goes on with
  // its next line.
  void waitUntilReady() {
    ASSERT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::connect)->isEnabled(); }));
  }
};

// Checks the states on either side of waitUntilReady(). The first block has to run straight after
// start(), before the event loop gets a chance to finish the loading; a wait placed ahead of it
// would let the commands become enabled.
TEST_F(MainWindowTest, StartsLoadingWithEveryCommandDisabledThenBecomesReady) {
  writeKnownProfile(0);
  start();
  EXPECT_EQ(window->windowTitle(), "PHOVA for OS/2");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->statusField->text(), "Loading...");
  for (const int id : menuEntryIds()) {
    ASSERT_TRUE(window->menuItem(id)) << id;
    EXPECT_FALSE(window->menuItem(id)->isEnabled()) << id;
  }
  for (QAction* title : window->menuBar()->actions()) EXPECT_TRUE(title->isEnabled());
  EXPECT_EQ(window->queueButton->text(), "0");
  EXPECT_EQ(window->countField->text(), "");
  EXPECT_EQ(window->speedField->text(), "");
  EXPECT_EQ(window->progressIndicator->value(), 0);

  waitUntilReady();
  EXPECT_EQ(window->statusField->text(), "");
  EXPECT_FALSE(window->menuItem(menuTable::disconnect)->isEnabled());
  EXPECT_FALSE(window->menuItem(menuTable::transfer)->isEnabled());
  EXPECT_FALSE(window->menuItem(menuTable::select)->isEnabled()) << "nothing to select yet";
  for (const int id :
       {menuTable::options, menuTable::saveOptions, menuTable::debugWindow, menuTable::about})
    EXPECT_TRUE(window->menuItem(id)->isEnabled());
  EXPECT_FALSE(window->menuItem(menuTable::purgeItems)->isEnabled());
  EXPECT_EQ(window->settings->comPortAvailable, (std::array<int, 9>{1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(MainWindowTest, MenuLabelsShowMnemonicsAndAcceleratorTexts) {
  writeKnownProfile(0);
  start();
  const std::pair<int, const char*> labels[] = {
      {menuTable::connect, "&Connect\tF2"},
      {menuTable::disconnect, "&Disconnect\tF3"},
      {menuTable::retrieveThumbnail, "&Retrieve thumbnail "},
      {menuTable::colourThumbnail, "&Colour\tF5"},
      {menuTable::grayscaleThumbnail, "&Grayscale\tF6"},
      {menuTable::transfer, "&Transfer\tF4"},
      {menuTable::select, "&Select"},
      {menuTable::selectAll, "&All\tAlt+A"},
      {menuTable::selectNone, "&None\tAlt+N"},
      {menuTable::selectToggle, "&Toggle\tAlt+T"},
      {menuTable::deleteImages, "D&elete\tDel"},
      {menuTable::purgeItems, "&Purge items\tAlt+P"},
      {menuTable::options, "&Options\tAlt+O"},
      {menuTable::saveOptions, "Sa&ve options\tAlt+V"},
      {menuTable::debugWindow, "&Debug window\tF11"},
      {menuTable::about, "&About\tF12"},
  };
  for (const auto& [id, label] : labels) EXPECT_EQ(window->menuItem(id)->text(), label) << id;
  QStringList titles;
  for (QAction* title : window->menuBar()->actions()) titles << title->text();
  EXPECT_EQ(titles, (QStringList{"&Camera", "&Settings", "&Help"}));
  EXPECT_EQ(window->menuItem(menuTable::retrieveThumbnail)->menu()->defaultAction(),
            window->menuItem(menuTable::colourThumbnail));
  EXPECT_EQ(window->menuItem(menuTable::select)->menu()->defaultAction(),
            window->menuItem(menuTable::selectAll));
}

TEST_F(MainWindowTest, TheContainerHasFiveCentredColumns) {
  writeKnownProfile(0);
  start();
  QTreeView& view = *window->container;
  ASSERT_EQ(view.model()->columnCount(), 5);
  // The first column is exactly as wide as a thumbnail, which
  // DrawItemPaintsTheThumbnailOnItsBackground builds from 96 columns of pixels.
  EXPECT_EQ(view.header()->sectionSize(0), 96);
  EXPECT_EQ(view.header()->defaultAlignment(), Qt::AlignCenter);
  EXPECT_EQ(view.selectionMode(), QAbstractItemView::MultiSelection);
  EXPECT_EQ(window->statusField->maxLength(), 50);
  EXPECT_EQ(window->speedField->maxLength(), 6);
  EXPECT_EQ(window->countField->maxLength(), 11);
  EXPECT_TRUE(window->statusField->isReadOnly());
  EXPECT_EQ(window->statusField->toolTip(), "status information");
  EXPECT_EQ(window->speedField->toolTip(), "speed of established connection");
  EXPECT_EQ(window->countField->toolTip(), "number of selected images");
  EXPECT_EQ(window->queueButton->toolTip(), "items remaining in the camera queue");
  EXPECT_EQ(window->progressIndicator->width(), 75);
  EXPECT_EQ(window->queueButton->focusPolicy(), Qt::NoFocus);
}

// Two opposite corners as the profile stores them, in either order, with y counted upwards from
// the bottom of the screen.
struct PositionCase {
  int x1, y1, x2, y2;
};

void PrintTo(const PositionCase& c, std::ostream* out) {
  *out << c.x1 << "_" << c.y1 << "_" << c.x2 << "_" << c.y2;
}

class SavedPositionTest : public MainWindowTest,
                          public testing::WithParamInterface<PositionCase> {};

// All four cases describe one rectangle, so the corners have to be sorted before use: x runs from
// 100 to 700, giving a width of 600, and y from 100 to 500, giving a height of 400. The upper edge
// lies 500 above the bottom of the screen, which in Qt's downward coordinates is height - 500.
TEST_P(SavedPositionTest, RestoresTheRectangleBetweenTheCorners) {
  const PositionCase& c = GetParam();
  writeProfile("[PHOVA Main Window]\nx1 = " + std::to_string(c.x1) +
               "\ny1 = " + std::to_string(c.y1) + "\nx2 = " + std::to_string(c.x2) +
               "\ny2 = " + std::to_string(c.y2) + "\ndebug = 0\n");
  start();
  const int height = QApplication::primaryScreen()->geometry().height();
  EXPECT_EQ(window->geometry(), QRect(100, height - 500, 600, 400));
  EXPECT_FALSE(window->debugWindow) << "debug 0: no debug window";
}

INSTANTIATE_TEST_SUITE_P(Corners, SavedPositionTest,
                         testing::Values(PositionCase{100, 100, 700, 500},
                                         PositionCase{700, 500, 100, 100},
                                         PositionCase{100, 500, 700, 100},
                                         PositionCase{700, 100, 100, 500}));

// No profile is written, so start() has to create PHOVA.INI and do without saved values. The debug
// window then opens by itself, and the main window's size is held only to a lower bound, the
// minimum size of its container.
TEST_F(MainWindowTest, AFirstStartOpensTheDebugWindowAndSizesTheWindow) {
  start();
  ASSERT_TRUE(window->debugWindow);
  EXPECT_TRUE(window->debugWindow->isVisible());
  EXPECT_EQ(window->debugWindow->windowTitle(), "PHOVA for OS/2 - Debug Log");
  EXPECT_EQ(window->debugWindow->size(), QSize(200, 200));
  EXPECT_TRUE(window->menuItem(menuTable::debugWindow)->isChecked());
  const auto lines = this->lines();
  EXPECT_TRUE(contains(lines, "creating the new file " + path("PHOVA.INI") + " for settings"));
  EXPECT_TRUE(contains(lines, "showing main window"));
  EXPECT_TRUE(contains(lines, "starting new thread to find available COM ports"));
  EXPECT_GE(window->width(), window->container->minimumWidth());
  EXPECT_GE(window->height(), window->container->minimumHeight());
  waitUntilReady();
  EXPECT_TRUE(contains(this->lines(), "application ready to run; enabling menu bar"));
}

TEST_F(MainWindowTest, DebugSetOpensTheDebugWindowAtStart) {
  writeKnownProfile(1);
  start();
  ASSERT_TRUE(window->debugWindow);
  const auto lines = this->lines();
  EXPECT_TRUE(contains(lines, "using " + path("PHOVA.INI") + " for settings"));
  EXPECT_FALSE(contains(lines, "sending auto-connect message"));
}

TEST_F(MainWindowTest, AutomaticallyConnectChoosesConnectOnceReady) {
  writeKnownProfile(1,
                    "[Connection Settings]\nCOM Port = 1\nBAUD Rate = 9600\n"
                    "Directory = \".\\\\\"\nDelete After Transfer = 1\nOverwrite Duplicates = 1\n"
                    "Automatically Connect = 1\nTimeout = 3\nExtended Buffer = 0\n"
                    "Camera Type = 6\n");
  start();
  // Polls the log because the message comes only after loading. By then Connect must already be
  // enabled, otherwise the automatic choice would fall on a disabled command.
  ASSERT_TRUE(
      test::waitFor([&] { return contains(this->lines(), "sending auto-connect message"); }));
  EXPECT_TRUE(window->menuItem(menuTable::connect)->isEnabled());
}

TEST_F(MainWindowTest, AMissingPositionKeyEndsStartUpNamingIt) {
  // All four corners are given, so within this group only the debug key is absent.
  writeProfile("[PHOVA Main Window]\nx1 = 1\ny1 = 1\nx2 = 100\ny2 = 100\n");
  try {
    start();
    FAIL() << "started";
  } catch (const platform::Exception& e) {
    EXPECT_NE(e.text().find("\"debug\""), std::string::npos) << e.text();
  }
}

TEST_F(MainWindowTest, MenuRulesFollowSelectionAndCameraType) {
  writeKnownProfile(0);
  start();
  waitUntilReady();
  for (std::uint32_t i = 0; i < 3; ++i) {
    window->imageStore.add(std::make_shared<ImageRecord>(i, 10, true, false));
  }
  // The view's rows may arrive later than the records in the store, and a selection made before
  // that would find no index for row 1.
  ASSERT_TRUE(test::waitFor([&] { return window->container->model()->rowCount() == 3; }));
  EXPECT_EQ(window->countField->text(), "");

  struct Case {
    std::uint16_t type;
    bool select;
    bool transfer, thumbnails, grey, remove;
  };
  // With nothing selected even type 6 has all four entries off. With a row selected, 5, 6 and 7
  // allow everything, 4 only the transfer, and 3 transfer and thumbnails but neither greyscale nor
  // delete. Types 0 and 9 give the same result: everything but greyscale.
  const Case cases[] = {
      {6, true, true, true, true, true},    {6, false, false, false, false, false},
      {5, true, true, true, true, true},    {7, true, true, true, true, true},
      {4, true, true, false, false, false}, {3, true, true, true, false, false},
      {0, true, true, true, false, true},   {9, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    changeSettings([&](ConnectionSettings& settings) { settings.cameraType = c.type; });
    // The view is in multi-selection mode and Select only adds, so without this the row chosen in
    // one case would still be selected in the next, and the second case could not reach "0/3".
    window->container->clearSelection();
    if (c.select) {
      window->container->selectionModel()->select(
          window->container->model()->index(1, 0),
          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    window->updateMenuState();
    EXPECT_EQ(window->menuItem(menuTable::transfer)->isEnabled(), c.transfer) << c.type;
    EXPECT_EQ(window->menuItem(menuTable::retrieveThumbnail)->isEnabled(), c.thumbnails) << c.type;
    EXPECT_EQ(window->menuItem(menuTable::colourThumbnail)->isEnabled(), c.thumbnails) << c.type;
    EXPECT_EQ(window->menuItem(menuTable::grayscaleThumbnail)->isEnabled(), c.grey) << c.type;
    EXPECT_EQ(window->menuItem(menuTable::deleteImages)->isEnabled(), c.remove) << c.type;
    // These entries need records in the list, not a selection or a certain camera type, so they
    // stay on even in the case with nothing selected.
    for (const int id :
         {menuTable::select, menuTable::selectAll, menuTable::selectNone, menuTable::selectToggle})
      EXPECT_TRUE(window->menuItem(id)->isEnabled());
    EXPECT_EQ(window->countField->text(), c.select ? "1/3" : "0/3");
  }
  window->disableAllMenuItems();
  for (const int id : menuEntryIds()) EXPECT_FALSE(window->menuItem(id)->isEnabled()) << id;
}

TEST_F(MainWindowTest, ProgressTicksAndServicesFromOtherThreads) {
  writeKnownProfile(0);
  start();
  struct Case {
    int current, total, tick;
  };
  // The tick is current * 10 / total cut to a whole number and held at 9: 2 of 3 gives 20 / 3 = 6,
  // 10 of 10 would give 10 but shows 9, and 15 of 10 stops at 9 as well. A total of zero must give
  // 0, not a division by zero.
  for (const Case& c : {Case{0, 0, 0}, Case{2, 3, 6}, Case{10, 10, 9}, Case{15, 10, 9},
                        Case{0, 3, 0}, Case{1, 10, 1}}) {
    window->setProgress(c.current, c.total);
    EXPECT_EQ(window->progressTick, c.tick);
    EXPECT_EQ(window->progressIndicator->value(), c.tick);
  }
  // The thread is joined before the event loop runs again, so none of these calls may wait for
  // this thread to carry them out, or both would stand still. The log text is asked for last; once
  // it shows in the status field, the work queued ahead of it is expected to be done too.
  std::thread([&] {
    window->setProgress(5, 10);
    window->setSpeedText("115200");
    window->updateSelectedCount();
    window->changePendingCount(+2);
    window->changePendingCount(-1);
    window->log("from another thread", std::nullopt);
  }).join();
  ASSERT_TRUE(test::waitFor([&] { return window->statusField->text() == "from another thread"; }));
  EXPECT_EQ(window->progressTick, 5);
  EXPECT_EQ(window->speedField->text(), "115200");
  EXPECT_EQ(window->countField->text(), "0/0");
  EXPECT_EQ(window->queueButton->text(), "1");
  EXPECT_EQ(window->pendingCount(), 1);
}

// Boxes without a title of their own show this name (and windows are titled
// after it).
TEST_F(MainWindowTest, TheProgramIsNamedAsItsWindowsAre) {
  writeKnownProfile(0);
  start();
  EXPECT_EQ(QCoreApplication::applicationName(), "PHOVA for OS/2");
  EXPECT_EQ(window->windowTitle(), "PHOVA for OS/2");
}

// The count field holds, whole and in sight, every count a camera list can
// reach.
TEST_F(MainWindowTest, TheCountFieldShowsTheLargestCountsWhole) {
  writeKnownProfile(0);
  start();
  QLineEdit& field = *window->countField;
  // The frame, and the field's margin of two pixels on each side of the text.
  const int frame = field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &field);
  // A text can be lost in two ways: the field's maximum length of 11, just enough for
  // "65535/65535", would cut it, which the first check finds, and too narrow a field would hide
  // part of it, which the second finds.
  for (const std::string text : {"3/12", "123/1234", "65535/65535"}) {
    window->setCountText(text);
    EXPECT_EQ(field.text().toStdString(), text);
    EXPECT_LE(field.fontMetrics().horizontalAdvance(field.text()) + 2 * (frame + 2), field.width())
        << text;
  }
}

// Records added and a count asked for from another thread, behind work that
// was already waiting for thread 1: the count must see the added rows.
TEST_F(MainWindowTest, PostedWorkSeesRecordsAddedBeforeIt) {
  writeKnownProfile(0);
  start();
  std::thread([&] {
    // This is the work already waiting: it is posted before the records are added, so a count that
    // ran along with it, ahead of the new rows, would show "0/0".
    window->setSpeedText("9600");
    for (int i = 0; i < 3; ++i)
      window->imageStore.add(std::make_shared<ImageRecord>(i, 100 + i, i));
    window->updateSelectedCount();
    window->updateMenuState();
  }).join();
  ASSERT_TRUE(test::waitFor([&] { return window->countField->text() == "0/3"; }));
  EXPECT_TRUE(window->menuItem(menuTable::selectAll)->isEnabled());
}

// The "Image" cell: background white, dark grey when selected, black with the
// cursor; the bottom-up BGR bitmap drawn upright, centred.
TEST_F(MainWindowTest, DrawItemPaintsTheThumbnailOnItsBackground) {
  writeKnownProfile(0);
  start();
  ImageRecord record(1, 10, true, false);
  ImageRecord::Thumbnail pixels;
  for (int row = 0; row < 72; ++row) {
    for (int column = 0; column < 96; ++column) {
      // A stored row takes 96 * 3 = 288 bytes with no padding, three bytes a pixel in the order
      // blue, green, red.
      std::uint8_t* pixel = &pixels[row * 288 + column * 3];
      // Bottom row (stored first) red, every other row blue.
      pixel[0] = row == 0 ? 0 : 255;
      pixel[1] = 0;
      pixel[2] = row == 0 ? 255 : 0;
    }
  }
  window->imageStore.setThumbnail(record, pixels);
  struct Case {
    bool selected, cursored;
    QColor background;
  };
  for (const Case& c : {Case{false, false, Qt::white}, Case{true, false, QColor(128, 128, 128)},
                        Case{true, true, Qt::black}, Case{false, true, Qt::black}}) {
    QImage canvas(120, 80, QImage::Format_RGB32);
    // Green occurs neither in the bitmap nor among the backgrounds, so a pixel that is still green
    // was not painted over.
    canvas.fill(Qt::green);
    QPainter painter(&canvas);
    EXPECT_TRUE(window->drawItem(painter, record, QRect(10, 0, 100, 80), c.selected, c.cursored));
    painter.end();
    EXPECT_EQ(canvas.pixelColor(11, 1), c.background);
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::green)) << "nothing outside the cell";
    // x offset (100 - 96) / 2 - 1 = 1, y offset (80 - 72) / 2 - 1 = 3: the bitmap's
    // bottom row lies 4 pixels above the cell's bottom edge.
    EXPECT_EQ(canvas.pixelColor(11, 80 - 4 - 1), QColor(Qt::red));
    // The bitmap covers x from 10 + 1 = 11 to 106 and y from 4 to 75. This is its upper right
    // pixel, blue because it belongs to the row stored last; the two checks below look one pixel
    // past the right and the upper edge.
    EXPECT_EQ(canvas.pixelColor(106, 80 - 4 - 72), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(107, 40), c.background);
    EXPECT_EQ(canvas.pixelColor(11, 80 - 4 - 73), c.background);
  }
  // drawItem also notes the cell's place in the record. The right edge is the last column inside
  // the cell: 10 + 100 - 1 = 109.
  EXPECT_EQ(record.cellRect.left, 10);
  EXPECT_EQ(record.cellRect.right, 109);
}

}  // namespace

namespace {

// The fixture still holds the window object after close(), so its debugWindow pointer and its
// profile can be read here. The pointer must be null by then, and the profile must have a group
// for the debug window.
TEST_F(MainWindowTest, ClosingTheWindowClosesTheDebugWindowFirst) {
  writeKnownProfile(1);
  start();
  ASSERT_TRUE(window->debugWindow);
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->debugWindow);
  EXPECT_TRUE(window->profile.containsApplication("Debug Window"));
}

TEST_F(MainWindowTest, AcceleratorsRunTheirCommandOnlyWhileTheItemIsEnabled) {
  writeKnownProfile(0);
  start();
  // Qt hands a key to a window's shortcuts only while that window is active. Without the wait, a
  // key that never reached the window could be mistaken for a disabled command.
  window->activateWindow();
  ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  QTest::keyClick(window.get(), Qt::Key_F11);
  EXPECT_FALSE(window->debugWindow) << "disabled while loading";
  waitUntilReady();
  QTest::keyClick(window.get(), Qt::Key_F11);
  ASSERT_TRUE(window->debugWindow);
  // Opening the debug window may have taken the activation away, so the main window needs it back
  // before the second F11, which closes the debug window again.
  window->activateWindow();
  ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  QTest::keyClick(window.get(), Qt::Key_F11);
  EXPECT_FALSE(window->debugWindow);
}

TEST_F(MainWindowTest, TabInTheDebugWindowReturnsToTheMainWindow) {
  writeKnownProfile(1);
  start();
  window->debugWindow->activateWindow();
  ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window->debugWindow; }));
  QTest::keyClick(window->debugWindow->list, Qt::Key_Tab);
  EXPECT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  window->debugWindow->activateWindow();
  ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window->debugWindow; }));
  // Qt reports Shift+Tab as Key_Backtab, a key of its own, so handling Key_Tab alone would not
  // cover this direction.
  QTest::keyClick(window->debugWindow->list, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window.get(); }));
}

}  // namespace

namespace {

TEST_F(MainWindowTest, UseHighestPriorityRaisesThread1OrReportsWhyNot) {
  writeKnownProfile(1, "[Connection Settings]\nUse Raw Path = 0\nUse Highest Priority = 1\n");
  // On Linux the nice value belongs to a single thread, so the calling thread's own id is passed.
  // start() runs on this same thread, which makes its effect visible in the second reading.
  const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  start();
  const auto lines = this->lines();
  const auto asked = std::find(lines.begin(), lines.end(),
                               "increase GUI thread priority to highest level possible");
  ASSERT_NE(asked, lines.end());
  const int after = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  // Raising the priority needs a right that the account running the tests may lack, so both
  // outcomes are accepted. An unchanged value must come with a warning directly after the request
  // in the log; a changed one must be lower, since a smaller nice value means a higher priority.
  if (after == before) {
    ASSERT_NE(asked + 1, lines.end());
    EXPECT_TRUE(asked[1].starts_with("WARNING: could not raise the GUI thread priority; rc=="))
        << asked[1];
  } else {
    EXPECT_LT(after, before);
    // Puts the old value back, or later tests in this process would run on at the raised priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), before);
  }
  EXPECT_TRUE(window->isVisible());
  waitUntilReady();
}

TEST_F(MainWindowTest, EditingANameSwitchesTheMenuOffUntilEnterEndsIt) {
  writeKnownProfile(1);
  start();
  waitUntilReady();
  const auto record = std::make_shared<ImageRecord>(1, "/DCIM/", "DCP_0001.JPG", 10);
  window->imageStore.add(record);
  ASSERT_TRUE(test::waitFor([&] { return window->container->model()->rowCount() == 1; }));
  window->activateWindow();
  ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window.get(); }));

  window->container->handleOpen(*record);
  EXPECT_EQ(this->lines().back(), "...editing image name for DCP_0001.JPG (number " +
                                      std::to_string(record->recordNumber) + ")");
  // The editor is found through the keyboard focus. statusField is a QLineEdit too, so the cast
  // alone would not tell the two apart, and focus resting there would pass for an open editor.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(editor);
  ASSERT_NE(editor, window->statusField);
  for (const int id : menuEntryIds()) EXPECT_FALSE(window->menuItem(id)->isEnabled()) << id;
  editor->selectAll();
  QTest::keyClicks(editor, "holiday.jpg");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(test::waitFor([&] { return window->imageStore.fileName(*record) == "holiday.jpg"; }));
  // The edit changes fileName() alone; cameraFileName keeps the name the record was made with.
  EXPECT_EQ(record->cameraFileName, "DCP_0001.JPG");
  EXPECT_TRUE(window->menuItem(menuTable::connect)->isEnabled());
  EXPECT_FALSE(window->menuItem(menuTable::purgeItems)->isEnabled())
      << "Purge items stays off after an edit";

  // From here on the first editor must have given up the focus: one left behind would still be a
  // focused QLineEdit and fail the check below.
  window->imageStore.setReadOnly(*record, true);
  window->container->handleOpen(*record);
  EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()))
      << "a read-only record cannot be edited";
}

// name becomes part of the test's name, so it has to keep to letters, digits and underscores;
// typed goes into the editor; whose is the reason expected in the log after the quoted name.
struct TakenNameCase {
  const char* name;
  const char* typed;
  const char* whose;
};

void PrintTo(const TakenNameCase& c, std::ostream* os) { *os << c.name; }

class TakenName : public MainWindowTest, public testing::WithParamInterface<TakenNameCase> {};

// Another picture's name, and the names of the program's own files in the
// transfer folder: the log, the profile, a staged file's.
TEST_P(TakenName, IsRefusedWithAStatusText) {
  writeKnownProfile(1);
  start();
  waitUntilReady();
  const auto first = std::make_shared<ImageRecord>(1, "/DCIM/", "DCP_0001.JPG", 10);
  const auto second = std::make_shared<ImageRecord>(1, "/DCIM/", "DCP_0002.JPG", 10);
  window->imageStore.add(first);
  window->imageStore.add(second);
  ASSERT_TRUE(test::waitFor([&] { return window->container->model()->rowCount() == 2; }));
  window->activateWindow();
  ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window.get(); }));

  window->container->handleOpen(*second);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(editor);
  editor->selectAll();
  QTest::keyClicks(editor, GetParam().typed);
  QTest::keyClick(editor, Qt::Key_Return);
  // A refusal shows in two places: a general text in the status field, and in the log the typed
  // name in quotes followed by the reason. The record then keeps its old name.
  EXPECT_TRUE(test::waitFor(
      [&] { return window->statusField->text() == "Name in use by another picture."; }));
  EXPECT_EQ(lines().back(), "...\"" + std::string(GetParam().typed) + "\" " + GetParam().whose);
  EXPECT_EQ(window->imageStore.fileName(*second), "DCP_0002.JPG");
}

// "dcp_0001.jpg" clashes with DCP_0001.JPG and "Phova.Ini" with PHOVA.INI, so the comparison has
// to ignore case. The staged name begins with the name of the very record being edited and is
// refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Names, TakenName,
    testing::Values(TakenNameCase{"anotherPicture", "dcp_0001.jpg",
                                  "is the file name of another picture of the list"},
                    TakenNameCase{"log", "phova.log", "is the name of a file of this program"},
                    TakenNameCase{"profile", "Phova.Ini", "is the name of a file of this program"},
                    TakenNameCase{"staged", "DCP_0002.JPG.a1b2c3.part",
                                  "is the name of a file of this program"}),
    [](const auto& info) { return std::string(info.param.name); });

// Enter without a change keeps a name's own bytes, even ones that are not
// UTF-8 and would come back from the editor changed.
TEST_F(MainWindowTest, EnterWithoutAChangeKeepsTheNameAsItIs) {
  writeKnownProfile(1);
  start();
  waitUntilReady();
  // The byte E9 followed by a t is not valid UTF-8. Decoding it for the editor would put a
  // replacement character in its place, and encoding that again would give other bytes, so an
  // unchanged Enter must not store the editor's text.
  const std::string latin1 = "F\xE9te.jpg";
  const auto record = std::make_shared<ImageRecord>(1, "/DCIM/", latin1, 10);
  window->imageStore.add(record);
  ASSERT_TRUE(test::waitFor([&] { return window->container->model()->rowCount() == 1; }));
  window->activateWindow();
  ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window.get(); }));

  window->container->handleOpen(*record);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(editor);
  QTest::keyClick(editor, Qt::Key_Return);
  // Commands are off while a name is being edited, so Connect coming on again tells that Enter has
  // been dealt with and the name can be compared.
  ASSERT_TRUE(test::waitFor([&] { return window->menuItem(menuTable::connect)->isEnabled(); }));
  EXPECT_EQ(window->imageStore.fileName(*record), latin1);
}

TEST_F(MainWindowTest, MaximisedWindowsReportTheirNormalRectangle) {
  writeKnownProfile(0);
  start();
  window->showNormal();
  window->setGeometry(120, 90, 700, 450);
  const WindowRect normal = WindowRect::of(*window);
  window->showMaximized();
  ASSERT_TRUE(test::waitFor([&] { return window->isMaximized(); }));
  // Taken while the window is maximised, yet expected to equal the rectangle it goes back to;
  // otherwise the maximised size would be reported as the normal one.
  const WindowRect maximised = WindowRect::of(*window);
  EXPECT_EQ(maximised.x1, normal.x1);
  EXPECT_EQ(maximised.y1, normal.y1);
  EXPECT_EQ(maximised.x2, normal.x2);
  EXPECT_EQ(maximised.y2, normal.y2);
  const int height = QApplication::primaryScreen()->geometry().height();
  // With y counted from the bottom, the top edge at 90 becomes y2 = height - 90 and the lower edge
  // at 90 + 450 = 540 becomes y1 = height - 540; geometry() turns them back into Qt's rectangle.
  // x2 is the edge just past the last column, 120 + 700 = 820.
  EXPECT_EQ(normal.geometry(height), QRect(120, 90, 700, 450));
  EXPECT_EQ(normal.x2 - normal.x1, 700);
  EXPECT_EQ(normal.y2, height - 90);
}

}  // namespace
