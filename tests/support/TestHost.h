#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camera/CameraHost.h"
#include "pictures/ImageStore.h"
#include "platform/Profile.h"
#include "settings/SharedSettings.h"

namespace test {

// The camera service's host without a window: it keeps its own pictures and
// settings, records everything the service tells the program, and answers at
// once. Safe from any thread.
class TestHost : public CameraHost {
 public:
  struct Script {
    std::string commandLine;
    bool foreground;
    std::string placeholder;
    std::string value;
  };
  struct Box {
    platform::MessageBoxRequest request;
    bool closeAfter;
  };

  // Settings from the profile file (the defaults for a new one).
  explicit TestHost(const std::string& profileFile);

  void log(std::optional<std::string_view> statusText,
           std::optional<std::string_view> detailText) override;
  bool isDebugWindowOpen() const override { return listening.load(); }
  void setProgress(std::int32_t current, std::int32_t total) override;
  void setSpeedText(const std::string& text) override;
  void setCountText(const std::string& text) override;
  void setContainerEnabled(bool enabled) override;
  void updateMenuState() override;
  void updateSelectedCount() override;
  int changePendingCount(int delta) override;
  int countRequestDone(std::atomic<bool>& purge) override;
  int pendingCount() const override;
  void startScript(const std::string& commandLine, bool foreground, const std::string& placeholder,
                   const std::string& value) override;
  void postMessageBox(const platform::MessageBoxRequest& request, bool closeAfter) override;
  ImageStore& pictures() override { return store; }
  ConnectionSettings settingsSnapshot() const override { return settings.snapshot(); }
  std::optional<std::uint32_t> takePictureNumber() override;
  void saveNumbering() override;

  // What the service did, in order.
  std::vector<std::string> lines() const;
  std::vector<std::string> statusTexts() const;
  // The status field as it stands: the latest status text.
  std::string status() const;
  std::string speedText() const;
  std::string countText() const;
  bool containerEnabled() const;
  int menuUpdates() const;
  int selectedCountUpdates() const;
  std::vector<std::pair<std::int32_t, std::int32_t>> progress() const;
  std::vector<Script> scripts() const;
  std::vector<Box> boxes() const;
  // Forgets the lines and status texts so far.
  void clearLines();

  // Whether detail lines are logged, as an open debug window does.
  std::atomic<bool> listening{true};
  // Runs after each change of the pending count, off its lock, with the new
  // count: a test's stand-in for another thread acting right then. Set
  // before the service runs.
  std::function<void(int count)> afterCountChange;
  platform::Profile profile;
  SharedSettings settings;
  ImageStore store;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  std::vector<std::string> statusTexts_;
  std::string speedText_;
  std::string countText_;
  bool containerEnabled_ = true;
  int menuUpdates_ = 0;
  int selectedCountUpdates_ = 0;
  int pending_ = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> progress_;
  std::vector<Script> scripts_;
  std::vector<Box> boxes_;
};

}  // namespace test
