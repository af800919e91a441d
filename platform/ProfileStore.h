#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform {

// The contents of one profile file, shared by every handle on it in this
// process. Applications and keys keep the order in which they first appeared.
class ProfileStore {
 public:
  using Value = std::variant<std::int32_t, std::string>;
  struct Entry {
    std::string key;
    Value value;
  };
  struct Application {
    std::string name;
    std::vector<Entry> entries;
    // Where each key stands in entries.
    std::unordered_map<std::string, std::size_t> keys;

    Entry* entry(const std::string& key);
    const Entry* entry(const std::string& key) const;
    // The entry of key, added at the end when it is new.
    Entry& entryFor(const std::string& key);
  };
  // A profile file larger than this is not read: no profile of this program
  // comes near it.
  static constexpr std::size_t maximumFileSize = 4 * 1024 * 1024;

  // The store of the file with this name, shared with every other open
  // handle on the same file; opening a missing file creates it.
  static std::shared_ptr<ProfileStore> open(const std::string& fileName);

  ProfileStore(std::string displayName, std::string path);

  bool containsApplication(const std::string& application) const;
  bool containsKey(const std::string& application, const std::string& key) const;
  std::int32_t integer(const std::string& application, const std::string& key) const;
  std::string text(const std::string& application, const std::string& key) const;
  void set(const std::string& application, const std::string& key, Value value);

  void beginBatch();
  // Ends one batch; the file is replaced when the last one ends.
  void endBatch(bool reportErrors);

  // The file text for these applications, and the reverse. parse() throws
  // platform::Exception naming fileName and the line that cannot be read.
  static std::string format(const std::vector<Application>& applications);
  static std::vector<Application> parse(const std::string& text, const std::string& fileName);
  // The application of that name in applications, or none; or added at the
  // end, with index keeping the places.
  using ApplicationIndex = std::unordered_map<std::string, std::size_t>;
  static Application& applicationFor(std::vector<Application>& applications,
                                     ApplicationIndex& index, const std::string& name);

 private:
  const Value& find(const char* operation, const std::string& application,
                    const std::string& key) const;
  // Replaces the file with the store's contents; the caller holds mutex_.
  void writeFile();

  const std::string displayName_;
  const std::string path_;
  mutable std::mutex mutex_;
  std::vector<Application> applications_;
  ApplicationIndex applicationIndex_;
  const Application* application(const std::string& name) const;
  int batches_ = 0;
  bool dirty_ = false;
};

}  // namespace platform
