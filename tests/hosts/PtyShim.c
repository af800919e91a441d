// Preloaded into a camera host run on a pseudo-terminal: it makes the pty
// look enough like a serial port for hosts written for real ones.
//
// - The modem-control lines (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC), which a
//   pty refuses: kept here per descriptor, with DSR, CTS and DCD always up.
// - Parity: a pty keeps none, so a request for it is refused though the rest
//   took. The parity bits are taken out before the request and handed back
//   when the host reads its settings; the simulated line knows its parity.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>

enum { descriptors = 1024 };

static int lines[descriptors];
static tcflag_t parity[descriptors];

static const tcflag_t parityBits = PARENB | PARODD | CMSPAR;

static int known(int fd) { return fd >= 0 && fd < descriptors; }

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static int (*real)(int, unsigned long, void*);
  if (!real) real = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
  if (known(fd) && argument) {
    int* value = (int*)argument;
    switch (request) {
      case TIOCMGET:
        *value = lines[fd] | TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
        return 0;
      case TIOCMSET:
        lines[fd] = *value;
        return 0;
      case TIOCMBIS:
        lines[fd] |= *value;
        return 0;
      case TIOCMBIC:
        lines[fd] &= ~*value;
        return 0;
      default:
        break;
    }
  }
  return real(fd, request, argument);
}

int tcsetattr(int fd, int actions, const struct termios* settings) {
  static int (*real)(int, int, const struct termios*);
  if (!real) real = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
  if (!known(fd) || !settings) return real(fd, actions, settings);
  struct termios plain = *settings;
  plain.c_cflag &= ~parityBits;
  const int result = real(fd, actions, &plain);
  if (result == 0) parity[fd] = settings->c_cflag & parityBits;
  return result;
}

int tcgetattr(int fd, struct termios* settings) {
  static int (*real)(int, struct termios*);
  if (!real) real = (int (*)(int, struct termios*))dlsym(RTLD_NEXT, "tcgetattr");
  const int result = real(fd, settings);
  if (result == 0 && known(fd) && settings) settings->c_cflag |= parity[fd];
  return result;
}
