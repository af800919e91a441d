#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ProfileStore;

// A handle on a profile file: named applications holding named keys, each an
// integer (32-bit signed) or a text. Every handle on one file in this process
// shares one store, so a change made through one handle is seen through all.
//
// The file is text, one item a line:
//   [Application]
//   Key = 42
//   Key = "text with \\ \" \n \r \t \xHH escapes"
// Every write replaces the file atomically (temporary file, fsync, rename),
// so a crash leaves either the old or the new file, both readable.
//
// Errors throw platform::Exception: an empty or uncreatable file name at open,
// a file that cannot be parsed (naming file and line; it is never overwritten),
// a missing key or an integer read from a text (naming operation, application
// and key), and a failed write.
class Profile {
 public:
  explicit Profile(const std::string& fileName);
  Profile(const Profile& other);
  Profile& operator=(const Profile& other);
  ~Profile();

  const std::string& name() const { return name_; }

  bool containsApplication(const std::string& application) const;
  bool containsKey(const std::string& application, const std::string& key) const;

  std::int32_t integer(const std::string& application, const std::string& key) const;
  std::string text(const std::string& application, const std::string& key) const;

  void setInteger(const std::string& application, const std::string& key, std::int32_t value);
  void setText(const std::string& application, const std::string& key, const std::string& value);

  // While a Batch is open, writes through any handle of the store change the
  // store only; commit() replaces the file once (and throws when that fails).
  // A batch destroyed without commit() writes what it has, ignoring errors.
  class Batch {
   public:
    explicit Batch(Profile& profile);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void commit();

   private:
    std::shared_ptr<ProfileStore> store_;
    bool open_ = true;
  };

 private:
  std::string name_;
  std::shared_ptr<ProfileStore> store_;
};

}  // namespace platform
