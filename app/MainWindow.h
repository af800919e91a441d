#pragma once

#include <QMainWindow>
#include <QThread>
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

#include "app/EditEnterHandler.h"
#include "app/Thread1Queue.h"
#include "camera/CameraHost.h"
#include "pictures/ImageStore.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "settings/SharedSettings.h"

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
struct OptionsHost;

// The program's one top-level window, and the camera service's host.
//
// Threads: every widget lives on thread 1. The services marked "any thread"
// (and those of CameraHost) may be called from the camera connection thread
// (or any other); called off thread 1 they post their work to it and return
// at once, and posted work keeps its order. Nothing here makes a caller wait
// for thread 1.
class MainWindow : public QMainWindow, public CameraHost {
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
           std::optional<std::string_view> detailText = std::nullopt) override;
  // Any thread; cheap (an atomic flag). Callers building costly detail texts
  // test it first.
  bool isDebugWindowOpen() const override;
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
  void updateMenuState() override;
  void disableAllMenuItems();
  void setProgress(std::int32_t current, std::int32_t total) override;
  void updateSelectedCount() override;

  // Container view (thread 1).
  bool selectedChanged();
  bool windowScrolled();
  bool drawItem(QPainter& painter, ImageRecord& record, const QRect& cell, bool selected,
                bool cursored);
  bool beginEdit();
  bool endEdit();

  // Any thread: splits the command line, logs and starts the program.
  void startScript(const std::string& commandLine, bool foreground);
  void startScript(const std::string& commandLine, bool foreground, const std::string& placeholder,
                   const std::string& value) override;
  // Shows the box in aboutBox without waiting for it; closing it clears
  // aboutBox and gives the main window the focus.
  void showAbout();
  void changeWorkingDirectory();

  // Services for the camera side (any thread).
  void setSpeedText(const std::string& text) override;
  void setCountText(const std::string& text) override;
  void setContainerEnabled(bool enabled) override;
  // The pending count of the camera queue, shown on the queue button and in
  // "Purge items".
  int changePendingCount(int delta) override;
  int countRequestDone(std::atomic<bool>& purge) override;
  int pendingCount() const override;
  // The box is owned by the main window.
  void postMessageBox(const platform::MessageBoxRequest& request, bool closeAfter) override;
  ImageStore& pictures() override { return imageStore; }
  // "Directory" resolved against the folder the program started in.
  ConnectionSettings settingsSnapshot() const override;
  std::optional<std::uint32_t> takePictureNumber() override;
  void saveNumbering() override;
  // Whether the camera driver exists and its port is open.
  bool isConnected() const;
  // A "Directory" text as the program uses it: a relative one (".\",
  // "pics\", "C:pics\") taken from the folder the program started in,
  // wherever the working directory is now. The working folder, the pictures,
  // the log and the options' folder check all go through this.
  std::string resolvedDirectory(const std::string& directory) const;
  // The transfer folder: "Directory" resolved.
  std::string transferDirectory() const;

  // The parts other code reaches directly.
  QLineEdit* statusField = nullptr;
  QLineEdit* speedField = nullptr;
  QLineEdit* countField = nullptr;
  QPushButton* queueButton = nullptr;
  ImageContainer* container = nullptr;
  QProgressBar* progressIndicator = nullptr;
  platform::Profile profile;
  SharedSettings settings;
  ImageStore imageStore;
  DebugWindow* debugWindow = nullptr;
  OptionsWindow* optionsWindow = nullptr;
  std::unique_ptr<QMessageBox> aboutBox;
  std::unique_ptr<CameraThread> cameraThread;
  // Work handed to thread 1, in posting order.
  Thread1Queue thread1Queue;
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
  // Creates and starts the camera connection thread.
  void startConnectionThread();
  // What the options window may reach of this window.
  OptionsHost optionsHost();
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
  void post(std::function<void()> work) { thread1Queue.post(std::move(work)); }

  // The current directory as the program started, as the system names it.
  std::string startFolder_;
  std::map<int, QAction*> menuItems_;
  mutable std::mutex pendingLock_;
  int pending_ = 0;
  std::atomic<bool> debugOpen_{false};
  std::unique_ptr<LogSink> logSink_;
  std::unique_ptr<ImageModel> imageModel_;
};

template <class F>
void MainWindow::onThread1(F&& f) {
  if (QThread::currentThread() == thread()) {
    f();
  } else {
    post(std::forward<F>(f));
  }
}
