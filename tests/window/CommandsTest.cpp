/*
 * Drives the main window's commands by id, key, mouse and pop-up menu, and checks both the widgets
 * and the calls that reach the scripted camera. The rules for enabling menu items run as a table
 * over camera type, selection and connection. Requests run on the camera thread, so tests wait for
 * the queue to run empty before they read the calls, and block the script when they need a queue
 * that is still filled. The last tests set progress counts directly on the window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/DebugWindow.h"
#include "app/ImageContainer.h"
#include "app/MenuTable.h"
#include "platform/Profile.h"
#include "tests/support/Wait.h"
#include "tests/window/WindowTest.h"

namespace test {
namespace {

using Items = std::vector<std::pair<std::string, bool>>;

class CommandsTest : public WindowTest {
 protected:
  // The items of the pop-up menu for the pointer at position: label and
  // whether enabled, "-" for a separator. The menu is closed again.
  Items popUpAt(const QPoint& position) {
    Items items;
    EXPECT_TRUE(window->makePopUpMenu(position));
    QMenu* menu = popUpMenu();
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is added
    // by hand and the empty list returned.
    if (!menu) {
      ADD_FAILURE() << "no pop-up menu";
      return items;
    }
    for (const QAction* action : menu->actions()) {
      // A separator reports its own enabled flag, which is true by default; hence {"-", true} in
      // the expected lists.
      items.emplace_back(action->isSeparator() ? "-" : action->text().toStdString(),
                         action->isEnabled());
    }
    closePopUps();
    return items;
  }
  // The point is in the viewport's coordinates, in the middle of the row's cell in column 1.
  QPoint over(int row) const { return window->container->visualRect(index(row, 1)).center(); }
  // A point of the container below its last record.
  QPoint belowTheRecords() const {
    // Needs at least one record, since an empty list would ask for row -1. The two checks make
    // sure that the point, ten pixels under the last row, hits no record and still lies inside the
    // viewport.
    const QPoint point(20, window->container->visualRect(index(rowCount() - 1, 1)).bottom() + 10);
    EXPECT_FALSE(window->container->indexAt(point).isValid());
    EXPECT_LT(point.y(), window->container->viewport()->height());
    return point;
  }
  // Builds the expected texts in the order of rows, such as "deleteImage 7" for a record numbered
  // 7. The numbers are read from the list right now, so call this before a command that removes
  // the records.
  std::vector<std::string> recordCalls(const std::string& call, std::initializer_list<int> rows) {
    std::vector<std::string> calls;
    for (const int row : rows)
      calls.push_back(call + " " + std::to_string(record(row)->recordNumber));
    return calls;
  }
  QMenu* cameraMenu() const { return window->menuBar()->actions().at(0)->menu(); }
  void openCameraMenu() {
    // popup() returns at once, unlike exec(), so the test can go on and send the menu its mouse
    // and key events.
    cameraMenu()->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitFor([&] { return cameraMenu()->isVisible(); }));
  }
};

// Which commands each camera type offers with a selection.
struct TypeCase {
  std::uint16_t type;
  bool colour;
  bool grey;
  bool remove;
};

// The flags hold for a selection; without one all three commands are expected to be off. Types 5,
// 6 and 7 alone have grey thumbnails, type 4 has no thumbnails at all, and types 3 and 4 cannot
// delete.
const TypeCase typeCases[] = {
    {0, true, false, true},  {1, true, false, true},   {2, true, false, true},
    {3, true, false, false}, {4, false, false, false}, {5, true, true, true},
    {6, true, true, true},   {7, true, true, true},    {8, true, false, true},
    {9, true, false, true},  {10, true, false, true},  {11, true, false, true},
    {12, true, false, true}, {13, true, false, true},  {14, true, false, true},
    {15, true, false, true}, {16, true, false, true},  {17, true, false, true},
    {18, true, false, true},
};

// The parameter tells whether a camera is connected; the whole table runs once for each value.
class MenuRulesTest : public CommandsTest, public testing::WithParamInterface<bool> {};

TEST_P(MenuRulesTest, FollowCameraTypeSelectionAndConnection) {
  const bool connected = GetParam();
  waitUntilReady();
  // Both ways give three records, so row 1 can be selected and the select commands have something
  // to work on.
  if (connected) {
    connect(3);
  } else {
    addRecords(3);
  }
  for (const TypeCase& c : typeCases) {
    for (const bool selected : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(c.type) + (selected ? ", selected" : ""));
      changeSettings([&](ConnectionSettings& settings) { settings.cameraType = c.type; });
      if (selected) {
        selectRows({1});
      } else {
        window->container->clearSelection();
      }
      // "Purge items" belongs to the queue: the rules leave it as it is.
      window->menuItem(menuTable::purgeItems)->setEnabled(selected);
      // The rules run once the type, the selection and "Purge items" are in place. The items are
      // read straight afterwards, with no events processed in between.
      window->updateMenuState();
      const auto enabled = [&](int id) { return window->menuItem(id)->isEnabled(); };
      EXPECT_EQ(enabled(menuTable::connect), !connected);
      EXPECT_EQ(enabled(menuTable::disconnect), connected);
      // From here to Delete the connection plays no part: with a selection, these items are
      // expected to be enabled even when no camera is connected.
      EXPECT_EQ(enabled(menuTable::transfer), selected);
      EXPECT_EQ(enabled(menuTable::retrieveThumbnail), selected && c.colour);
      EXPECT_EQ(enabled(menuTable::colourThumbnail), selected && c.colour);
      EXPECT_EQ(enabled(menuTable::grayscaleThumbnail), selected && c.grey);
      EXPECT_EQ(enabled(menuTable::deleteImages), selected && c.remove);
      for (const int id :
           {menuTable::select, menuTable::selectAll, menuTable::selectNone, menuTable::selectToggle,
            menuTable::options, menuTable::saveOptions, menuTable::debugWindow, menuTable::about}) {
        EXPECT_TRUE(enabled(id)) << id;
      }
      // It was set to this value before the update, so over the two passes both on and off are
      // seen to survive.
      EXPECT_EQ(enabled(menuTable::purgeItems), selected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Connection, MenuRulesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Connected" : "NotConnected";
                         });

TEST_F(CommandsTest, AnEmptyListOffersNoSelectCommands) {
  waitUntilReady();
  connect(0);
  for (const int id :
       {menuTable::transfer, menuTable::retrieveThumbnail, menuTable::colourThumbnail,
        menuTable::grayscaleThumbnail, menuTable::select, menuTable::selectAll,
        menuTable::selectNone, menuTable::selectToggle, menuTable::deleteImages}) {
    EXPECT_FALSE(window->menuItem(id)->isEnabled()) << id;
  }
  // Shows that the items above are off because the list is empty, and not because the whole menu
  // is switched off.
  EXPECT_TRUE(window->menuItem(menuTable::disconnect)->isEnabled());
}

TEST_F(CommandsTest, PopUpWhileNotConnectedOffersConnectAndTheOptions) {
  addRecords(2);
  selectRows({0});
  // A menu item's text holds its mnemonic after the ampersand and its shortcut after the tab, so
  // both are compared too.
  const Items expected = {{"&Connect\tF2", true},
                          {"-", true},
                          {"&Options\tAlt+O", true},
                          {"&Save Options\tAlt+V", true}};
  // While not connected, neither the position nor the selection changes the menu, although row 0
  // is selected and row 1 is not.
  EXPECT_EQ(popUpAt(over(0)), expected) << "over a selected record";
  EXPECT_EQ(popUpAt(over(1)), expected) << "over an unselected record";
  EXPECT_EQ(popUpAt(belowTheRecords()), expected) << "over no record";
}

TEST_F(CommandsTest, PopUpOverASelectedRecordOffersTransferAndThumbnails) {
  connect(3);
  selectRows({1});
  struct Case {
    std::uint16_t type;
    bool colour, grey;
  };
  // A thumbnail the type lacks stays in the menu but is disabled: type 4 still lists both, and
  // types 3 and 9 have only the grey one disabled.
  for (const Case& c :
       {Case{6, true, true}, Case{4, false, false}, Case{3, true, false}, Case{9, true, false}}) {
    changeSettings([&](ConnectionSettings& settings) { settings.cameraType = c.type; });
    EXPECT_EQ(popUpAt(over(1)), (Items{{"&Transfer Image\tF4", true},
                                       {"&Colour Thumbnail\tF5", c.colour},
                                       {"&Grayscale Thumbnail\tF6", c.grey}}))
        << "type " << c.type;
  }
}

TEST_F(CommandsTest, PopUpElsewhereWhileConnectedOffersTheSelectCommands) {
  const Items expected = {
      {"Select &All\tAlt+A", true}, {"Select &None\tAlt+N", true}, {"Select &Toggle\tAlt+T", true}};
  connect(0);
  // The pop-up offers these items enabled even with no records, whereas the menu bar has them
  // disabled for an empty list.
  EXPECT_EQ(popUpAt(QPoint(20, 20)), expected) << "empty list";
  connect(2);
  selectRows({0});
  EXPECT_EQ(popUpAt(over(1)), expected) << "over an unselected record";
  EXPECT_EQ(popUpAt(belowTheRecords()), expected) << "over no record";
}

TEST_F(CommandsTest, ARightClickOpensThePopUpWhoseTransferTakesEverySelectedRecord) {
  connect(4);
  selectRows({2, 0});
  // The event is built by hand and sent to the viewport, so it takes the same point twice: in
  // viewport coordinates, as over() gives it, and in screen coordinates.
  QContextMenuEvent click(QContextMenuEvent::Mouse, over(2),
                          window->container->viewport()->mapToGlobal(over(2)));
  QApplication::sendEvent(window->container->viewport(), &click);
  QMenu* menu = popUpMenu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->parent(), window->container);
  // The first item is Transfer, because the pointer is over a selected record of a connected
  // camera.
  menu->actions().at(0)->trigger();
  closePopUps();
  ASSERT_TRUE(waitForIdle());
  // Row 0 was not under the pointer but is transferred as well, and before row 2, although the
  // rows were selected the other way round.
  EXPECT_EQ(callsStartingWith("transferImage"), recordCalls("transferImage", {0, 2}));
}

TEST_F(CommandsTest, PictureCommandsQueueOneRequestPerSelectedRecordInContainerOrder) {
  connect(5);
  struct Case {
    int id;
    const char* call;
  };
  // Delete last: it removes the records.
  for (const Case& c : {Case{menuTable::transfer, "transferImage"},
                        Case{menuTable::colourThumbnail, "getColourThumbnail"},
                        Case{menuTable::grayscaleThumbnail, "getGrayscaleThumbnail"},
                        Case{menuTable::deleteImages, "deleteImage"}}) {
    // Selected anew for each command and out of order on purpose: 3, 0, 4 must come out as 0, 3,
    // 4.
    selectRows({3, 0, 4});
    // Must be built before the command runs, because deleting takes away the records whose numbers
    // it reads.
    const auto expected = recordCalls(c.call, {0, 3, 4});
    EXPECT_TRUE(window->command(c.id));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(callsStartingWith(c.call), expected) << c.id;
  }
  window->container->clearSelection();
  const std::size_t before = script->calls().size();
  for (const int id : {menuTable::transfer, menuTable::colourThumbnail,
                       menuTable::grayscaleThumbnail, menuTable::deleteImages})
    window->command(id);
  // Read without waiting. A request that the camera thread had already finished would not show
  // here, but it would raise the number of calls checked next.
  EXPECT_EQ(window->pendingCount(), 0) << "nothing selected, nothing queued";
  EXPECT_EQ(script->calls().size(), before);
}

TEST_F(CommandsTest, ConnectAndDisconnectSwitchTheMenuOffUntilTheirRequestHasRun) {
  waitUntilReady();
  TestCamera& camera = connect(2);
  selectRows({0});
  window->command(menuTable::disconnect);
  // These checks must come before the first waitFor(), which processes events and may let the menu
  // be enabled again. "Purge items" is expected to be enabled just below, so its id must stay
  // outside this range.
  for (int id = 1050; id <= 1064; ++id) {
    EXPECT_FALSE(window->menuItem(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(window->menuItem(menuTable::purgeItems)->isEnabled())
      << "the queued request enables Purge items";
  // The reference to the driver is still used after disconnecting: the same driver serves the
  // second connection below.
  ASSERT_TRUE(waitFor([&] { return !camera.isConnected() && window->pendingCount() == 0; }));
  EXPECT_TRUE(waitFor([&] { return window->menuItem(menuTable::connect)->isEnabled(); }));
  EXPECT_FALSE(window->menuItem(menuTable::disconnect)->isEnabled());
  EXPECT_EQ(rowCount(), 0);

  window->command(menuTable::connect);
  EXPECT_FALSE(window->menuItem(menuTable::connect)->isEnabled());
  EXPECT_TRUE(waitFor([&] {
    return camera.isConnected() && window->menuItem(menuTable::disconnect)->isEnabled();
  }));
}

TEST_F(CommandsTest, WithoutADriverConnectLeavesTheMenuAlone) {
  waitUntilReady();
  ASSERT_FALSE(window->cameraThread);
  // The command counts as handled although there is no thread to queue a request for. The menu
  // must stay on, since no request would run that could switch it on again.
  EXPECT_TRUE(window->command(menuTable::connect));
  EXPECT_TRUE(window->menuItem(menuTable::connect)->isEnabled());
  EXPECT_EQ(window->pendingCount(), 0);
}

TEST_F(CommandsTest, OtherIdsGoOnToTheDefaultProcessing) {
  // The int{} conversions give the braced list a single element type. The two cascade items do
  // nothing by their own id; choosing them in the menu runs a default item instead.
  for (const int id :
       {int{menuTable::retrieveThumbnail}, int{menuTable::select}, 1066, 1004, 1100, 0})
    EXPECT_FALSE(window->command(id)) << id;
}

TEST_F(CommandsTest, SelectCommandsUpdateTheCountOnceForFiftyRecords) {
  waitUntilReady();
  addRecords(50);
  QSignalSpy counts(window->countField, &QLineEdit::textChanged);

  EXPECT_TRUE(window->command(menuTable::selectAll));
  // The count may change once per command; an update for each record would give up to 50 signals.
  EXPECT_EQ(counts.count(), 1);
  EXPECT_EQ(window->countField->text(), "50/50");
  EXPECT_TRUE(window->menuItem(menuTable::transfer)->isEnabled());

  selectRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // selectRows() changes the count itself, so its signals are dropped before the toggle is
  // measured.
  counts.clear();
  EXPECT_TRUE(window->command(menuTable::selectToggle));
  EXPECT_EQ(counts.count(), 1);
  // Rows 0 to 9 were selected, so the toggle leaves rows 10 to 49, which makes 40 of 50.
  EXPECT_EQ(window->countField->text(), "40/50");
  for (int row = 0; row < 50; ++row) {
    EXPECT_EQ(window->container->selectionModel()->isRowSelected(row), row >= 10) << row;
  }

  counts.clear();
  EXPECT_TRUE(window->command(menuTable::selectNone));
  EXPECT_EQ(counts.count(), 1);
  EXPECT_EQ(window->countField->text(), "0/50");
  EXPECT_FALSE(window->menuItem(menuTable::transfer)->isEnabled());
}

// The camera side changes the records, then asks for a menu and count update;
// the updates must see the change even when other work for thread 1 was
// already waiting.
TEST_F(CommandsTest, UpdatesFromTheConnectionThreadSeeTheRecordsItAddedBefore) {
  waitUntilReady();
  // Thread 1 is held in join() meanwhile, so none of these calls may wait for it. Whatever they
  // leave for it is handled in the waits below.
  std::thread([&] {
    // Gives thread 1 some other work before the record is added, which is the case described
    // above.
    window->setSpeedText("9600");
    window->imageStore.add(
        std::make_shared<ImageRecord>("\\DCIM", "PICT.JPG", 10, 0x2A21, 0x6000, true, false));
    window->updateMenuState();
    window->updateSelectedCount();
  }).join();
  // Waits for some text and not for "0/1", so that a wrong count fails with its value and not as a
  // time-out.
  ASSERT_TRUE(waitFor([&] { return window->countField->text() != ""; }));
  ASSERT_TRUE(waitFor([&] { return rowCount() == 1; }));
  EXPECT_EQ(window->countField->text(), "0/1");
  EXPECT_TRUE(window->menuItem(menuTable::selectAll)->isEnabled());
}

TEST_F(CommandsTest, ChoosingACascadeItemRunsItsDefaultItem) {
  waitUntilReady();
  connect(3);
  openCameraMenu();
  QTest::mouseClick(cameraMenu(), Qt::LeftButton, {},
                    cameraMenu()->actionGeometry(window->menuItem(menuTable::select)).center());
  EXPECT_EQ(window->container->selectedCount(), 3) << "Select runs Select all";
  EXPECT_FALSE(QApplication::activePopupWidget()) << "the menus are closed";

  selectRows({1});
  openCameraMenu();
  // Return acts on the highlighted item, so the cascade item is made the active one first.
  cameraMenu()->setActiveAction(window->menuItem(menuTable::retrieveThumbnail));
  QTest::keyClick(cameraMenu(), Qt::Key_Return);
  EXPECT_FALSE(QApplication::activePopupWidget());
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(callsStartingWith("getColourThumbnail"), recordCalls("getColourThumbnail", {1}))
      << "Retrieve thumbnail runs Colour";

  // Clears the selection so that the three selected records can come only from the key.
  window->command(menuTable::selectNone);
  openCameraMenu();
  QTest::keyClick(cameraMenu(), Qt::Key_S);
  EXPECT_EQ(window->container->selectedCount(), 3) << "the mnemonic of Select";
  EXPECT_FALSE(QApplication::activePopupWidget());
}

TEST_F(CommandsTest, ADisabledCascadeItemRunsNothing) {
  waitUntilReady();
  connect(3);
  window->container->clearSelection();
  // Without a selection the item must be off; otherwise the click would prove nothing.
  ASSERT_FALSE(window->menuItem(menuTable::retrieveThumbnail)->isEnabled());
  openCameraMenu();
  QTest::mouseClick(
      cameraMenu(), Qt::LeftButton, {},
      cameraMenu()->actionGeometry(window->menuItem(menuTable::retrieveThumbnail)).center());
  // A click on a disabled item may leave the menu open, so it is closed here before the results
  // are read.
  closePopUps();
  EXPECT_EQ(window->pendingCount(), 0);
  EXPECT_TRUE(callsStartingWith("getColourThumbnail").empty());
}

TEST_F(CommandsTest, TheQueueButtonAndPurgeItemsLatchThePurge) {
  // Holds the camera thread inside the first thumbnail call, so the other two requests stay queued
  // until release().
  script->blockIn = "getColourThumbnail";
  TestCamera& camera = connect(3);
  window->command(menuTable::selectAll);
  window->command(menuTable::colourThumbnail);
  // Waits for both sides: the driver is held, and thread 1 has made the button checkable for the
  // filled queue.
  ASSERT_TRUE(waitFor([&] { return script->isBlocked() && window->queueButton->isCheckable(); }));
  QAction* purge = window->menuItem(menuTable::purgeItems);
  // The button, the driver's purge flag and the menu item's check mark show one state and must
  // agree after each change.
  const auto expectLatched = [&](bool latched) {
    EXPECT_EQ(window->queueButton->isChecked(), latched);
    EXPECT_EQ(camera.isPurging(), latched);
    EXPECT_EQ(purge->isChecked(), latched);
    EXPECT_TRUE(purge->isEnabled());
  };

  QTest::mouseClick(window->queueButton, Qt::LeftButton);
  expectLatched(true);
  // The command toggles the latch that the click has set; triggering the menu item then sets it
  // again, so all three ways in are covered.
  EXPECT_TRUE(window->command(menuTable::purgeItems));
  expectLatched(false);
  purge->trigger();
  expectLatched(true);

  script->release();
  ASSERT_TRUE(waitForIdle());
  // The call that was held runs to its end, while the other two of the three requests are dropped.
  EXPECT_EQ(callsStartingWith("getColourThumbnail").size(), 1u) << "the rest was purged";
  ASSERT_TRUE(waitFor([&] { return window->queueButton->text() == "0"; }));
  // The latch ends with the queue, so it cannot purge a later batch.
  EXPECT_FALSE(camera.isPurging());

  // With an empty queue the command still counts as handled, but nothing is latched and both
  // controls stay off.
  EXPECT_TRUE(window->command(menuTable::purgeItems));
  EXPECT_FALSE(window->queueButton->isCheckable());
  EXPECT_FALSE(window->queueButton->isChecked());
  EXPECT_FALSE(purge->isChecked());
  EXPECT_FALSE(purge->isEnabled());
}

// A click that comes as the queue runs empty, before the button shows it,
// latches nothing: the next batch runs.
TEST_F(CommandsTest, ALatchAsTheQueueRunsEmptyPurgesNothingLater) {
  script->blockIn = "getColourThumbnail";
  TestCamera& camera = connect(2);
  window->command(menuTable::selectAll);
  window->command(menuTable::colourThumbnail);
  ASSERT_TRUE(waitFor([&] { return script->isBlocked() && window->queueButton->isCheckable(); }));
  // Cleared while the camera thread is still held, so that the second thumbnail call does not
  // block after the release.
  script->blockIn.clear();
  script->release();
  // Without letting thread 1 refresh the button.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // waitFor() would process events and so could refresh the button, which is why this loop only
  // yields and keeps its own deadline.
  while (window->pendingCount() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(window->pendingCount(), 0);
  ASSERT_TRUE(window->queueButton->isCheckable()) << "the button still shows the old count";
  QTest::mouseClick(window->queueButton, Qt::LeftButton);
  EXPECT_FALSE(camera.isPurging());
  EXPECT_FALSE(window->queueButton->isChecked());

  window->command(menuTable::transfer);
  ASSERT_TRUE(waitForIdle());
  // Both records are still selected. A latch left over from the click would have purged these
  // requests.
  EXPECT_EQ(callsStartingWith("transferImage").size(), 2u);
  EXPECT_TRUE(waitFor([&] {
    return window->queueButton->text() == "0" &&
           window->queueButton->toolTip() == "items remaining in the camera queue";
  }));
}

TEST_F(CommandsTest, TabGivesTheFocusToTheDebugWindowIfOpen) {
  waitUntilReady();
  window->activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  QTest::keyClick(window.get(), Qt::Key_Tab);
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window->debugWindow; }));

  // Closes the debug window, so there is no other window for the next steps to switch to.
  window->toggleDebugWindow();
  window->activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  // Still counts as handled, although the focus has nowhere to go.
  EXPECT_TRUE(window->command(menuTable::nextWindow));
  QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::activeWindow(), window.get());
}

TEST_F(CommandsTest, SaveOptionsWritesTheSettingsAndSaysSo) {
  changeSettings([&](ConnectionSettings& settings) { settings.cameraType = 9; });
  EXPECT_TRUE(window->command(menuTable::saveOptions));
  EXPECT_EQ(window->statusField->text(), "Options saved.");
  // Reads through a new Profile, so the value must have reached the file and not just the window's
  // settings.
  EXPECT_EQ(platform::Profile(path("PHOVA.INI")).integer("Connection Settings", "Camera Type"), 9);
  EXPECT_EQ(lines().back(), "Options saved.");
}

TEST_F(CommandsTest, ASaveThatFailsIsShownAndTheWindowGoesOn) {
  // Emptied first, so that the empty field at the end shows that no "Options saved." was written.
  window->statusField->setText("");
  const std::string moved = dir.path().toStdString() + ".moved";
  // Moving the folder away makes the profile's path invalid, so the save fails even for a user
  // whom file permissions would not stop.
  std::filesystem::rename(dir.path().toStdString(), moved);
  EXPECT_TRUE(window->command(menuTable::saveOptions));
  // Moved back before the assertions, because a fatal one would otherwise leave the test with its
  // folder still away during TearDown().
  std::filesystem::rename(moved, dir.path().toStdString());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "PHOVA Thread 1 Exception Error");
  EXPECT_NE(boxes[0].text.find("PHOVA.INI"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(window->statusField->text(), "");
  EXPECT_TRUE(window->isVisible());
}

TEST_F(CommandsTest, ProgressTicksStayRightForLargeTotals) {
  struct Case {
    std::int32_t current, total, tick;
  };
  // Ticks are tenths rounded down, at most 9: 300 of 400 million is 7.5 and gives 7, and a full
  // count gives 9, not 10. Ten times 300,000,000 no longer fits in 32 bits, so these totals catch
  // a product computed too narrowly.
  for (const Case& c : {Case{300'000'000, 400'000'000, 7}, Case{2'147'483'647, 2'147'483'647, 9},
                        Case{1'000'000'000, 2'000'000'000, 5}}) {
    window->setProgress(c.current, c.total);
    EXPECT_EQ(window->progressTick, c.tick) << c.current << "/" << c.total;
    EXPECT_EQ(window->progressIndicator->value(), c.tick);
  }
}

// Counts no camera side sends, and no overflow: a total below 1 shows
// nothing, a current below 0 the start.
TEST_F(CommandsTest, ProgressWithoutAPositiveTotalShowsTheStart) {
  struct Case {
    std::int32_t current, total;
  };
  // The smallest 32-bit value is written as a subtraction, because 2,147,483,648 without its sign
  // does not fit in an int.
  for (const Case& c : {Case{0, -2'147'483'647 - 1}, Case{512, -1}, Case{-5, 10},
                        Case{-2'147'483'647 - 1, 2'147'483'647}}) {
    // Moves the indicator to 4 first, so that the 0 must come from the call under test.
    window->setProgress(4, 10);
    window->setProgress(c.current, c.total);
    EXPECT_EQ(window->progressTick, 0) << c.current << "/" << c.total;
    EXPECT_EQ(window->progressIndicator->value(), 0);
  }
}

TEST_F(CommandsTest, AResizeShowsTheLastTickAgain) {
  window->setProgress(4, 10);
  // Changes only the widget; progressTick remains 4, so the 4 can come back only if the resize
  // shows the stored tick again.
  window->progressIndicator->setValue(0);
  window->resize(window->width() + 40, window->height());
  ASSERT_TRUE(waitFor([&] { return window->progressIndicator->value() == 4; }));
}

}  // namespace
}  // namespace test
