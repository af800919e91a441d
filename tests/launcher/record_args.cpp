// Writes down how it was started, for the tests of program starts:
//   record_args OUTPUT [ARGUMENT...]
// OUTPUT receives NUL-terminated "key=value" entries: the descriptors above 2
// it inherited, whether its standard input is a terminal, whether it can open
// a controlling terminal, its session, its nice value, the identity (device:inode) of
// descriptors 0 to 2, then one "arg=" entry per argument. It is written under
// a temporary name and renamed, so a reader never sees half of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string identity(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return "closed";
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::string inheritedDescriptors() {
  DIR* const dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "unknown";
  std::string list;
  while (const dirent* const entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != ::dirfd(dir)) list += (list.empty() ? "" : " ") + std::to_string(fd);
  }
  ::closedir(dir);
  return list;
}

bool hasControllingTerminal() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) return false;
  ::close(tty);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> entries;
  entries.push_back("fds=" + inheritedDescriptors());
  entries.push_back("stdin-tty=" + std::to_string(::isatty(0)));
  entries.push_back("controlling-tty=" + std::to_string(hasControllingTerminal()));
  entries.push_back("sid=" + std::to_string(::getsid(0)));
  entries.push_back("nice=" + std::to_string(::getpriority(PRIO_PROCESS, 0)));
  for (int fd = 0; fd <= 2; ++fd) entries.push_back("fd" + std::to_string(fd) + "=" + identity(fd));
  for (int i = 2; i < argc; ++i) entries.push_back(std::string("arg=") + argv[i]);

  const std::string output = argv[1];
  const std::string part = output + ".part";
  {
    std::ofstream file(part, std::ios::binary);
    for (const std::string& entry : entries) file << entry << '\0';
    if (!file.flush()) return 1;
  }
  return std::rename(part.c_str(), output.c_str()) == 0 ? 0 : 1;
}
