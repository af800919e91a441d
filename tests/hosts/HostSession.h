#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hosts {

using Bytes = std::vector<std::uint8_t>;

// What one run of a host program did.
struct HostRun {
  bool finished = false;  // within its bound
  int exitCode = -1;
  std::string output;  // its standard output and error
};

// A folder of a test's own under the build tree, in which host programs run
// with their serial port calls passed through the pty shim and a home of
// their own; every run's output stays there as a file, for a look after a
// failure. The folder is emptied when the session starts.
class HostSession {
 public:
  explicit HostSession(const std::string& testName);

  const std::string& folder() const { return folder_; }
  // Runs the program with the arguments and the environment's additions,
  // killed when it has not ended within the bound.
  HostRun run(const std::string& program, const QStringList& arguments, std::chrono::seconds bound,
              const QProcessEnvironment& extra = {});
  // The file's bytes in the session's folder; empty when there is none.
  Bytes file(const std::string& name) const;
  // The last lines of a file in the folder and where it is, for a failure
  // message.
  std::string tail(const std::string& name, int lines = 40) const;
  // The name of the output file of the last run.
  const std::string& lastOutput() const { return lastOutput_; }

 private:
  std::string folder_;
  int runs_ = 0;
  std::string lastOutput_;
};

// Whether the program is there to run; CMake looked for it when configuring.
bool installed(const char* path);

}  // namespace hosts
