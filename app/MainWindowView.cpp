// MainWindow: the picture container's callbacks (drawing the "Image" cells,
// scrolling, selection changes, in-place editing).
#include <QImage>
#include <QPainter>

#include "app/ImageContainer.h"
#include "app/MainWindow.h"

namespace {

const QColor cellBackground = Qt::white;
const QColor selectedBackground(0x80, 0x80, 0x80);  // dark grey
const QColor cursorBackground = Qt::black;

}  // namespace

bool MainWindow::selectedChanged() {
  updateMenuState();
  updateSelectedCount();
  return false;
}

bool MainWindow::windowScrolled() {
  imageStore.withRecords([](ImageRecord& record) { record.cellRect = {}; });
  return false;
}

bool MainWindow::drawItem(QPainter& painter, ImageRecord& record, const QRect& cell, bool selected,
                          bool cursored) {
  record.cellRect = {cell.left(), cell.bottom(), cell.right(), cell.top()};
  QColor background = cellBackground;
  if (selected) background = selectedBackground;
  if (cursored) background = cursorBackground;
  painter.fillRect(cell, background);

  // One pixel left of the horizontal centre, centred vertically.
  const int xOffset = (cell.width() - ImageRecord::thumbnailWidth) / 2 - 1;
  const int yOffset = (cell.height() - ImageRecord::thumbnailHeight) / 2 - 1;
  const auto pixels = imageStore.thumbnailPixels(record);
  // Rows are stored bottom-up; the bitmap's bottom row lies yOffset + 1 above
  // the cell's bottom row.
  const QImage image =
      QImage(pixels->data(), ImageRecord::thumbnailWidth, ImageRecord::thumbnailHeight,
             ImageRecord::thumbnailRowBytes, QImage::Format_BGR888)
          .mirrored(false, true);
  painter.drawImage(QPoint(cell.left() + xOffset,
                           cell.bottom() - (yOffset + 1) - (ImageRecord::thumbnailHeight - 1)),
                    image);
  return true;
}

bool MainWindow::beginEdit() {
  disableAllMenuItems();
  return false;
}

bool MainWindow::endEdit() {
  updateMenuState();
  return false;
}
