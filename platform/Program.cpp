#include "platform/Program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {

namespace {

// Only these separate arguments; other white space is part of one.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isWhiteSpace(char c) { return isBlank(c) || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A descriptor that must survive the dup2 onto 0, 1 and 2 in the child may
// not be one of them (they are free when our own standard streams are closed).
int moveAboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Everything below runs in a child of a possibly multi-threaded process, so
// it uses async-signal-safe calls only.

[[noreturn]] void reportAndExit(int errorPipe, int error) {
  [[maybe_unused]] const auto written = ::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

bool redirect(int from, int to) {
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

// The started program must not hold our descriptors (an inherited serial
// port would stay open, and locked, as long as the program runs).
void closeOnExecAbove(int lowest, int openMax) {
  if (::close_range(lowest, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = lowest; fd < openMax; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The priority the process began with, taken before any thread raised its
// own.
const int startPriority = ::getpriority(PRIO_PROCESS, 0);

[[noreturn]] void execProgram(char* const* argv, int nullFd, bool foreground, int errorPipe,
                              int openMax) {
  // The child inherits the calling thread's priority, which the connection
  // thread raised for itself; a script gets the process's own back.
  ::setpriority(PRIO_PROCESS, 0, startPriority);
  if (!redirect(nullFd, 0) || (!foreground && (!redirect(nullFd, 1) || !redirect(nullFd, 2))))
    reportAndExit(errorPipe, errno);
  closeOnExecAbove(3, openMax);
  ::execvp(argv[0], argv);
  reportAndExit(errorPipe, errno);
}

}  // namespace

std::vector<std::string> splitArguments(const std::string& parameters) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  const std::size_t size = parameters.size();
  for (std::size_t i = 0; i < size;) {
    const char c = parameters[i];
    if (isBlank(c) && !quoted) {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      const std::size_t end = std::min(parameters.find_first_not_of('\\', i), size);
      const std::size_t run = end - i;
      i = end;
      if (i < size && parameters[i] == '"') {
        word.append(run / 2, '\\');
        if (run % 2 == 1)
          word += '"';
        else
          quoted = !quoted;
        ++i;
      } else {
        word.append(run, '\\');
      }
    } else if (c == '"') {
      quoted = !quoted;
      ++i;
    } else {
      word += c;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string quoteArgument(const std::string& value) {
  // Plain values stay readable in the log.
  if (!value.empty() && value.back() != '\\' &&
      std::none_of(value.begin(), value.end(), [](char c) { return isWhiteSpace(c) || c == '"'; }))
    return value;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run before a quote is doubled, and the quote escaped; elsewhere a
    // backslash stands for itself.
    if (c == '"') quoted.append(backslashes + 1, '\\');
    quoted.append(backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  // The closing quote follows the last run.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

int startProgram(const std::string& program, const std::string& parameters, bool foreground) {
  if (program.empty()) return ENOENT;
  std::vector<std::string> words = splitArguments(parameters);
  words.insert(words.begin(), program);
  // A NUL would silently cut an argument short.
  if (std::any_of(words.begin(), words.end(), holdsNul)) return EINVAL;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  rlimit limit{};
  const int openMax = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                          ? static_cast<int>(limit.rlim_cur)
                          : 65536;

  const Descriptor nullFd(moveAboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (nullFd.get() < 0) return errno;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  const Descriptor readEnd(pipeFds[0]);
  Descriptor writeEnd(moveAboveStandardStreams(pipeFds[1]));
  if (writeEnd.get() < 0) return errno;

  // Double fork: the middle child starts its own session and leaves at
  // once, so the program is nobody's child here and never becomes a zombie,
  // and, not being a session leader, never gains a controlling terminal.
  const pid_t middle = ::fork();
  if (middle < 0) return errno;
  if (middle == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) reportAndExit(writeEnd.get(), errno);
    if (grandchild == 0)
      execProgram(argv.data(), nullFd.get(), foreground, writeEnd.get(), openMax);
    ::_exit(0);
  }
  writeEnd.reset();
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }

  // The pipe closes on a successful exec; a failed one sends its errno first.
  int error = 0;
  ssize_t got;
  while ((got = ::read(readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got < 0) return errno;
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

std::string programPath() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace platform
