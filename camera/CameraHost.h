#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/MessageBox.h"
#include "settings/ConnectionSettings.h"

class ImageStore;

// What the camera service needs of the program around it, and all it may
// reach: the main window implements it, tests give their own. Every call may
// come from any thread and returns without waiting for thread 1.
class CameraHost {
 public:
  virtual ~CameraHost() = default;

  // The log sink: while somebody listens (the debug window is open) each
  // present text is logged, the status text first; a present status text
  // then replaces the status field (an empty one clears it).
  virtual void log(std::optional<std::string_view> statusText,
                   std::optional<std::string_view> detailText) = 0;
  // Cheap; detail texts that cost something to build are built only then.
  virtual bool isDebugWindowOpen() const = 0;

  virtual void setProgress(std::int32_t current, std::int32_t total) = 0;
  virtual void setSpeedText(const std::string& text) = 0;
  virtual void setCountText(const std::string& text) = 0;
  virtual void setContainerEnabled(bool enabled) = 0;
  virtual void updateMenuState() = 0;
  virtual void updateSelectedCount() = 0;
  // The pending count of the camera queue; each change is one step under a
  // lock, so none from two threads is lost. Returns the new count.
  virtual int changePendingCount(int delta) = 0;
  // The count's step down after a request; when it reaches 0, purge is
  // cleared within the same step, so that a purge asked for a request queued
  // right after is never lost. Returns the new count.
  virtual int countRequestDone(std::atomic<bool>& purge) = 0;
  virtual int pendingCount() const = 0;

  // Starts the script's command line with every placeholder (such as "%s";
  // none when empty) replaced by value, which the program gets as part of
  // exactly the argument the placeholder stood in.
  virtual void startScript(const std::string& commandLine, bool foreground,
                           const std::string& placeholder, const std::string& value) = 0;
  // Shows the box, owned by the program's window, without waiting for it;
  // closes that window after it when closeAfter is set.
  virtual void postMessageBox(const platform::MessageBoxRequest& request, bool closeAfter) = 0;

  // The camera's pictures.
  virtual ImageStore& pictures() = 0;
  // A consistent copy of the settings as they stand now.
  virtual ConnectionSettings settingsSnapshot() const = 0;
  // With "Remember Numbering" set: the number to name the next picture
  // after, the setting moved on by one.
  virtual std::optional<std::uint32_t> takePictureNumber() = 0;
  // Writes "Numbering Resumes At" to the profile as it stands now.
  virtual void saveNumbering() = 0;
};
