/*
 * Loads a profile file into memory once per process, answers reads from there and rewrites the
 * whole file after changes. open() finds or builds the store for a canonical path through a
 * registry of weak pointers; parse() fills the lists using LineReader, and format() produces text
 * that parse() reads back. Two kinds of lock are used: the registry's covers opening, and each
 * store's mutex_ covers its data, its batch count and its writes. A change is made in memory first
 * and reaches the disk at once, or at the end of the outermost batch.
 */
#include "platform/ProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/Exception.h"
#include "platform/File.h"

namespace platform {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string systemError(int error) { return errorText(error); }

// Length of the well-formed UTF-8 sequence starting at text[i], 0 if none.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) -> unsigned {
    // Past the end this gives 0x100, which no byte can equal, so a sequence cut short fails the
    // range tests below without a separate length check.
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0x100;
  };
  const auto continuation = [&](std::size_t k) { return byte(k) >= 0x80 && byte(k) <= 0xBF; };
  const unsigned first = byte(0);
  if (first < 0x80) return 1;
  // C3 A9 gives 2, while C3 as the last byte gives 0. Lead bytes C0 and C1 are left out because
  // they could only encode ASCII in an overlong form.
  if (first >= 0xC2 && first <= 0xDF) return continuation(1) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    // The second byte has a narrower range after some lead bytes: E0 excludes overlong forms and
    // ED excludes surrogates. Below, F0 and F4 do the same for overlong forms and for values above
    // U+10FFFF.
    const unsigned low = first == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = first == 0xED ? 0x9F : 0xBF;
    return byte(1) >= low && byte(1) <= high && continuation(2) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    const unsigned low = first == 0xF0 ? 0x90 : 0x80;
    const unsigned high = first == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= low && byte(1) <= high && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Produces a quoted text that quotedText() turns back into the same bytes, whatever they are. Line
// breaks have to be escaped because the file is read line by line; bytes that are not valid UTF-8
// go out as \x, so 0xFF becomes the four characters \xFF.
std::string escaped(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8Length(text, i);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (isControl(c) || length == 0) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0xF];
    } else {
      // A multi-byte character is copied whole; the other branches consume one byte each.
      out.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

// Names are written bare unless the bare form could be misread.
std::string nameText(const std::string& name) {
  // Blanks at the ends would be trimmed on reading, and a leading ";" would turn the line into a
  // comment. Brackets, "=" and quotes could end or start the name in the wrong place, so a key a=b
  // is written as "a=b" in quotes.
  bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ' && name.front() != '\t' &&
               name.back() != '\t' && name.front() != ';';
  for (std::size_t i = 0; plain && i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    plain = c != '[' && c != ']' && c != '=' && c != '"' && !isControl(c) && utf8Length(name, i);
  }
  return plain ? name : escaped(name);
}

// A cursor over one line of the file. The methods move position_ forward and call fail() on bad
// input, which throws with file name and line number. Line and file name are held by reference and
// must outlive the reader.
class LineReader {
 public:
  LineReader(const std::string& line, const std::string& fileName, int number)
      : line_(line), fileName_(fileName), number_(number) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw Exception("Cannot read the profile " + quoted(fileName_) + ", line " +
                    std::to_string(number_) + ": " + what);
  }

  void skipBlanks() {
    while (position_ < line_.size() && (line_[position_] == ' ' || line_[position_] == '\t'))
      ++position_;
  }
  bool atEnd() const { return position_ >= line_.size(); }
  // The end of the line reads as '\0', so callers can compare without testing atEnd() first;
  // expect() then fails there with its message.
  char peek() const { return atEnd() ? '\0' : line_[position_]; }
  void expect(char c, const char* what) {
    if (peek() != c) fail(what);
    ++position_;
  }

  // A text in double quotes with its escapes; position_ at the opening quote.
  std::string quotedText() {
    std::string out;
    ++position_;
    while (true) {
      if (atEnd()) fail("a text is not closed by a double quote");
      const char c = line_[position_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) fail("a text ends inside an escape");
      const char e = line_[position_++];
      switch (e) {
        case '\\':
        case '"':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'x': {
          unsigned value = 0;
          const auto* begin = line_.data() + position_;
          // At most two digits are offered, so \x41 followed by 1 gives "A1". With a single digit,
          // from_chars() stops before begin + 2 and the text is refused.
          const auto* end = begin + std::min<std::size_t>(2, line_.size() - position_);
          const auto result = std::from_chars(begin, end, value, 16);
          if (result.ptr != begin + 2) fail("\\x needs two hexadecimal digits");
          out += static_cast<char>(value);
          position_ += 2;
          break;
        }
        default:
          fail(std::string("unknown escape \\") + e);
      }
    }
  }

  // A bare name runs up to stop, without the blanks around it.
  std::string name(char stop) {
    if (peek() == '"') return quotedText();
    const auto end = line_.find(stop, position_);
    if (end == std::string::npos) fail(std::string("missing \"") + stop + "\"");
    std::string out = line_.substr(position_, end - position_);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    if (out.empty()) fail("a name is empty");
    position_ = end;
    return out;
  }

  ProfileStore::Value value() {
    if (peek() == '"') return quotedText();
    const auto* begin = line_.data() + position_;
    const auto* end = line_.data() + line_.size();
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    // Read as 64 bits so that a number such as 3000000000 gets the message about its size instead
    // of being taken for malformed text.
    std::int64_t number = 0;
    const auto result = std::from_chars(begin, end, number);
    // The number must fill the rest of the line: "42 ; note" is refused, since comments are
    // accepted only on lines of their own.
    if (result.ec != std::errc() || result.ptr != end || begin == end)
      fail("a value is neither an integer nor a text in double quotes");
    if (number < INT32_MIN || number > INT32_MAX) fail("an integer does not fit in 32 bits");
    position_ = line_.size();
    return static_cast<std::int32_t>(number);
  }

 private:
  const std::string& line_;
  const std::string& fileName_;
  const int number_;
  std::size_t position_ = 0;
};

