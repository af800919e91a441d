#pragma once

#include <QObject>

class MainWindow;

// Ends the in-place edit of a picture name on Enter, keeping the typed text;
// the key itself never reaches the edit field. Installed on the edit field as
// an event filter for the time of each edit.
class EditEnterHandler : public QObject {
  Q_OBJECT

 public:
  bool dispatchHandlerEvent(QObject* watched, QEvent* event);

  MainWindow* mainWindow = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return dispatchHandlerEvent(watched, event);
  }
};
