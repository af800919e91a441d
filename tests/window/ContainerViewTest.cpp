/*
 * Drives the image list through its real widgets: cells are grabbed and compared pixel by pixel,
 * mouse and key events are sent to the view, and results are read back from the count field, the
 * menu, the store and the log. Drawing a record leaves its cell rectangle cached in that record,
 * and scrolling clears it, so several tests use the cache as the sign of a finished paint. Tests
 * that click or type first wait until the window is ready or a camera is connected. One
 * parameterized test skips the view and draws onto a canvas.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/ImageContainer.h"
#include "app/ImageModel.h"
#include "app/MenuTable.h"
#include "tests/support/Wait.h"
#include "tests/window/WindowTest.h"

namespace test {
namespace {

const QColor white(Qt::white);
const QColor darkGrey(0x80, 0x80, 0x80);
const QColor black(Qt::black);
const QColor magenta(Qt::magenta);
const QColor red(Qt::red);

// A thumbnail in magenta whose bottom row (stored first) is red.
ImageRecord::Thumbnail markedThumbnail() {
  ImageRecord::Thumbnail pixels;
  // A pixel takes three bytes in the order blue, green, red, so 255, 0, 255 is magenta and 0, 0,
  // 255 is red. The first thumbnailRowBytes bytes lose their blue; an image drawn upside down
  // would show that red row at the top.
  for (int i = 0; i < ImageRecord::thumbnailBytes; i += 3) {
    const bool bottomRow = i < ImageRecord::thumbnailRowBytes;
    pixels[i] = bottomRow ? 0 : 255;  // blue
    pixels[i + 1] = 0;
    pixels[i + 2] = 255;
  }
  return pixels;
}

// Records the regions the viewport repaints.
class PaintRecorder : public QObject {
 public:
  // The union of the regions seen since the last reset; a test that watches two repaints has to
  // empty it in between.
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The event may be cast only once its type is known to be a paint event.
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    // Returning false passes the event on, so the viewport still paints itself while it is being
    // watched.
    return false;
  }
};

// Shortcuts for looking at and operating the list. Cell rectangles come from visualRect and are in
// viewport coordinates, which is why grabs and mouse events use the viewport as well.
class ContainerViewTest : public WindowTest {
 protected:
  ImageContainer& view() const { return *window->container; }
  QRect imageCell(int row) const { return view().visualRect(index(row, ImageModel::imageColumn)); }
  QRect nameCell(int row) const { return view().visualRect(index(row, ImageModel::nameColumn)); }
  // Grabbing renders the viewport at once, so the current look can be checked without waiting for
  // a paint event.
  QImage grab() const { return view().viewport()->grab().toImage(); }
  // A bottom of 0 stands for "not drawn since the last scroll". A drawn cell 76 pixels high that
  // starts at y 0 ends at 75, so it is told apart.
  bool painted(int row) const { return record(row)->cellRect.bottom != 0; }
  // Waits until the view has drawn the record afresh, so no repaint is due.
  void waitUntilPainted(int row) {
    // The cache is cleared before the update is asked for; otherwise a rectangle left by an
    // earlier paint would end the wait at once.
    window->windowScrolled();
    view().viewport()->update();
    ASSERT_TRUE(waitFor([&] { return painted(row); }));
  }
  void doubleClick(const QPoint& position) {
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, position);
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, position);
  }
  void setCursor(int row) {
    // NoUpdate moves the current index without touching the selection, so tests can set cursor and
    // selection independently.
    view().selectionModel()->setCurrentIndex(index(row), QItemSelectionModel::NoUpdate);
  }
  // The in-place edit field while one is open.
  QLineEdit* editor() const {
    // A closed editor can remain a child of the viewport until its deferred deletion runs, so a
    // hidden field is passed over.
    for (QLineEdit* field : view().viewport()->findChildren<QLineEdit*>()) {
      if (field->isVisible()) return field;
    }
    return nullptr;
  }
  void activate() {
    // Activation is granted by the window system some time after the request, and typed keys
    // depend on it, hence the wait.
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  }
  void expectMenuOff() {
    // Both ends of the range are included. The item is dereferenced unchecked, so an action must
    // exist for every id from 1050 to 1065.
    for (int id = 1050; id <= 1065; ++id) EXPECT_FALSE(window->menuItem(id)->isEnabled()) << id;
  }
};

TEST_F(ContainerViewTest, ThumbnailCellsShowTheCursorBlackTheSelectionGreyTheRestWhite) {
  addRecords(4);
  for (int row = 0; row < 4; ++row) {
    window->imageStore.setThumbnail(*record(row), markedThumbnail());
  }
  // Row 3 is both selected and under the cursor, so its black background shows that the cursor
  // wins over the selection. Row 1 is selected only and turns grey.
  selectRows({1, 3});
  setCursor(3);
  const QImage image = grab();
  const QColor backgrounds[] = {white, darkGrey, white, black};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const QRect cell = imageCell(row);
    // The pixel positions below hold for this cell size alone, so another size ends the test here.
    ASSERT_EQ(cell.size(), QSize(96, 76));
    // x offset (96 - 96) / 2 - 1 = -1 and y offset (76 - 72) / 2 - 1 = 1: the
    // bitmap covers columns -1 to 94 and rows 2 to 73 of the cell, upright.
    const int x = cell.left();
    const int y = cell.top();
    // Rows 1 and 74 and column 95 lie one pixel outside the bitmap and show the background; the
    // probes after them lie on its outermost rows and columns or one row short of them.
    EXPECT_EQ(image.pixelColor(x + 10, y + 1), backgrounds[row]);
    EXPECT_EQ(image.pixelColor(x + 10, y + 74), backgrounds[row]);
    EXPECT_EQ(image.pixelColor(x + 95, y + 40), backgrounds[row]);
    EXPECT_EQ(image.pixelColor(x + 10, y + 2), magenta);
    EXPECT_EQ(image.pixelColor(x + 94, y + 72), magenta);
    EXPECT_EQ(image.pixelColor(x + 0, y + 73), red) << "the bottom row at the bottom";
    // Only the "Image" cell is drawn by the window, so its rectangle is the
    // one cached.
    const ImageRecord::Rect& cached = record(row)->cellRect;
    // A QRect built from two points includes both corners, so the cached right and bottom must be
    // inclusive too: a cell 96 wide starting at 0 has right 95.
    EXPECT_EQ(QRect(QPoint(cached.left, cached.top), QPoint(cached.right, cached.bottom)), cell);
  }
}

TEST_F(ContainerViewTest, MovingTheCursorRepaintsBothThumbnails) {
  addRecords(3);
  setCursor(0);
  // The top edge of the cell lies above the bitmap, so this pixel shows the background alone.
  EXPECT_EQ(grab().pixelColor(imageCell(0).topLeft() + QPoint(10, 0)), black);
  setCursor(2);
  const QImage image = grab();
  EXPECT_EQ(image.pixelColor(imageCell(0).topLeft() + QPoint(10, 0)), white);
  EXPECT_EQ(image.pixelColor(imageCell(2).topLeft() + QPoint(10, 0)), black);
}

struct OffsetCase {
  int width, height;
  QRect bitmap;  // where the bitmap lands, relative to the cell's top left
};

// GoogleTest finds this overload by argument type and prints a case as, for example, 95x70.
void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class DrawOffsetTest : public ContainerViewTest, public testing::WithParamInterface<OffsetCase> {};

TEST_P(DrawOffsetTest, PlacesTheBitmapByTheHalfDifferencesLessOne) {
  const OffsetCase& c = GetParam();
  addRecords(1);
  window->imageStore.setThumbnail(*record(0), markedThumbnail());
  QImage canvas(200, 200, QImage::Format_RGB32);
  // Green is neither of the bitmap's colours, so untouched canvas is not taken for bitmap. The
  // cell starts at 50, 50 to leave room for a bitmap that spills over its edges.
  canvas.fill(Qt::green);
  const QPoint origin(50, 50);
  QPainter painter(&canvas);
  EXPECT_TRUE(
      window->drawItem(painter, *record(0), QRect(origin, QSize(c.width, c.height)), false, false));
  painter.end();
  QRect found;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const QColor pixel = canvas.pixelColor(x, y);
      // Uniting single pixels grows found into the bitmap's bounding box, starting from an empty
      // rectangle. For the 96 by 76 cell it ends up as columns 49 to 144 and rows 52 to 123.
      if (pixel == magenta || pixel == red) found |= QRect(x, y, 1, 1);
    }
  }
  EXPECT_EQ(found, c.bitmap.translated(origin));
  // Finding red in the lowest row shows that the bitmap stands upright, which the bounding box
  // cannot tell.
  EXPECT_EQ(canvas.pixelColor(found.left(), found.bottom()), red);
}

// The y offset counts from the bottom and leaves one row more than its value free there. For 121
// by 101, x is 25 / 2 - 1 = 11; y is 29 / 2 - 1 = 13, so 14 rows stay free below and the bitmap's
// top is 101 - 72 - 14 = 15.
INSTANTIATE_TEST_SUITE_P(
    Cells, DrawOffsetTest,
    testing::Values(OffsetCase{96, 76, QRect(-1, 2, 96, 72)},
                    OffsetCase{100, 80, QRect(1, 4, 96, 72)},
                    OffsetCase{121, 101, QRect(11, 15, 96, 72)},
                    // (95 - 96) / 2 truncates to 0; (70 - 72) / 2 - 1 is -2, so
                    // the bitmap reaches a row beyond the cell at each edge.
                    OffsetCase{95, 70, QRect(-1, -1, 96, 72)},
                    OffsetCase{97, 73, QRect(-1, 1, 96, 72)}));

TEST_F(ContainerViewTest, ACursorChangeRepaintsTheThumbnailAreaOnly) {
  addRecords(3);
  // This caches the cell of row 1, which the narrow repaint depends on, and gets earlier paints
  // out of the way before recording starts.
  waitUntilPainted(1);
  PaintRecorder recorder;
  view().viewport()->installEventFilter(&recorder);

  window->container->repaintThumbnail(*record(1));
  ASSERT_TRUE(waitFor([&] { return !recorder.painted.isEmpty(); }));
  // The repainted area reaches 4 pixels above and below the cell: 84 rows for a cell 76 high.
  EXPECT_EQ(recorder.painted.boundingRect(), imageCell(1).adjusted(0, -4, 0, 4));

  // A scroll forgets the cached cells: then the whole record is repainted.
  window->windowScrolled();
  EXPECT_FALSE(painted(1));
  // Without this reset the first region would satisfy the wait at once and be united with the
  // second.
  recorder.painted = {};
  window->container->repaintThumbnail(*record(1));
  ASSERT_TRUE(waitFor([&] { return !recorder.painted.isEmpty(); }));
  const QRect row = imageCell(1);
  // Without a cached cell the area spans the viewport's full width but has no 4 pixel margin above
  // and below.
  EXPECT_EQ(recorder.painted.boundingRect(),
            QRect(0, row.top(), view().viewport()->width(), row.height()));
  view().viewport()->removeEventFilter(&recorder);
}

TEST_F(ContainerViewTest, ScrollingClearsEveryCachedCell) {
  addRecords(20);
  waitUntilPainted(0);
  view().verticalScrollBar()->setValue(view().verticalScrollBar()->maximum());
  // The scroll clears the cache at once while painting waits for the event loop, so even row 19,
  // now in view, is still unpainted here.
  for (int row = 0; row < 20; ++row) EXPECT_FALSE(painted(row)) << row;
  ASSERT_TRUE(waitFor([&] { return painted(19); }));
  EXPECT_FALSE(painted(0)) << "scrolled out of sight, so not drawn again";
}

// A plain click toggles the one record and leaves the others selected.
TEST_F(ContainerViewTest, APlainClickTogglesOneRecordAndKeepsTheOthers) {
  waitUntilReady();
  addRecords(3);
  const auto click = [&](int row) {
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, nameCell(row).center());
  };
  click(1);
  // The field shows selected records over all records.
  EXPECT_EQ(window->countField->text(), "1/3");
  EXPECT_TRUE(window->menuItem(menuTable::transfer)->isEnabled());
  click(2);
  EXPECT_EQ(window->countField->text(), "2/3");
  click(0);
  EXPECT_EQ(window->countField->text(), "3/3");
  // Records come back in row order although row 0 was clicked last.
  EXPECT_EQ(window->container->selectedRecords(),
            (std::vector<std::shared_ptr<ImageRecord>>{record(0), record(1), record(2)}));
  click(1);
  EXPECT_EQ(window->countField->text(), "2/3");
  EXPECT_EQ(window->container->selectedRecords(),
            (std::vector<std::shared_ptr<ImageRecord>>{record(0), record(2)}));
  click(0);
  click(2);
  EXPECT_EQ(window->countField->text(), "0/3");
  EXPECT_FALSE(window->menuItem(menuTable::transfer)->isEnabled());
}

// Space toggles the record under the cursor; the arrow keys move the cursor
// and leave the selection alone.
TEST_F(ContainerViewTest, SpaceTogglesTheCursoredRecordAndArrowsOnlyMove) {
  waitUntilReady();
  addRecords(3);
  activate();
  view().setFocus();
  setCursor(0);
  QTest::keyClick(&view(), Qt::Key_Space);
  EXPECT_EQ(window->countField->text(), "1/3");
  // Two steps take the cursor from row 0 to row 2; passing row 1 must not select it.
  QTest::keyClick(&view(), Qt::Key_Down);
  QTest::keyClick(&view(), Qt::Key_Down);
  EXPECT_EQ(view().currentIndex().row(), 2);
  EXPECT_EQ(window->countField->text(), "1/3");
  QTest::keyClick(&view(), Qt::Key_Space);
  EXPECT_EQ(window->container->selectedRecords(),
            (std::vector<std::shared_ptr<ImageRecord>>{record(0), record(2)}));
  QTest::keyClick(&view(), Qt::Key_Up);
  QTest::keyClick(&view(), Qt::Key_Up);
  // Row 0 was selected by the first Space, so this one removes it and leaves row 2.
  QTest::keyClick(&view(), Qt::Key_Space);
  EXPECT_EQ(window->container->selectedRecords(),
            (std::vector<std::shared_ptr<ImageRecord>>{record(2)}));
  EXPECT_EQ(window->countField->text(), "1/3");
}

TEST_F(ContainerViewTest, DoubleClickEditsTheNameAndEnterKeepsTheText) {
  waitUntilReady();
  addRecords(3);
  activate();
  doubleClick(nameCell(1).center());
  EXPECT_EQ(lines().back(), "...editing image name for PICT1.JPG (number " +
                                std::to_string(record(1)->recordNumber) + ")");
  QLineEdit* field = editor();
  ASSERT_TRUE(field);
  expectMenuOff();
  // The spy shows who handles Enter: the name is stored below, yet the field never emits
  // returnPressed.
  QSignalSpy reached(field, &QLineEdit::returnPressed);
  // With the old name selected, typing replaces it instead of adding to it.
  field->selectAll();
  QTest::keyClicks(field, "beach.jpg");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(reached.count(), 0) << "Enter does not reach the edit field";
  // The store has the new name as soon as the key is handled, while the editor closes later and
  // has to be waited for. The record's cameraFileName is untouched by the edit.
  EXPECT_EQ(window->imageStore.fileName(*record(1)), "beach.jpg");
  EXPECT_EQ(record(1)->cameraFileName, "PICT1.JPG");
  ASSERT_TRUE(waitFor([&] { return !editor(); }));
  EXPECT_EQ(view().model()->data(index(1, ImageModel::nameColumn)).toString(), "beach.jpg");
  EXPECT_TRUE(window->menuItem(menuTable::connect)->isEnabled());
  EXPECT_TRUE(window->menuItem(menuTable::transfer)->isEnabled());
  EXPECT_FALSE(window->menuItem(menuTable::purgeItems)->isEnabled()) << "Purge items stays off";
}

TEST_F(ContainerViewTest, EnterOnARecordEditsItsNameAndEscapeKeepsTheOldOne) {
  waitUntilReady();
  addRecords(2);
  activate();
  view().setFocus();
  setCursor(0);
  QTest::keyClick(view().viewport(), Qt::Key_Return);
  QLineEdit* field = editor();
  ASSERT_TRUE(field);
  expectMenuOff();
  QTest::keyClicks(field, "other");
  // Escape discards the typed text, so the store still holds the name addRecords gave the record.
  QTest::keyClick(field, Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !editor(); }));
  EXPECT_EQ(window->imageStore.fileName(*record(0)), "PICT0.JPG");
  EXPECT_TRUE(window->menuItem(menuTable::connect)->isEnabled());
}

TEST_F(ContainerViewTest, AReadOnlyRecordCannotBeEdited) {
  waitUntilReady();
  addRecords(2);
  activate();
  // The same double-click opens an editor on a writable record; here it must open none and leave
  // the menu on.
  window->imageStore.setReadOnly(*record(1), true);
  doubleClick(nameCell(1).center());
  EXPECT_FALSE(editor());
  EXPECT_TRUE(window->menuItem(menuTable::connect)->isEnabled());
}

TEST_F(ContainerViewTest, AnEditWhileRequestsWaitLeavesPurgeItemsOff) {
  // Holding the script in this call keeps the requests for rows 0 and 1 from finishing, so they
  // are still outstanding while the name is edited.
  script->blockIn = "getColourThumbnail";
  connect(3);
  activate();
  selectRows({0, 1});
  window->command(menuTable::colourThumbnail);
  // The block and the menu change come about separately, so the edit starts only when both are
  // seen.
  ASSERT_TRUE(waitFor(
      [&] { return script->isBlocked() && window->menuItem(menuTable::purgeItems)->isEnabled(); }));
  doubleClick(nameCell(2).center());
  QLineEdit* field = editor();
  ASSERT_TRUE(field);
  expectMenuOff();
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return !editor(); }));
  EXPECT_TRUE(window->menuItem(menuTable::disconnect)->isEnabled());
  // Disconnect comes back after the edit but Purge items does not, although it was on before and
  // the requests are still held.
  EXPECT_FALSE(window->menuItem(menuTable::purgeItems)->isEnabled());
  // The held call has to go on before the window can become idle.
  script->release();
  ASSERT_TRUE(waitForIdle());
}

}  // namespace
}  // namespace test
