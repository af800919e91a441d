#pragma once

#include <QMainWindow>
#include <QThread>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ConnectionSettings.h"
#include "app/EditEnterHandler.h"
#include "app/ImageStore.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

class QAction;
class QLineEdit;
class QMessageBox;
class QPainter;
class QProgressBar;
class QPushButton;
class QRect;
class QWidget;
class CameraThread;
class DebugWindow;
class ImageContainer;
class ImageModel;
class LogSink;
class OptionsWindow;

// The program's one top-level window and the hub every other part reaches.
//
// Threads: every widget lives on thread 1. The services marked "any thread"
// may be called from the camera connection thread (or any other); called off
// thread 1 they post their work to it and return at once, and posted work
// keeps its order. Nothing here makes a caller wait for thread 1.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window, restores its position, shows it and starts the camera
  // connection thread and the port finder. Throws platform::Exception when
  // the profile cannot be read.
  explicit MainWindow(const std::string& profileFileName);
  ~MainWindow() override;

  // Log sink (any thread): while the debug window is open each present text
  // is logged, the status text first; a present status text then replaces the
  // status field (an empty one clears it).
  void log(std::optional<std::string_view> statusText,
           std::optional<std::string_view> detailText = std::nullopt);
  // Any thread; cheap (an atomic flag). Callers building costly detail texts
  // test it first.
  bool isDebugWindowOpen() const;
  void toggleDebugWindow();

  // Commands and menus (thread 1). command() runs the command of a menu item,
  // accelerator, pop-up item or the queue button (1008) and returns whether
  // the id is one of the window's commands; a failure it meets is shown in the
  // thread 1 error box, never thrown.
  bool command(int id);
  QAction* menuItem(int id) const;
  // Builds and shows the container's pop-up menu for the pointer at position
  // (in the container's viewport).
  bool makePopUpMenu(const QPoint& position);
  bool windowResize();
  // Any thread.
  void updateMenuState();
  void disableAllMenuItems();
  void setProgress(std::int32_t current, std::int32_t total);
  void updateSelectedCount();

  // Container view (thread 1).
  bool selectedChanged();
  bool windowScrolled();
  bool drawItem(QPainter& painter, ImageRecord& record, const QRect& cell, bool selected,
                bool cursored);
  bool beginEdit();
  bool endEdit();

  // Any thread: splits the command line, logs and starts the program.
  void startScript(const std::string& commandLine, bool foreground);
  // Shows the box in aboutBox without waiting for it; closing it clears
  // aboutBox and gives the main window the focus.
  void showAbout();
  void changeWorkingDirectory();

  // Services for the camera side (any thread).
  void setSpeedText(const std::string& text);
  void setCountText(const std::string& text);
  void setContainerEnabled(bool enabled);
  // The pending count of the camera queue, shown on the queue button and in
  // "Purge items". Each change is one step under a lock, so no increase or
  // decrease from two threads is lost; returns the new count.
  int changePendingCount(int delta);
  int pendingCount() const;
  // Shows a box on thread 1 without waiting for it; closes the main window
  // after it when closeAfter is set.
  void postMessageBox(const platform::MessageBoxRequest& request, bool closeAfter = false);
  // Whether the camera driver exists and its port is open.
  bool isConnected() const;

  // The parts other code reaches directly.
  QLineEdit* statusField = nullptr;
  QLineEdit* speedField = nullptr;
  QLineEdit* countField = nullptr;
  QPushButton* queueButton = nullptr;
  ImageContainer* container = nullptr;
  QProgressBar* progressIndicator = nullptr;
  platform::Profile profile;
  ConnectionSettings settings;
  ImageStore imageStore;
  DebugWindow* debugWindow = nullptr;
  OptionsWindow* optionsWindow = nullptr;
  std::unique_ptr<QMessageBox> aboutBox;
  CameraThread* cameraThread = nullptr;
  std::int32_t progressTick = 0;
  std::uint32_t startDrive = 0;
  std::string startDirectory;
  EditEnterHandler editEnterHandler;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Runs f on thread 1: at once when called there, else posted.
  template <class F>
  void onThread1(F&& f);
  void findComPorts();
  void refreshQueueButton();
  // The close of the main window: true keeps the window open.
  bool systemCommand();
  void buildMenus();
  // Queues one camera request when a driver exists.
  void queueRequest(int id, std::uint32_t recordNumber);
  // Connect or Disconnect.
  void connectionRequest(int id);
  void queueForSelected(int id);
  enum class Selection { all, none, toggle };
  void select(Selection how);
  void queueButtonCommand();
  void focusNextWindow();
  // The box thread 1 shows for a failure it cannot handle where it happens.
  void showExceptionBox(const std::string& text);
  QWidget* buildStatusBar(QWidget* parent);
  // Work posted to thread 1 runs in posting order.
  void post(std::function<void()> work);
  // Work of which only the latest matters (the status text, the progress
  // bar): while one waits, a newer one takes its place, so a transfer's
  // per-packet updates cost thread 1 one repaint per wake-up, not one each.
  enum class Latest { status, progress, count_ };
  void postLatest(Latest kind, std::function<void()> work);
  void wakeThread1();
  void runPosted();

  std::map<int, QAction*> menuItems_;
  mutable std::mutex pendingLock_;
  int pending_ = 0;
  std::atomic<bool> debugOpen_{false};
  std::unique_ptr<LogSink> logSink_;
  std::unique_ptr<ImageModel> imageModel_;
  std::mutex postLock_;
  std::vector<std::function<void()>> posted_;
  std::array<std::shared_ptr<std::function<void()>>, static_cast<std::size_t>(Latest::count_)>
      latest_;
  bool wakePosted_ = false;
};

template <class F>
void MainWindow::onThread1(F&& f) {
  if (QThread::currentThread() == thread()) {
    f();
  } else {
    post(std::forward<F>(f));
  }
}

// The one main window, set by its constructor and never cleared.
extern MainWindow* theMainWindow;
