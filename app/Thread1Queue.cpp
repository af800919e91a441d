/*
 * Collects work under a lock and runs it in batches through a queued call on the context object's
 * thread.
 */
#include "app/Thread1Queue.h"

#include <QMetaObject>
#include <utility>

Thread1Queue::Thread1Queue(QObject& context) : context_(context) {}

void Thread1Queue::post(std::function<void()> work) {
  const std::lock_guard lock(lock_);
  posted_.push_back(std::move(work));
  wake();
}

void Thread1Queue::postLatest(const void* key, std::function<void()> work) {
  const std::lock_guard lock(lock_);
  auto& waiting = latest_[key];
  if (waiting) {
    *waiting = std::move(work);
    return;
  }
  waiting = std::make_shared<std::function<void()>>(std::move(work));
  // The queued call shares the function object with latest_, so a later replacement is what runs.
  posted_.push_back([waiting] { (*waiting)(); });
  wake();
}

// Called under lock_: one wake-up for everything posted until it runs.
void Thread1Queue::wake() {
  if (!std::exchange(wakePosted_, true)) {
    QMetaObject::invokeMethod(
        &context_, [this] { run(); }, Qt::QueuedConnection);
  }
}

void Thread1Queue::run() {
  std::vector<std::function<void()>> work;
  {
    const std::lock_guard lock(lock_);
    // Work runs outside the lock, so it may post again; that goes into the next batch.
    work.swap(posted_);
    latest_.clear();
    wakePosted_ = false;
  }
  for (auto& item : work) item();
}
