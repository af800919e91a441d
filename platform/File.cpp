#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

namespace platform {

std::optional<std::string> hostPath(const std::string& path) {
  std::string host = path;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  if (host.size() >= 2 && host[1] == ':' &&
      ((host[0] >= 'a' && host[0] <= 'z') || (host[0] >= 'A' && host[0] <= 'Z'))) {
    if (host[0] != 'c' && host[0] != 'C') return std::nullopt;
    host.erase(0, 2);
    if (host.empty()) host.push_back('/');
  }
  return host;
}

namespace {

// Runs a system call on the host form of path; paths on other drives do not
// exist.
template <class F>
int onHostPath(const std::string& path, F&& call) {
  const auto host = hostPath(path);
  if (!host) return ENOENT;
  return call(host->c_str()) == 0 ? noError : errno;
}

}  // namespace

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

int File::create(const std::string& path, Create how) {
  close();
  const auto host = hostPath(path);
  if (!host) return ENOENT;
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (how == Create::failIfExists ? O_EXCL : O_TRUNC);
  fd_ = ::open(host->c_str(), flags, 0666);
  return fd_ >= 0 ? noError : errno;
}

int File::openForReading(const std::string& path) {
  close();
  const auto host = hostPath(path);
  if (!host) return ENOENT;
  fd_ = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0 ? noError : errno;
}

int File::write(const void* data, std::size_t length, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return EBADF;
  const auto* bytes = static_cast<const char*>(data);
  while (written < length) {
    const ssize_t n = ::write(fd_, bytes + written, length - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(n);
  }
  return noError;
}

int File::read(void* data, std::size_t length, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return EBADF;
  auto* bytes = static_cast<char*>(data);
  while (got < length) {
    const ssize_t n = ::read(fd_, bytes + got, length - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return noError;
}

int File::sync() {
  if (fd_ < 0) return EBADF;
  return ::fsync(fd_) == 0 ? noError : errno;
}

int File::close() {
  if (fd_ < 0) return noError;
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? noError : errno;
}

int deleteFile(const std::string& path) {
  return onHostPath(path, [](const char* p) { return ::unlink(p); });
}

int queryPathInfo(const std::string& path) {
  struct stat info {};
  return onHostPath(path, [&](const char* p) { return ::stat(p, &info); });
}

int setFileTimes(const std::string& path, std::uint16_t fatDate, std::uint16_t fatTime) {
  std::tm local{};
  local.tm_mday = fatDate & 0x1F;
  local.tm_mon = ((fatDate >> 5) & 0x0F) - 1;
  local.tm_year = (fatDate >> 9) + 1980 - 1900;
  local.tm_sec = (fatTime & 0x1F) * 2;
  local.tm_min = (fatTime >> 5) & 0x3F;
  local.tm_hour = fatTime >> 11;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return EINVAL;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  return onHostPath(path, [&](const char* p) { return ::utimensat(AT_FDCWD, p, times, 0); });
}

std::uint32_t queryCurrentDisk() { return 3; }

int setDefaultDisk(std::uint32_t drive) { return drive == 3 ? noError : 15; }

int queryCurrentDir(std::string& directory) {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return errno;
    buffer.resize(buffer.size() * 2);
  }
  directory = buffer.data();
  if (!directory.empty() && directory.front() == '/') directory.erase(0, 1);
  return noError;
}

int setCurrentDir(const std::string& path) {
  return onHostPath(path, [](const char* p) { return ::chdir(p); });
}

}  // namespace platform
