#pragma once

#include <QWidget>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/Thread1Queue.h"
#include "platform/File.h"

// "[HH:MM:SS] " for a local time, the time of day folded into one day.
std::string logStamp(const std::tm& local);
// The text with every control byte (below 0x20, and 0x7F) written as \xHH.
std::string escapeControlBytes(std::string_view text);

class LogModel;
class MainWindow;
class QKeyEvent;
class QListView;

// The debug log: a window listing every logged line while it is open, and the
// log file "PHOVA.LOG" in the transfer directory with each line stamped.
class DebugWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* application = "Debug Window";
  static constexpr const char* logFileName = "PHOVA.LOG";

  // Builds the window (not shown yet), replaces the log file and writes the
  // header lines; restores the saved rectangle.
  explicit DebugWindow(MainWindow& owner);
  ~DebugWindow() override;

  // Any thread: writes the stamped line to the file at once and hands the line
  // to the list, which thread 1 fills in batches.
  void addLine(std::string_view text);
  // Saves the window rectangle under "Debug Window" and hides the window.
  void saveAndHide();
  bool virtualKey(QKeyEvent& event);
  // The frame's close asks the main window to close the debug window.
  bool systemCommand();

  const std::string& logFilePath() const { return logFilePath_; }
  bool isFileOpen() const;
  // The lines the list shows (thread 1), once the pending ones are in.
  std::vector<std::string> lines();

  QListView* list = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drain();
  const std::string& stamp();

  MainWindow& owner_;
  LogModel* model_ = nullptr;
  std::string logFilePath_;
  mutable std::mutex mutex_;  // the file, the stamp and the pending lines
  platform::File file_;
  std::vector<std::string> pending_;
  // Lines taken from pending_ that wait for their turn in the list (thread 1).
  std::deque<std::string> backlog_;
  std::time_t stampTime_ = -1;
  std::string stampText_;
};
