#include "app/ImageContainer.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "app/ImageModel.h"
#include "app/MainWindow.h"
#include "app/ThumbnailDelegate.h"

ImageContainer::ImageContainer(MainWindow& mainWindow, ImageModel& model, QWidget* parent)
    : QTreeView(parent), mainWindow_(mainWindow), model_(model) {
  setModel(&model);
  setItemDelegate(new ThumbnailDelegate(mainWindow, this));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  // A focus frame across the row would tint the thumbnail, which shows the
  // cursor by its own background.
  setAllColumnsShowFocus(false);
  // Several records selectable at once: a click or Space toggles the one
  // record and leaves the others as they are; the arrow keys move the cursor
  // alone.
  setSelectionMode(QAbstractItemView::MultiSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Editing starts only through the record's open action (double-click, Enter).
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  QHeaderView* heading = header();
  heading->setDefaultAlignment(Qt::AlignCenter);
  heading->setSectionsMovable(false);
  heading->setStretchLastSection(true);
  heading->setSectionResizeMode(ImageModel::imageColumn, QHeaderView::Fixed);
  heading->resizeSection(ImageModel::imageColumn, 96);
  heading->setSectionResizeMode(ImageModel::nameColumn, QHeaderView::ResizeToContents);
  heading->setSectionResizeMode(ImageModel::sizeColumn, QHeaderView::ResizeToContents);
  heading->setSectionResizeMode(ImageModel::dateColumn, QHeaderView::ResizeToContents);

  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  setPalette(colours);

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (handlersAttached_) mainWindow_.selectedChanged();
  });
  // Not "activated": some styles activate on a single click.
  connect(this, &QAbstractItemView::doubleClicked, this, &ImageContainer::open);
}

bool ImageContainer::hasSelectedRecord() const { return selectionModel()->hasSelection(); }

int ImageContainer::selectedCount() const {
  return static_cast<int>(selectionModel()->selectedRows().size());
}

std::vector<std::shared_ptr<ImageRecord>> ImageContainer::selectedRecords() const {
  QModelIndexList rows = selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<std::shared_ptr<ImageRecord>> records;
  records.reserve(static_cast<std::size_t>(rows.size()));
  for (const QModelIndex& row : rows) {
    if (auto record = model_.record(row.row())) records.push_back(std::move(record));
  }
  return records;
}

void ImageContainer::toggleSelection() {
  const int rows = model_.rowCount();
  if (rows == 0) return;
  selectionModel()->select(
      QItemSelection(model_.index(0, 0), model_.index(rows - 1, ImageModel::columnCount_ - 1)),
      QItemSelectionModel::Toggle);
}

void ImageContainer::setHandlersAttached(bool attached) { handlersAttached_ = attached; }

void ImageContainer::editName(const ImageRecord& record) {
  const int row = model_.rowOf(record);
  if (row >= 0) edit(model_.index(row, ImageModel::nameColumn));
}

void ImageContainer::closeEdit(QWidget* editor) {
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ImageContainer::repaintThumbnail(const ImageRecord& record) {
  const ImageRecord::Rect& cell = record.cellRect;
  if (cell.top == cell.bottom) {
    const int row = model_.rowOf(record);
    if (row < 0) return;
    const QRect first = visualRect(model_.index(row, 0));
    viewport()->update(QRect(0, first.top(), viewport()->width(), first.height()));
    return;
  }
  // The cell was cached in viewport coordinates, the ones the repaint takes,
  // so the band needs no shift.
  viewport()->update(QRect(QPoint(cell.left, cell.top - 4), QPoint(cell.right, cell.bottom + 4)));
}

void ImageContainer::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (!handlersAttached_) return;
  for (const QModelIndex& index : {previous, current}) {
    if (const auto record = model_.record(index.row())) repaintThumbnail(*record);
  }
}

void ImageContainer::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  if (handlersAttached_) mainWindow_.windowScrolled();
}

void ImageContainer::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      state() != EditingState && currentIndex().isValid()) {
    open(currentIndex());
    return;
  }
  QTreeView::keyPressEvent(event);
}

void ImageContainer::contextMenuEvent(QContextMenuEvent* event) {
  if (handlersAttached_) mainWindow_.makePopUpMenu(event->pos());
}

void ImageContainer::open(const QModelIndex& index) {
  if (!handlersAttached_) return;
  if (const auto record = model_.record(index.row())) handleOpen(*record);
}

void ImageContainer::handleOpen(const ImageRecord& record) {
  mainWindow_.log(std::nullopt, "...editing image name for " + model_.store().fileName(record) +
                                    " (number " + std::to_string(record.recordNumber) + ")");
  editName(record);
}
