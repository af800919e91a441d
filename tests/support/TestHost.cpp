/*
 * Stands in for the service's host and keeps what is reported to it, so that tests can check it
 * later. One mutex guards these records, as a connection thread reports while the test reads; the
 * getters therefore return copies. Scripts and message boxes are noted, not run or shown. The
 * picture numbering goes to the settings and the profile without that mutex.
 */
#include "tests/support/TestHost.h"

namespace test {

// settings is built from profile, so profile has to be declared before it in the class.
TestHost::TestHost(const std::string& profileFile) : profile(profileFile), settings(profile) {}

void TestHost::log(std::optional<std::string_view> statusText,
                   std::optional<std::string_view> detailText) {
  const std::lock_guard guard(lock_);
  // Switching listening off stops only the log lines; status texts are kept either way, so
  // status() stays current.
  if (listening.load()) {
    if (statusText) lines_.emplace_back(*statusText);
    if (detailText) lines_.emplace_back(*detailText);
  }
  if (statusText) statusTexts_.emplace_back(*statusText);
}

void TestHost::setProgress(std::int32_t current, std::int32_t total) {
  const std::lock_guard guard(lock_);
  progress_.emplace_back(current, total);
}

void TestHost::setSpeedText(const std::string& text) {
  const std::lock_guard guard(lock_);
  speedText_ = text;
}

void TestHost::setCountText(const std::string& text) {
  const std::lock_guard guard(lock_);
  countText_ = text;
}

void TestHost::setContainerEnabled(bool enabled) {
  const std::lock_guard guard(lock_);
  containerEnabled_ = enabled;
}

void TestHost::updateMenuState() {
  const std::lock_guard guard(lock_);
  ++menuUpdates_;
}

void TestHost::updateSelectedCount() {
  const std::lock_guard guard(lock_);
  ++selectedCountUpdates_;
}

int TestHost::changePendingCount(int delta) {
  int count = 0;
  {
    const std::lock_guard guard(lock_);
    pending_ += delta;
    // Copied under the lock, so the callback and the caller both get the count this change
    // produced, even if another thread changes it right after.
    count = pending_;
  }
  // Called after the lock is released, so the callback may call pendingCount() or other methods
  // that take it.
  if (afterCountChange) afterCountChange(count);
  return count;
}

int TestHost::countRequestDone(std::atomic<bool>& purge) {
  int count = 0;
  {
    const std::lock_guard guard(lock_);
    count = --pending_;
    // Clearing purge under the same lock as the count means no new request can be counted in
    // between. Going from 2 to 1 leaves purge alone; from 1 to 0 clears it.
    if (count < 1) purge = false;
  }
  if (afterCountChange) afterCountChange(count);
  return count;
}

int TestHost::pendingCount() const {
  const std::lock_guard guard(lock_);
  return pending_;
}

void TestHost::startScript(const std::string& commandLine, bool foreground,
                           const std::string& placeholder, const std::string& value) {
  const std::lock_guard guard(lock_);
  scripts_.push_back({commandLine, foreground, placeholder, value});
}

void TestHost::postMessageBox(const platform::MessageBoxRequest& request, bool closeAfter) {
  const std::lock_guard guard(lock_);
  boxes_.push_back({request, closeAfter});
}

std::optional<std::uint32_t> TestHost::takePictureNumber() { return settings.takePictureNumber(); }

void TestHost::saveNumbering() {
  // Stores the number the settings have reached, under the application's section of the profile.
  profile.setInteger(ConnectionSettings::application, "Numbering Resumes At",
                     settings.numberingResumesAt());
}

std::vector<std::string> TestHost::lines() const {
  const std::lock_guard guard(lock_);
  return lines_;
}

std::vector<std::string> TestHost::statusTexts() const {
  const std::lock_guard guard(lock_);
  return statusTexts_;
}

std::string TestHost::status() const {
  const std::lock_guard guard(lock_);
  // back() needs an entry, so with no status yet the result is an empty string.
  return statusTexts_.empty() ? std::string() : statusTexts_.back();
}

std::string TestHost::speedText() const {
  const std::lock_guard guard(lock_);
  return speedText_;
}

std::string TestHost::countText() const {
  const std::lock_guard guard(lock_);
  return countText_;
}

bool TestHost::containerEnabled() const {
  const std::lock_guard guard(lock_);
  return containerEnabled_;
}

int TestHost::menuUpdates() const {
  const std::lock_guard guard(lock_);
  return menuUpdates_;
}

int TestHost::selectedCountUpdates() const {
  const std::lock_guard guard(lock_);
  return selectedCountUpdates_;
}

std::vector<std::pair<std::int32_t, std::int32_t>> TestHost::progress() const {
  const std::lock_guard guard(lock_);
  return progress_;
}

std::vector<TestHost::Script> TestHost::scripts() const {
  const std::lock_guard guard(lock_);
  return scripts_;
}

std::vector<TestHost::Box> TestHost::boxes() const {
  const std::lock_guard guard(lock_);
  return boxes_;
}

void TestHost::clearLines() {
  const std::lock_guard guard(lock_);
  lines_.clear();
  // status() is empty again after this, while progress, scripts, boxes and the counters keep what
  // they hold.
  statusTexts_.clear();
}

}  // namespace test
