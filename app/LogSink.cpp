#include "app/LogSink.h"

#include <utility>

#include "app/DebugWindow.h"

void LogSink::attach(DebugWindow* window) {
  const std::lock_guard lock(lock_);
  window_ = window;
}

DebugWindow* LogSink::detach() {
  const std::lock_guard lock(lock_);
  return std::exchange(window_, nullptr);
}

void LogSink::add(std::string_view text) {
  const std::lock_guard lock(lock_);
  if (window_) window_->addLine(text);
}
