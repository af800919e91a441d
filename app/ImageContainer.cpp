#include "app/ImageContainer.h"

#include <QHeaderView>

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
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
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

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { mainWindow_.selectedChanged(); });
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    if (const auto record = model_.record(index.row())) record->handleOpen();
  });
}

bool ImageContainer::hasSelectedRecord() const { return selectionModel()->hasSelection(); }

int ImageContainer::selectedCount() const {
  return static_cast<int>(selectionModel()->selectedRows().size());
}

void ImageContainer::editName(const ImageRecord& record) {
  const int row = model_.rowOf(record);
  if (row >= 0) edit(model_.index(row, ImageModel::nameColumn));
}

void ImageContainer::closeEdit(QWidget* editor) {
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ImageContainer::repaintThumbnail(const ImageRecord& record) {
  const int row = model_.rowOf(record);
  if (row >= 0) update(model_.index(row, ImageModel::imageColumn));
}

void ImageContainer::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  for (const QModelIndex& index : {previous, current}) {
    if (const auto record = model_.record(index.row())) record->invalidateThumbnail();
  }
}

void ImageContainer::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  mainWindow_.windowScrolled();
}
