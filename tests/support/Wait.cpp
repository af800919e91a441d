/*
 * Polls a condition about every half millisecond, running Qt's events in between when the caller
 * is on the application's thread.
 */
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace test {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so even a zero time-out gives it one chance.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (QCoreApplication::instance() && QThread::currentThread() == qApp->thread()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents();
    }
    QThread::usleep(500);
  }
  return true;
}

}  // namespace test
