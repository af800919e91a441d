#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Paths as the program writes them: "\" and "/" both separate components, and
// the one drive is C:, the root of the file system. hostPath() gives the path
// to hand to the system, or nothing for a path on any other drive.
std::optional<std::string> hostPath(const std::string& path);

// Whether the path is taken from a folder: one that begins with neither a
// separator nor a drive, or one on drive C: whose rest does not ("C:pics" is
// "pics"). "C:" alone is the root; a path on another drive names no folder of
// ours.
bool isRelativePath(const std::string& path);
// A relative path taken from folder (a folder of the system, such as the one
// the program started in); any other path as it is.
std::string resolvedPath(const std::string& path, const std::string& folder);

// Error codes: 0 is success; otherwise the errno of the failing call, or:
constexpr int noError = 0;
// The name holds something other than a plain file (a symbolic link, a
// folder, a FIFO, a device); nothing was opened or written.
constexpr int notRegularFile = 1000;

// The error code in words, as the system says it.
std::string errorText(int error);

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
  // Only plain files are opened: a symbolic link is never followed, and a
  // FIFO or device under the name gives notRegularFile without waiting.
  int create(const std::string& path, Create how);
  // Opens an existing plain file for reading, under the same rules.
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

// A file that appears under its name only when it is whole: written under a
// temporary name of its own beside the final one ("<name>.XXXXXX.part"), then
// synced, renamed onto the final name, and the folder synced, so that after
// commit() the file survives a crash and before it nothing carries the final
// name. What is not committed is removed, unless keep() was asked.
class StagedFile {
 public:
  enum class Existing {
    keep,     // a plain file already under the name stays; create() gives EEXIST
    replace,  // it is replaced, at the commit
  };

  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // noError; EEXIST for an existing plain file kept; notRegularFile for a
  // name that holds anything else; otherwise the errno.
  int create(const std::string& path, Existing existing);
  int write(const void* data, std::size_t length, std::size_t& written);
  std::uint64_t size() const { return size_; }
  // Puts the file in place; noError, or the errno of the step that failed
  // (the staged file is then removed, the final name untouched; EEXIST when
  // a file appeared under a name that was to be kept).
  int commit();
  // Closes an uncommitted file and leaves it under its staged name (for a
  // look at what arrived); returns that path in the program's form.
  std::string keep();
  // The staged file's path in the program's form; empty before create().
  const std::string& stagedPath() const { return stagedPath_; }

 private:
  void discard();

  int fd_ = -1;
  std::string stagedPath_;  // as the program spells it
  std::string stagedHost_;  // as the system does
  std::string finalHost_;
  std::string folderHost_;
  Existing existing_ = Existing::keep;
  std::uint64_t size_ = 0;
};

// Whether a file name has the form of a staged file's (a name, ".", six
// letters or digits, ".part"), letter case aside.
bool isStagedFileName(std::string_view name);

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
