#include "platform/System.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

SystemVersion systemVersion() { return {20, 45}; }

int setThreadPriority(PriorityClass priorityClass, int delta) {
  // Nice values of the calling thread: each class has a base, and the level
  // (0 to 31) lowers it by up to three more steps within the class.
  int base = 0;
  switch (priorityClass) {
    case PriorityClass::idle:
      base = 15;
      break;
    case PriorityClass::regular:
      base = 0;
      break;
    case PriorityClass::foregroundServer:
      base = -8;
      break;
    case PriorityClass::timeCritical:
      base = -16;
      break;
  }
  const int level = delta < 0 ? 0 : (delta > 31 ? 31 : delta);
  const int nice = base - level / 8;
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) != 0) return errno;
  return 0;
}

}  // namespace platform