// The path is the canonical one from open(), so links are already resolved and a linked profile is
// not turned away by File, which does not follow them. The display name serves the messages only.
std::string readWholeFile(const std::string& path, const std::string& displayName) {
  File file;
  int rc = file.openForReading(path);
  std::string text;
  while (rc == noError) {
    char buffer[65536];
    std::size_t got = 0;
    rc = file.read(buffer, sizeof buffer, got);
    // Done before rc is looked at; after a read error the loop ends and the partial text is
    // dropped by the exception below.
    text.append(buffer, got);
    if (got == 0) break;
    // Tested after each block, so memory use goes past the limit by at most one buffer of 64 KB.
    if (text.size() > ProfileStore::maximumFileSize) {
      throw Exception("Cannot read the profile " + quoted(displayName) + ": it is larger than " +
                      std::to_string(ProfileStore::maximumFileSize / (1024 * 1024)) +
                      " MB, which no profile of this program is.");
    }
  }
  if (rc != noError)
    throw Exception("Cannot read the profile " + quoted(displayName) + ": " + systemError(rc));
  return text;
}

// Maps canonical paths to stores without keeping them alive: a store ends with its last user, and
// the next open reads the file again.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<ProfileStore>> stores;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::shared_ptr<ProfileStore> ProfileStore::open(const std::string& fileName) {
  if (fileName.empty()) throw Exception("Cannot open a profile without a file name.");
  const auto host = hostPath(fileName);
  if (!host) throw Exception("Cannot open the profile " + quoted(fileName) + ": no such drive.");

  Registry& shared = registry();
  // Held until the store is registered. Otherwise two threads opening the same file could each
  // build a store and overwrite each other's changes.
  const std::lock_guard lock(shared.mutex);
  struct stat existing {};
  if (::stat(host->c_str(), &existing) != 0) {
    // The file is created empty because realpath() needs it to exist. EEXIST is accepted: another
    // process may have created it since the stat().
    const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      throw Exception("Cannot create the profile " + quoted(fileName) + ": " + systemError(errno));
    }
    if (fd >= 0) ::close(fd);
  }
  char* resolved = ::realpath(host->c_str(), nullptr);
  if (!resolved) {
    throw Exception("Cannot open the profile " + quoted(fileName) + ": " + systemError(errno));
  }
  // Different spellings and links lead to one canonical path and so to one store.
  const std::string canonical = resolved;
  std::free(resolved);

  // The first opener's spelling of the file name stays in displayName_ and appears in messages for
  // later openers too.
  if (auto open = shared.stores[canonical].lock()) return open;
  auto store = std::make_shared<ProfileStore>(fileName, canonical);
  // If reading or parsing throws, nothing is registered and the file stays as it was. The store's
  // own mutex is not needed yet, as no other thread can reach it.
  store->applications_ = parse(readWholeFile(canonical, fileName), fileName);
  for (std::size_t i = 0; i < store->applications_.size(); ++i) {
    store->applicationIndex_[store->applications_[i].name] = i;
  }
  shared.stores[canonical] = store;
  return store;
}

