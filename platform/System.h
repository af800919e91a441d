#pragma once

#include <cstdint>

namespace platform {

struct SystemVersion {
  std::uint32_t major;
  std::uint32_t minor;
};

// The system answers as version 20.45, so the "version 4 or later" paths run.
SystemVersion systemVersion();

enum class PriorityClass {
  idle = 1,
  regular = 2,
  timeCritical = 3,
  foregroundServer = 4,
};

// Raises or lowers the calling thread's priority. Time-critical ranks above
// foreground-server, and both above ordinary threads, as far as the system
// lets this process go (an unprivileged process cannot raise its priority:
// the call then changes nothing and returns the errno).
int setThreadPriority(PriorityClass priorityClass, int delta);

}  // namespace platform
