/*
 * Maps the program's drive-letter paths onto the Linux file system and does file work there,
 * reporting failures as returned error codes rather than exceptions. Path functions pass through
 * hostPath() first, and a path on a foreign drive ends as ENOENT without a system call. File owns
 * one descriptor, with -1 meaning closed. StagedFile goes from create() through write() to
 * commit() or keep(); its stagedHost_ is non-empty just while there is a temporary file that
 * discard() would have to remove.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

namespace {

bool hasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

}  // namespace

// Separators are turned first, then the drive is cut off: "C:\pics\a" becomes "/pics/a" and
// "C:pics" becomes "pics", still relative to the current directory. A bare "C:" would leave an
// empty string, which no system call accepts as a folder, so it becomes "/".
std::optional<std::string> hostPath(const std::string& path) {
  std::string host = path;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  if (hasDrive(host)) {
    if (host[0] != 'c' && host[0] != 'C') return std::nullopt;
    host.erase(0, 2);
    if (host.empty()) host.push_back('/');
  }
  return host;
}

bool isRelativePath(const std::string& path) {
  std::string_view rest = path;
  if (hasDrive(path)) {
    if (path[0] != 'c' && path[0] != 'C') return false;
    rest.remove_prefix(2);
    if (rest.empty()) return false;
  }
  // An empty path counts as relative; a bare "C:" has already been answered above as the root.
  return rest.empty() || (rest.front() != '\\' && rest.front() != '/');
}

std::string resolvedPath(const std::string& path, const std::string& folder) {
  if (!isRelativePath(path)) return path;
  // With folder "/home/u", both "pics" and "C:pics" give "/home/u/pics"; the drive has to go, or
  // it would end up in the middle of the result.
  const std::string rest = hasDrive(path) ? path.substr(2) : path;
  return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + rest;
}

namespace {

// Runs a system call on the host form of path; paths on other drives do not
// exist.
template <class F>
int onHostPath(const std::string& path, F&& call) {
  const auto host = hostPath(path);
  if (!host) return ENOENT;
  // errno is read straight after the failing call, before anything else can overwrite it.
  return call(host->c_str()) == 0 ? noError : errno;
}

}  // namespace

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    // The source is left at -1, so just one object closes the descriptor.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

std::string errorText(int error) {
  if (error == notRegularFile) return "Not a plain file";
  return std::strerror(error);
}

namespace {

// Opens without following a symbolic link and without waiting on a FIFO,
// then keeps the descriptor only for a plain file (and in blocking mode).
int openPlain(const std::string& path, int flags, int& fd) {
  const auto host = hostPath(path);
  if (!host) return ENOENT;
  // A FIFO refuses a non-blocking writer without reader (ENXIO) and lets a
  // reader in at once; either way it is not waited on.
  fd = ::open(host->c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  // O_NOFOLLOW makes a symbolic link fail with ELOOP; together with the FIFO's ENXIO it is
  // reported as a wrong kind of file, not as a system error.
  if (fd < 0) return errno == ELOOP || errno == ENXIO ? notRegularFile : errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISREG(info.st_mode) ? errno : notRegularFile;
    ::close(std::exchange(fd, -1));
    return error;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return noError;
}

}  // namespace

// A file already open in this object is closed first, even if the new open then fails. With
// failIfExists, O_EXCL lets the kernel test and create in one step, so two processes cannot both
// succeed.
int File::create(const std::string& path, Create how) {
  close();
  // Truncating only once the name is known to hold a plain file.
  const int rc =
      openPlain(path, O_WRONLY | O_CREAT | (how == Create::failIfExists ? O_EXCL : 0), fd_);
  if (rc == noError && how == Create::replaceIfExists && ::ftruncate(fd_, 0) != 0) {
    const int error = errno;
    close();
    return error;
  }
  return rc;
}

int File::openForReading(const std::string& path) {
  close();
  return openPlain(path, O_RDONLY, fd_);
}

namespace {

// The whole block, or as much as got out before an error.
int writeAll(int fd, const void* data, std::size_t length, std::size_t& written) {
  // Set before any return, so callers can add or test it whatever the result; StagedFile::write()
  // relies on this.
  written = 0;
  if (fd < 0) return EBADF;
  const auto* bytes = static_cast<const char*>(data);
  while (written < length) {
    const ssize_t n = ::write(fd, bytes + written, length - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The system may take less than was offered, so the loop goes on from the first byte not yet
    // written.
    written += static_cast<std::size_t>(n);
  }
  return noError;
}

}  // namespace

int File::write(const void* data, std::size_t length, std::size_t& written) {
  return writeAll(fd_, data, length, written);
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
    // End of file is not an error: the caller gets noError with got below length, and got == 0
    // once nothing is left.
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
  // The descriptor is given up before the result is known. Linux releases it even when close()
  // reports an error, and a second close could hit a descriptor another thread has just been
  // given.
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? noError : errno;
}

namespace {

constexpr std::size_t stagedSuffixLength = 6;
constexpr std::string_view stagedExtension = ".part";

// Every staged file gets a name of its own, also across processes.
std::string stagedSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed =
      std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32);
  // The multiplier is odd, so different counts give different 64-bit values within a process; the
  // random seed mixed with the process number separates processes. Only six characters are kept,
  // so names can still coincide, and create() tries again when one does.
  std::uint64_t value = seed + 0x9E3779B97F4A7C15u * ++counter;
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(stagedSuffixLength, 'a');
  for (char& c : suffix) {
    // Writes the value in base 36, lowest digit first: 37 gives "bbaaaa" (37 % 36 = 1, then 1,
    // then zeros).
    c = letters[value % 36];
    value /= 36;
  }
  return suffix;
}

// Makes a changed directory entry durable; syncing the file alone does not cover its name.
int syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? noError : errno;
  ::close(fd);
  return rc;
}

}  // namespace

StagedFile::~StagedFile() { discard(); }

int StagedFile::create(const std::string& path, Existing existing) {
  // Removes an unfinished file from an earlier create(), so that the early returns below leave
  // nothing behind.
  discard();
  const auto host = hostPath(path);
  if (!host) return ENOENT;
  const auto slash = host->find_last_of('/');
  const std::string name = slash == std::string::npos ? *host : host->substr(slash + 1);
  // A path ending in a separator, or in a dot name, means a folder and has no file name to stage.
  if (name.empty() || name == "." || name == "..") return EISDIR;
  // The temporary file must lie in the same folder, because rename() cannot cross file systems.
  // "/pics/a.gif" gives "/pics", "/a.gif" gives "/", and "a.gif" gives ".".
  folderHost_ = slash == std::string::npos ? "." : slash == 0 ? "/" : host->substr(0, slash);
  finalHost_ = *host;
  existing_ = existing;

  struct stat info {};
  // lstat() looks at the name itself, so a symbolic link is refused instead of being judged by its
  // target. ENOENT is the normal case of a free name.
  if (::lstat(finalHost_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return notRegularFile;
    if (existing == Existing::keep) return EEXIST;
  } else if (errno != ENOENT) {
    return errno;
  }

  // Long names leave room for the suffix within the file system's limit.
  const std::string stem = name.substr(0, 200);
  // hostPath() changes separators one for one and cuts only at the front, so the name is equally
  // long in both forms. For "C:\pics\a.gif" this keeps "C:\pics\".
  const std::string programFolder = path.substr(0, path.size() - name.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(1, '.');
    suffix += stagedSuffix();
    suffix += stagedExtension;
    const std::string candidate =
        (slash == std::string::npos ? "" : folderHost_ + (folderHost_ == "/" ? "" : "/")) + stem +
        suffix;
    // O_EXCL guarantees that the file is new; a name already taken by another writer gives EEXIST
    // and the next attempt draws another suffix.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      stagedHost_ = candidate;
      stagedPath_ = programFolder + stem + suffix;
      size_ = 0;
      return noError;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int StagedFile::write(const void* data, std::size_t length, std::size_t& written) {
  const int rc = writeAll(fd_, data, length, written);
  // Counts the bytes that got out even when the write failed part way.
  size_ += written;
  return rc;
}

int StagedFile::commit() {
  if (fd_ < 0) return EBADF;
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  int rc = ::fsync(fd_) == 0 ? noError : errno;
  // A close error counts too, but does not hide an earlier fsync error.
  if (::close(std::exchange(fd_, -1)) != 0 && rc == noError) rc = errno;
  if (rc == noError) {
    // With keep, the check in create() is not enough, since a file may have appeared meanwhile;
    // RENAME_NOREPLACE tests and renames in one step.
    if (existing_ == Existing::replace) {
      if (::rename(stagedHost_.c_str(), finalHost_.c_str()) != 0) rc = errno;
    } else if (::renameat2(AT_FDCWD, stagedHost_.c_str(), AT_FDCWD, finalHost_.c_str(),
                           RENAME_NOREPLACE) != 0) {
      rc = errno;
      // File systems without the flag: a link never replaces either.
      if (rc == EINVAL && ::link(stagedHost_.c_str(), finalHost_.c_str()) == 0) {
        ::unlink(stagedHost_.c_str());
        rc = noError;
      }
    }
  }
  if (rc != noError) {
    ::unlink(stagedHost_.c_str());
    stagedHost_.clear();
    stagedPath_.clear();
    return rc;
  }
  // The temporary name is gone now, so discard() must not try to unlink it.
  stagedHost_.clear();
  return syncFolder(folderHost_);
}

std::string StagedFile::keep() {
  if (fd_ < 0) return {};
  ::close(std::exchange(fd_, -1));
  // Forgetting the host name is what saves the file from the destructor; stagedPath_ stays for the
  // caller.
  stagedHost_.clear();
  return stagedPath_;
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!stagedHost_.empty()) ::unlink(stagedHost_.c_str());
  stagedHost_.clear();
  stagedPath_.clear();
}

bool isStagedFileName(std::string_view name) {
  // 1 + 6 + 5 = 12 characters: "a.gif.k3x9q2.part" is judged by its end, ".k3x9q2.part".
  const std::size_t tail = 1 + stagedSuffixLength + stagedExtension.size();
  if (name.size() < tail) return false;
  const std::string_view end = name.substr(name.size() - tail);
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (end[0] != '.') return false;
  for (std::size_t i = 0; i < stagedExtension.size(); ++i) {
    if (lower(end[1 + stagedSuffixLength + i]) != stagedExtension[i]) return false;
  }
  return std::all_of(end.begin() + 1, end.begin() + 1 + stagedSuffixLength, [&](char c) {
    const char l = lower(c);
    return (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
  });
}

int deleteFile(const std::string& path) {
  return onHostPath(path, [](const char* p) { return ::unlink(p); });
}

int queryPathInfo(const std::string& path) {
  // Filled only because stat() needs a place to write. A link is followed, so one without a target
  // counts as missing.
  struct stat info {};
  return onHostPath(path, [&](const char* p) { return ::stat(p, &info); });
}

int setFileTimes(const std::string& path, std::uint16_t fatDate, std::uint16_t fatTime) {
  // Date 0x5A21 is day 1, month 1, year 45 + 1980 = 2025, which std::tm holds as 1, 0 and 125.
  // Time 0x63C5 is 12:30:10, its seconds stored halved as 5.
  std::tm local{};
  local.tm_mday = fatDate & 0x1F;
  local.tm_mon = ((fatDate >> 5) & 0x0F) - 1;
  local.tm_year = (fatDate >> 9) + 1980 - 1900;
  local.tm_sec = (fatTime & 0x1F) * 2;
  local.tm_min = (fatTime >> 5) & 0x3F;
  local.tm_hour = fatTime >> 11;
  // -1 lets mktime() decide whether daylight saving time held on that date.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // FAT dates start in 1980, so -1, one second before 1970, can only mean failure here.
  if (when == static_cast<std::time_t>(-1)) return EINVAL;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  return onHostPath(
      path, [&](const char* p) { return ::utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW); });
}

std::uint32_t queryCurrentDisk() { return 3; }

int setDefaultDisk(std::uint32_t drive) { return drive == 3 ? noError : 15; }

int queryCurrentDir(std::string& directory) {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return errno;
    // ERANGE means that the path did not fit; the size doubles from 256 until it does.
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
