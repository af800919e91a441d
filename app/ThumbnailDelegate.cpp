/*
 * Connects the item view with MainWindow: image cells are painted by its drawItem, and the life of
 * an editor is reported through beginEdit and endEdit. The main window's editEnterHandler filters
 * the editor's events from creation until destruction. Other cells, and rows without a record, get
 * the standard painting.
 */
#include "app/ThumbnailDelegate.h"

#include <QAbstractItemView>
#include <QPainter>

#include "app/ImageModel.h"
#include "app/MainWindow.h"

ThumbnailDelegate::ThumbnailDelegate(MainWindow& mainWindow, QObject* parent)
    : QStyledItemDelegate(parent), mainWindow_(mainWindow) {}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const auto* model = qobject_cast<const ImageModel*>(index.model());
  const auto record = model ? model->record(index.row()) : nullptr;
  if (record && index.column() == ImageModel::imageColumn) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The cursor belongs to the row, so the image cell shows it whichever column is current.
    const bool cursored = view && view->currentIndex().row() == index.row();
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    // This also stores the cell's rectangle in the record, so painting keeps cellRect up to date.
    const bool drawn = mainWindow_.drawItem(*painter, *record, option.rect, selected, cursored);
    painter->restore();
    if (drawn) return;
  }
  QStyledItemDelegate::paint(painter, option, index);
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Room for the 96 x 72 thumbnail and a band around it.
  if (index.column() == ImageModel::imageColumn) size = size.expandedTo(QSize(96, 76));
  return size;
}

QWidget* ThumbnailDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  mainWindow_.beginEdit();
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (editor) editor->installEventFilter(&mainWindow_.editEnterHandler);
  return editor;
}

void ThumbnailDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // The filter goes first because the base class only schedules the editor's deletion, and events
  // could still reach it until then.
  editor->removeEventFilter(&mainWindow_.editEnterHandler);
  QStyledItemDelegate::destroyEditor(editor, index);
  mainWindow_.endEdit();
}
