#pragma once

#include <mutex>
#include <string_view>

class DebugWindow;

// Where MainWindow::log sends its lines: the open debug window, if any. The
// window is attached and detached under the lock that every line is added
// under, so no line ever reaches a window that is going away.
class LogSink {
 public:
  void attach(DebugWindow* window);
  // Returns the window that was attached; no line reaches it afterwards.
  DebugWindow* detach();
  // Any thread: hands the line to the window while one is attached.
  void add(std::string_view text);

 private:
  std::mutex lock_;
  DebugWindow* window_ = nullptr;
};
