#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "settings/ConnectionSettings.h"

// The program's one ConnectionSettings, shared by thread 1, which owns and
// changes it, and the camera connection thread, which works from copies.
//
// Thread 1 reads through -> without a lock, since it is the only writer of
// everything but "Numbering Resumes At"; it changes the record only through
// change(). Other threads read only through snapshot(), and move the
// numbering on only through takePictureNumber(); both take the lock.
class SharedSettings {
 public:
  explicit SharedSettings(const platform::Profile& from) : settings_(from) {}

  // Thread 1.
  const ConnectionSettings* operator->() const { return &settings_; }
  const ConnectionSettings& operator*() const { return settings_; }
  template <class F>
  decltype(auto) change(F&& f) {
    const std::lock_guard lock(mutex_);
    return std::forward<F>(f)(settings_);
  }
  // Writes every key, numbering as it stands now.
  void save() { snapshot().save(); }

  // Any thread.
  ConnectionSettings snapshot() const;
  // With "Remember Numbering" set: the number the next picture is named
  // after, the setting moved on by one (after 999999 it starts again at 0).
  // Without it: none.
  std::optional<std::uint32_t> takePictureNumber();
  std::int32_t numberingResumesAt() const;

 private:
  mutable std::mutex mutex_;
  ConnectionSettings settings_;
};