ProfileStore::ProfileStore(std::string displayName, std::string path)
    : displayName_(std::move(displayName)), path_(std::move(path)) {}

// Keeps the order of applications and entries, with a blank line between applications. A typical
// result is "[View]" on one line and "Zoom = 42" on the next; comments from a file read earlier
// are not held in memory and so are not written again.
std::string ProfileStore::format(const std::vector<Application>& applications) {
  std::string out;
  for (const auto& application : applications) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += nameText(application.name);
    out += "]\n";
    for (const auto& entry : application.entries) {
      out += nameText(entry.key) + " = ";
      if (const auto* number = std::get_if<std::int32_t>(&entry.value)) {
        out += std::to_string(*number);
      } else {
        out += escaped(std::get<std::string>(entry.value));
      }
      out += '\n';
    }
  }
  return out;
}

ProfileStore::Entry* ProfileStore::Application::entry(const std::string& key) {
  const auto found = keys.find(key);
  return found == keys.end() ? nullptr : &entries[found->second];
}

const ProfileStore::Entry* ProfileStore::Application::entry(const std::string& key) const {
  const auto found = keys.find(key);
  return found == keys.end() ? nullptr : &entries[found->second];
}

// Finds the entry or appends one. The index stores positions, not pointers, so it stays right when
// the vector reallocates; the returned reference does not, and must be used before the next entry
// is added.
ProfileStore::Entry& ProfileStore::Application::entryFor(const std::string& key) {
  if (Entry* held = entry(key)) return *held;
  // The size before appending is the position the new entry will get, so this has to come first.
  keys.emplace(key, entries.size());
  return entries.emplace_back(Entry{key, std::int32_t{0}});
}

// Works like entryFor(), one level up. The list and index are parameters because parse() fills
// local ones and set() changes the store's own.
ProfileStore::Application& ProfileStore::applicationFor(std::vector<Application>& applications,
                                                        ApplicationIndex& index,
                                                        const std::string& name) {
  if (const auto found = index.find(name); found != index.end()) return applications[found->second];
  index.emplace(name, applications.size());
  return applications.emplace_back(Application{name, {}, {}});
}

// Linear in the length of the text: applications and keys are found through
// their indexes, not by walking the lists.
std::vector<ProfileStore::Application> ProfileStore::parse(const std::string& text,
                                                           const std::string& fileName) {
  std::vector<Application> applications;
  ApplicationIndex index;
  Application* current = nullptr;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Steps over the line break. After a last line without one, start lies past the end of the
    // text and the loop stops.
    start = end + 1;
    // Accepts files with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();

    LineReader reader(line, fileName, number);
    reader.skipBlanks();
    if (reader.atEnd() || reader.peek() == ';') continue;
    if (reader.peek() == '[') {
      reader.expect('[', "");
      reader.skipBlanks();
      const std::string name = reader.name(']');
      reader.skipBlanks();
      reader.expect(']', "missing \"]\" after the application name");
      reader.skipBlanks();
      if (!reader.atEnd()) reader.fail("text after the application name");
      // A repeated heading continues the earlier application. The pointer stays valid while keys
      // are added, because the list of applications grows only here, where current is set anew.
      current = &applicationFor(applications, index, name);
      continue;
    }
    if (!current) reader.fail("a key before the first application");
    const std::string key = reader.name('=');
    reader.skipBlanks();
    reader.expect('=', "missing \"=\" after the key");
    reader.skipBlanks();
    Value value = reader.value();
    reader.skipBlanks();
    if (!reader.atEnd()) reader.fail("text after the value");
    // If a key occurs twice, the later value wins and the entry keeps its first place.
    current->entryFor(key).value = std::move(value);
  }
  return applications;
}

