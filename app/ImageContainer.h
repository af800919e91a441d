#pragma once

#include <QTreeView>
#include <memory>
#include <vector>

class ImageModel;
class ImageRecord;
class MainWindow;

// The picture container in details form: one row per record, five columns,
// several rows selectable (a click or Space toggles one), the current index
// as the cursor, in-place editing of "Name" only.
//
// While its handlers are attached (the default), the container reports to the
// main window: selection changes, scrolling, cursor changes, opening a record
// (double-click or Enter) and the pop-up menu request.
class ImageContainer : public QTreeView {
  Q_OBJECT

 public:
  ImageContainer(MainWindow& mainWindow, ImageModel& model, QWidget* parent);

  ImageModel& imageModel() const { return model_; }
  // Whether any record is selected, and how many are.
  bool hasSelectedRecord() const;
  int selectedCount() const;
  // The selected records in container order.
  std::vector<std::shared_ptr<ImageRecord>> selectedRecords() const;
  // Gives every record the opposite of its selection state.
  void toggleSelection();

  void setHandlersAttached(bool attached);

  // The record's open action (double-click, Enter): logs and opens the
  // in-place edit of its name.
  void handleOpen(const ImageRecord& record);
  // Opens the in-place edit of the record's name.
  void editName(const ImageRecord& record);
  // Ends the in-place edit in editor, keeping the typed text.
  void closeEdit(QWidget* editor);
  // Repaints the record's thumbnail area (its cached "Image" cell with a
  // 4-pixel band above and below), or the whole record when no cell is cached.
  void repaintThumbnail(const ImageRecord& record);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void open(const QModelIndex& index);

  MainWindow& mainWindow_;
  ImageModel& model_;
  bool handlersAttached_ = true;
};
