/*
 * Finds the record_args helper and reads back what it noted about its start. waitForRecord waits
 * up to 20 seconds for the file, then cuts it at the zero bytes into key=value entries; identityOf
 * gives a descriptor the text form used to compare streams.
 */
#include "tests/launcher/RecordedStart.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/Wait.h"

namespace test {

std::string recordArgsPath() { return RECORD_ARGS_PATH; }

std::optional<RecordedStart> waitForRecord(const std::string& file) {
  if (!waitFor([&] { return std::filesystem::exists(file); }, std::chrono::seconds(20)))
    return std::nullopt;
  std::ifstream stream(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
  RecordedStart record;
  std::string::size_type begin = 0;
  for (auto end = content.find('\0'); end != std::string::npos;
       begin = end + 1, end = content.find('\0', begin)) {
    const std::string entry = content.substr(begin, end - begin);
    // Only the first equals sign divides, so arg=a=b gives the value a=b. Repeated arg entries
    // keep their order; another repeated key keeps its last value.
    const auto equals = entry.find('=');
    const std::string key = entry.substr(0, equals);
    const std::string value = entry.substr(equals + 1);
    if (key == "arg")
      record.arguments.push_back(value);
    else
      record.facts[key] = value;
  }
  return record;
}

std::string identityOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return "closed";
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace test
