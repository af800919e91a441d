#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

// What record_args wrote down about how it was started.
struct RecordedStart {
  std::vector<std::string> arguments;        // after the output file's name
  std::map<std::string, std::string> facts;  // every other entry, by key
};

// The record_args program.
std::string recordArgsPath();

// Waits, with a time-out, until record_args has written file, and reads it;
// nothing when it did not arrive in time.
std::optional<RecordedStart> waitForRecord(const std::string& file);

// A descriptor's identity as record_args writes it ("device:inode").
std::string identityOf(int fd);

}  // namespace test
