#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "camera/CameraHost.h"
#include "pictures/ImageStore.h"
#include "platform/Profile.h"
#include "settings/ConnectionSettings.h"

namespace bench {

// The camera service's host for a driver without the program, to measure
// one of its steps alone: it keeps the pictures, the settings and the
// pending count, and drops the rest. The settings are read by the driver
// when it is made.
class QuietHost : public CameraHost {
 public:
  explicit QuietHost(const std::string& profileName);

  void log(std::optional<std::string_view>, std::optional<std::string_view>) override {}
  bool isDebugWindowOpen() const override { return false; }
  void setProgress(std::int32_t, std::int32_t) override {}
  void setSpeedText(const std::string&) override {}
  void setCountText(const std::string&) override {}
  void setContainerEnabled(bool) override {}
  void updateMenuState() override {}
  void updateSelectedCount() override {}
  int changePendingCount(int delta) override { return pending_ += delta; }
  int countRequestDone(std::atomic<bool>& purge) override {
    if (--pending_ < 1) purge = false;
    return pending_;
  }
  int pendingCount() const override { return pending_; }
  void startScript(const std::string&, bool, const std::string&, const std::string&) override {}
  void postMessageBox(const platform::MessageBoxRequest&, bool) override {}
  ImageStore& pictures() override { return store_; }
  ConnectionSettings settingsSnapshot() const override { return settings_; }
  std::optional<std::uint32_t> takePictureNumber() override { return std::nullopt; }
  void saveNumbering() override {}

  ConnectionSettings& settings() { return settings_; }

 private:
  platform::Profile profile_;
  ConnectionSettings settings_;
  int pending_ = 0;
  ImageStore store_;
};

}  // namespace bench
