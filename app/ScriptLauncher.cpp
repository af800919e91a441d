#include "app/ScriptLauncher.h"

#include <algorithm>
#include <cstdint>

#include "app/ErrorCode.h"
#include "platform/Program.h"

namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string::size_type endOfFirstWord(const std::string& text) {
  const auto begin = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
  return static_cast<std::string::size_type>(std::find_if(begin, text.end(), isWhiteSpace) -
                                             text.begin());
}

// Puts value where a placeholder stood in the parameters, after a run of
// backslashes that were copied and stand for themselves, inside or outside
// double quotes (the rules of platform::splitArguments). A value that
// nothing of it could change goes in as it is; any other goes in double
// quotes of its own, the run before it doubled since it now stands before a
// quote, and inside quotes those are closed first and opened again after.
void insertValue(std::string& parameters, const std::string& value, std::size_t backslashes,
                 bool quoted) {
  // Nothing in it may join the run before it, or the text after it, to a
  // quote; nor split it outside quotes (nor be taken for the white space
  // after the program), nor leave no argument at all.
  const bool asItIs = value.empty()
                          ? quoted && backslashes == 0
                          : value.find('"') == std::string::npos && value.back() != '\\' &&
                                (quoted || std::none_of(value.begin(), value.end(), isWhiteSpace));
  if (asItIs) {
    parameters += value;
    return;
  }
  parameters.append(backslashes, '\\');
  if (quoted) parameters += '"';
  parameters += platform::quoteArgument(value);
  if (quoted) parameters += '"';
}

}  // namespace

ScriptCommand splitCommandLine(const std::string& commandLine) {
  const auto begin = std::find_if_not(commandLine.begin(), commandLine.end(), isWhiteSpace);
  const auto end = std::find_if(begin, commandLine.end(), isWhiteSpace);
  const auto rest = std::find_if_not(end, commandLine.end(), isWhiteSpace);
  return {std::string(begin, end),
          std::string(commandLine.begin(), begin) + std::string(rest, commandLine.end())};
}

std::string substitutePlaceholder(const std::string& commandLine, const std::string& placeholder,
                                  const std::string& value) {
  if (placeholder.empty()) return commandLine;
  const auto programEnd = endOfFirstWord(commandLine);
  std::string result;
  bool quoted = false;
  std::size_t backslashes = 0;  // the run just copied, not yet followed by anything
  for (std::string::size_type i = 0; i < commandLine.size();) {
    if (commandLine.compare(i, placeholder.size(), placeholder) == 0) {
      if (i < programEnd) {
        result += value;
      } else {
        insertValue(result, value, backslashes, quoted);
      }
      backslashes = 0;
      i += placeholder.size();
      continue;
    }
    const char c = commandLine[i++];
    result += c;
    if (i <= programEnd) continue;
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"' && backslashes % 2 == 0) quoted = !quoted;
    backslashes = 0;
  }
  return result;
}

void launchScript(const std::string& commandLine, bool foreground,
                  const std::function<void(const std::string&)>& logDetail) {
  const ScriptCommand command = splitCommandLine(commandLine);
  logDetail(std::string("==> starting ") + (foreground ? "foreground" : "background") +
            " script \"" + command.program + "\" with \"" + command.parameters + "\"");
  const int error = platform::startProgram(command.program, command.parameters, foreground);
  if (error != 0)
    logDetail("==> cannot start script; error id: " +
              decimalAndHex(static_cast<std::uint32_t>(error)));
}
