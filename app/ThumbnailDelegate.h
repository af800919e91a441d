#pragma once

#include <QStyledItemDelegate>

class MainWindow;

// Paints the "Image" cells through MainWindow::drawItem and hooks the
// in-place edit of "Name" into the main window's begin and end of editing.
class ThumbnailDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  ThumbnailDelegate(MainWindow& mainWindow, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

 private:
  MainWindow& mainWindow_;
};
