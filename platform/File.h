#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Paths as the program writes them: "\" and "/" both separate components, and
// the one drive is C:, the root of the file system. hostPath() gives the path
// to hand to the system, or nothing for a path on any other drive.
std::optional<std::string> hostPath(const std::string& path);

// Error codes: 0 is success; otherwise the errno of the failing call.
constexpr int noError = 0;

// A file opened for one sequential job; closed on destruction.
class File {
 public:
  enum class Create {
    failIfExists,     // create a new file; fail when one exists
    replaceIfExists,  // create, or truncate an existing one
  };

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Opens for writing only; other processes may read the file meanwhile.
  int create(const std::string& path, Create how);
  // Opens an existing file for reading.
  int openForReading(const std::string& path);

  bool isOpen() const { return fd_ >= 0; }
  // One write of the whole block; written tells how much got out.
  int write(const void* data, std::size_t length, std::size_t& written);
  int read(void* data, std::size_t length, std::size_t& got);
  // Flushes the file's data to the disk.
  int sync();
  int close();

 private:
  int fd_ = -1;
};

int deleteFile(const std::string& path);

// Like DosQueryPathInfo at the standard level: 0 when the path exists.
int queryPathInfo(const std::string& path);

// Sets last write and last access from FAT date and time words (day in bits
// 0-4, month 5-8, year-1980 9-15; second/2 in bits 0-4, minute 5-10, hour
// 11-15), read as local time. Linux keeps no settable creation time.
int setFileTimes(const std::string& path, std::uint16_t fatDate, std::uint16_t fatTime);

// Drives: there is one, C: (number 3), the root of the file system.
std::uint32_t queryCurrentDisk();
// 0 for drive 3; 15 (invalid drive) for any other.
int setDefaultDisk(std::uint32_t drive);
// The current directory of drive C: without its leading "/" ("" at the root).
int queryCurrentDir(std::string& directory);
int setCurrentDir(const std::string& path);

}  // namespace platform
