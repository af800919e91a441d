#pragma once

#include <QTreeView>

class ImageModel;
class ImageRecord;
class MainWindow;

// The picture container in details form: one row per record, five columns,
// several rows selectable, the current index as the cursor, in-place editing
// of "Name" only.
class ImageContainer : public QTreeView {
  Q_OBJECT

 public:
  ImageContainer(MainWindow& mainWindow, ImageModel& model, QWidget* parent);

  ImageModel& imageModel() const { return model_; }
  // Whether any record is selected, and how many are.
  bool hasSelectedRecord() const;
  int selectedCount() const;

  // Opens the in-place edit of the record's name.
  void editName(const ImageRecord& record);
  // Ends the in-place edit in editor, keeping the typed text.
  void closeEdit(QWidget* editor);
  // Repaints the record's "Image" cell.
  void repaintThumbnail(const ImageRecord& record);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  MainWindow& mainWindow_;
  ImageModel& model_;
};