// The caller must hold mutex_; the pointer is good only until the lock is released or an
// application is added.
const ProfileStore::Application* ProfileStore::application(const std::string& name) const {
  const auto found = applicationIndex_.find(name);
  return found == applicationIndex_.end() ? nullptr : &applications_[found->second];
}

bool ProfileStore::containsApplication(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  return application(name) != nullptr;
}

bool ProfileStore::containsKey(const std::string& name, const std::string& key) const {
  const std::lock_guard lock(mutex_);
  const Application* held = application(name);
  return held && held->entry(key);
}

// Called with mutex_ held. It returns a reference into the store, so integer() and text() copy the
// value out before their lock ends. The operation name goes only into the message.
const ProfileStore::Value& ProfileStore::find(const char* operation,
                                              const std::string& applicationName,
                                              const std::string& key) const {
  if (const Application* held = application(applicationName)) {
    if (const Entry* entry = held->entry(key)) return entry->value;
  }
  const std::string& application = applicationName;
  throw Exception(std::string(operation) + ": the profile " + quoted(displayName_) +
                  " has no key " + quoted(key) + " in the application " + quoted(application) +
                  ".");
}

std::int32_t ProfileStore::integer(const std::string& application, const std::string& key) const {
  const std::lock_guard lock(mutex_);
  const Value& value = find("Profile::integer", application, key);
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  throw Exception("Profile::integer: the key " + quoted(key) + " of the application " +
                  quoted(application) + " in the profile " + quoted(displayName_) +
                  " holds a text, not an integer.");
}

std::string ProfileStore::text(const std::string& application, const std::string& key) const {
  const std::lock_guard lock(mutex_);
  const Value& value = find("Profile::text", application, key);
  // An integer can be read as text, 42 as "42"; the reverse throws in integer(), even for a text
  // made of digits.
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  return std::get<std::string>(value);
}

void ProfileStore::set(const std::string& application, const std::string& key, Value value) {
  const std::lock_guard lock(mutex_);
  // Memory changes before the file. If writeFile() throws, the new value stays readable and dirty_
  // stays set, so the next write includes it.
  applicationFor(applications_, applicationIndex_, application).entryFor(key).value =
      std::move(value);
  dirty_ = true;
  if (batches_ == 0) writeFile();
}

void ProfileStore::beginBatch() {
  const std::lock_guard lock(mutex_);
  ++batches_;
}

void ProfileStore::endBatch(bool reportErrors) {
  const std::lock_guard lock(mutex_);
  // Batches nest by count: only the one that brings it to zero writes, so an inner commit()
  // returns without having touched the file. Without changes there is nothing to write.
  if (--batches_ > 0 || !dirty_) return;
  try {
    writeFile();
  } catch (const Exception&) {
    // When errors are not reported, as from a destructor, dirty_ stays true and a later write
    // tries again.
    if (reportErrors) throw;
  }
}

// Called with mutex_ held. Writes a temporary file beside the profile and renames it over the old
// one, so a reader finds either the old contents or the new. The first error stops the later
// steps, and the temporary file is then removed.
void ProfileStore::writeFile() {
  const std::string text = format(applications_);
  std::string temporary = path_ + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  const auto fail = [&](int error) {
    throw Exception("Cannot write the profile " + quoted(displayName_) + ": " + systemError(error));
  };
  if (fd < 0) fail(errno);

  struct stat old {};
  // mkostemp() creates the file readable by its owner alone, so the permissions of the old profile
  // are carried over, or 0644 is used if it has disappeared.
  const mode_t mode = ::stat(path_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  std::size_t done = 0;
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  while (error == 0 && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write leaves done unchanged and is repeated.
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed after an error too, but the earlier error is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail(error);
  }
  // The rename itself must reach the disk too.
  const auto slash = path_.rfind('/');
  // path_ comes from realpath() and is absolute, so a slash is found; "/a.ini" has it at 0, where
  // the part before it would be empty.
  const std::string folder = slash == 0 ? "/" : path_.substr(0, slash);
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder is not reported, since the new file is already in place.
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  dirty_ = false;
}

}  // namespace platform
