/*
 * Serves the shared record under its lock, either as a whole copy or as single values.
 */
#include "settings/SharedSettings.h"

ConnectionSettings SharedSettings::snapshot() const {
  const std::lock_guard lock(mutex_);
  return settings_;
}

std::optional<std::uint32_t> SharedSettings::takePictureNumber() {
  const std::lock_guard lock(mutex_);
  if (!settings_.rememberNumbering) return std::nullopt;
  // Read and advanced under one lock, so two callers cannot get the same number.
  const std::int32_t number = settings_.numberingResumesAt;
  settings_.numberingResumesAt = number == 999999 ? 0 : number + 1;
  return static_cast<std::uint32_t>(number);
}

std::int32_t SharedSettings::numberingResumesAt() const {
  const std::lock_guard lock(mutex_);
  return settings_.numberingResumesAt;
}
