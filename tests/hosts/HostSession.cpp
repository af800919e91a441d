/*
 * Runs an outside program as a child process in a folder kept for one test and reads back what it
 * left there. Constructing the session empties the folder, so that has to come before anything is
 * put in it. Each run sends its merged output to a newly numbered file, returns the text, and
 * remembers the file's name for failure messages. Files are named relative to the folder.
 */
#include "tests/hosts/HostSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cctype>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hosts {

HostSession::HostSession(const std::string& testName) {
  // "Suite.Name" becomes the folder "Suite_Name"; names that differ only in punctuation would
  // share one.
  std::string safe = testName;
  for (char& c : safe) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  folder_ = std::string(HOST_RUNS_DIR) + "/" + safe;
  QDir(QString::fromStdString(folder_)).removeRecursively();
  // mkpath creates missing parents too, so this also makes folder_ itself.
  QDir().mkpath(QString::fromStdString(folder_ + "/home"));
}

HostRun HostSession::run(const std::string& program, const QStringList& arguments,
                         std::chrono::seconds bound, const QProcessEnvironment& extra) {
  lastOutput_ = "run" + std::to_string(++runs_) + ".out";
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(folder_ + "/home"));
  environment.insert("LD_PRELOAD", PTY_SHIM_PATH);
  environment.insert("LANG", "C");
  // The caller's additions go in last, so they win over the values above.
  environment.insert(extra);
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QString::fromStdString(folder_));
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardOutputFile(QString::fromStdString(folder_ + "/" + lastOutput_));
  process.setStandardInputFile(QProcess::nullDevice());
  {
    // The inner scope closes the file before the program starts, so the command is on disk even if
    // the run hangs.
    std::ofstream command(folder_ + "/" + lastOutput_ + ".command");
    command << program;
    for (const QString& argument : arguments) command << " '" << argument.toStdString() << "'";
    command << "\n";
  }
  process.start(QString::fromStdString(program), arguments);
  HostRun result;
  if (!process.waitForStarted(10000)) {
    result.output = "could not start " + program;
    return result;
  }
  result.finished =
      process.waitForFinished(static_cast<int>(std::chrono::milliseconds(bound).count()));
  // A program ended by a signal still counts as finished, but its exit code stays -1. After a
  // kill, the second wait lets the process end before its output is read.
  if (!result.finished) {
    process.kill();
    process.waitForFinished(10000);
  } else if (process.exitStatus() == QProcess::NormalExit) {
    result.exitCode = process.exitCode();
  }
  const Bytes output = file(lastOutput_);
  result.output.assign(output.begin(), output.end());
  return result;
}

Bytes HostSession::file(const std::string& name) const {
  std::ifstream in(folder_ + "/" + name, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string HostSession::tail(const std::string& name, int lines) const {
  std::ifstream in(folder_ + "/" + name);
  std::deque<std::string> last;
  for (std::string line; std::getline(in, line);) {
    last.push_back(line);
    // Dropping from the front holds at most that many lines in memory, however long the log.
    if (static_cast<int>(last.size()) > lines) last.pop_front();
  }
  std::ostringstream text;
  text << "--- the end of " << folder_ << "/" << name << ":\n";
  for (const std::string& line : last) text << line << "\n";
  return text.str();
}

bool installed(const char* path) {
  const QFileInfo info(QString::fromUtf8(path));
  return info.isFile() && info.isExecutable();
}

}  // namespace hosts
