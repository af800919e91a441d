#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Work handed to thread 1 from any thread, run there in posting order. However
// much is posted while thread 1 is busy, it costs one wake-up: the queue is
// drained in one go.
class Thread1Queue {
 public:
  // Work runs on the thread of context, while context lives.
  explicit Thread1Queue(QObject& context);
  Thread1Queue(const Thread1Queue&) = delete;
  Thread1Queue& operator=(const Thread1Queue&) = delete;

  void post(std::function<void()> work);

  // For work of which only the latest matters (a status text, the progress
  // bar, "drain the lines"): while one posted under the same key waits, a
  // newer one takes its place and keeps the first one's turn.
  void postLatest(const void* key, std::function<void()> work);

 private:
  void wake();
  void run();

  QObject& context_;
  std::mutex lock_;
  std::vector<std::function<void()>> posted_;
  std::map<const void*, std::shared_ptr<std::function<void()>>> latest_;
  bool wakePosted_ = false;
};
